// The datasource schema. One SQLite file per datasource; the document files live in the
// storage folder beside it, one file per document id, never under a name from the datasource.
//
// Besides these fixed tables, every environment table is a real SQL table named by
// env_tables.name: "A_ATTRNO INTEGER PRIMARY KEY" first, then one column per env_columns row
// (position order), so the "SELECT ..." defaults of attribute definitions can query it.
#include "schema.h"

namespace pwc {

const char* const kSchemaSql = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE users(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, description TEXT);
CREATE TABLE applications(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE workflows(id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE);
CREATE TABLE states(id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE);
-- The ordered states of a workflow (seq ascending).
CREATE TABLE workflow_states(
  workflow_id INTEGER NOT NULL REFERENCES workflows(id),
  state_id INTEGER NOT NULL REFERENCES states(id),
  seq INTEGER NOT NULL,
  PRIMARY KEY(workflow_id, state_id));
CREATE TABLE environments(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, description TEXT);
-- id_column: the 1-based column id of the key column A_ATTRNO.
CREATE TABLE env_tables(
  id INTEGER PRIMARY KEY, env_id INTEGER NOT NULL REFERENCES environments(id),
  name TEXT NOT NULL UNIQUE COLLATE NOCASE, id_column INTEGER NOT NULL DEFAULT 1);
-- Column id = position + 1; position 0 is A_ATTRNO.
CREATE TABLE env_columns(
  table_id INTEGER NOT NULL REFERENCES env_tables(id), position INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL DEFAULT 1,
  length INTEGER NOT NULL DEFAULT 255,
  PRIMARY KEY(table_id, position), UNIQUE(table_id, name));
CREATE TABLE attr_defs(
  id INTEGER PRIMARY KEY, env_id INTEGER NOT NULL REFERENCES environments(id),
  table_id INTEGER NOT NULL REFERENCES env_tables(id), column_id INTEGER NOT NULL,
  field_type INTEGER NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0,
  changeable INTEGER NOT NULL DEFAULT 1, length INTEGER NOT NULL DEFAULT 255,
  default_text TEXT, source_text TEXT);
CREATE TABLE gui_defs(
  id INTEGER PRIMARY KEY, env_id INTEGER NOT NULL REFERENCES environments(id),
  table_id INTEGER NOT NULL REFERENCES env_tables(id), column_id INTEGER NOT NULL,
  interface_id INTEGER NOT NULL DEFAULT 1, label TEXT);
CREATE TABLE code_defs(
  id INTEGER PRIMARY KEY, env_id INTEGER NOT NULL REFERENCES environments(id),
  table_id INTEGER NOT NULL REFERENCES env_tables(id), column_id INTEGER NOT NULL,
  code TEXT, value TEXT);
CREATE TABLE projects(
  id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES projects(id),
  name TEXT NOT NULL COLLATE NOCASE, description TEXT,
  env_id INTEGER REFERENCES environments(id), workflow_id INTEGER REFERENCES workflows(id),
  manager_id INTEGER REFERENCES users(id));
CREATE INDEX projects_by_parent ON projects(parent_id, name);
-- active_id: null for an active document; for an older version, the active document's id.
-- version_seq: 0 active, n for the n-th older version. item_type: 0 normal, 1 flat set.
-- has_content: the storage folder holds a file for the document.
CREATE TABLE documents(
  id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL REFERENCES projects(id),
  name TEXT COLLATE NOCASE, file_name TEXT COLLATE NOCASE, description TEXT, version TEXT,
  application_id INTEGER NOT NULL DEFAULT 0, department_id INTEGER NOT NULL DEFAULT 0,
  workflow_id INTEGER, state_id INTEGER, guid BLOB NOT NULL,
  item_type INTEGER NOT NULL DEFAULT 0,
  active_id INTEGER REFERENCES documents(id), version_seq INTEGER NOT NULL DEFAULT 0,
  out_user_id INTEGER REFERENCES users(id), out_path TEXT,
  has_content INTEGER NOT NULL DEFAULT 0);
CREATE INDEX documents_by_name ON documents(project_id, name);
CREATE INDEX documents_by_file ON documents(project_id, file_name);
CREATE INDEX documents_by_active ON documents(active_id);
CREATE INDEX documents_any_name ON documents(name);
-- Links of attribute records to documents (item_type 1).
CREATE TABLE links(
  table_id INTEGER NOT NULL REFERENCES env_tables(id), record_id INTEGER NOT NULL,
  item_type INTEGER NOT NULL DEFAULT 1, project_id INTEGER NOT NULL,
  document_id INTEGER NOT NULL REFERENCES documents(id),
  PRIMARY KEY(table_id, record_id, document_id));
CREATE INDEX links_by_document ON links(document_id, table_id);
CREATE TABLE state_history(
  id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL, workflow_id INTEGER,
  from_state_id INTEGER, to_state_id INTEGER, user_id INTEGER, flags INTEGER, comment TEXT,
  at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE version_history(
  id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL, older_id INTEGER NOT NULL,
  user_id INTEGER, comment TEXT, at TEXT NOT NULL DEFAULT (datetime('now')));
-- Flat sets: the set is itself a document (set_document_id) in its folder.
CREATE TABLE sets(
  id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL, set_document_id INTEGER NOT NULL,
  name TEXT, description TEXT);
CREATE TABLE set_members(
  set_id INTEGER NOT NULL REFERENCES sets(id), project_id INTEGER NOT NULL,
  document_id INTEGER NOT NULL, member_type INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY(set_id, project_id, document_id));
-- Saved searches (project 0 = personal) and their criteria in order.
CREATE TABLE saved_queries(
  id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL DEFAULT 0, owner_id INTEGER NOT NULL,
  name TEXT NOT NULL, description TEXT);
CREATE TABLE query_criteria(
  query_id INTEGER NOT NULL REFERENCES saved_queries(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL, or_group INTEGER, flags INTEGER, property_set TEXT,
  property_name TEXT, property_id INTEGER, relation INTEGER, field_type INTEGER, value TEXT,
  PRIMARY KEY(query_id, seq));
)SQL";

// A change of what a document holds (its texts, file, state, folder) notes the time, always after the
// creation's (a change in the same millisecond still shows); a check-out or a free alone does not (the
// check-out's time is noted by the check-out itself).
const char* const kDocHistorySql = R"SQL(
CREATE TABLE IF NOT EXISTS doc_history(
  document_id INTEGER PRIMARY KEY, creator_id INTEGER, created_at INTEGER, changed_at INTEGER,
  out_at INTEGER);
CREATE TRIGGER IF NOT EXISTS doc_history_changed
AFTER UPDATE OF name, file_name, description, version, application_id, department_id, workflow_id,
  state_id, project_id, item_type, has_content ON documents
BEGIN
  INSERT INTO doc_history(document_id, changed_at)
    VALUES(NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
    ON CONFLICT(document_id) DO UPDATE
    SET changed_at = max(excluded.changed_at, coalesce(doc_history.created_at, 0) + 1);
END;
CREATE TRIGGER IF NOT EXISTS doc_history_gone AFTER DELETE ON documents
BEGIN
  DELETE FROM doc_history WHERE document_id = OLD.id;
END;
)SQL";

// The change stamp: one counter for the datasource, raised by every write that touches a document
// (made; its texts, file, state, folder, version; a check-out, check-in or free; its attribute record
// linked, unlinked or written), the document keeping the value of its last raise. Two reads of a
// document's stamp are equal only when nothing touched it in between, whatever the clocks say.
const char* const kChangeStampSql = R"SQL(
CREATE TABLE IF NOT EXISTS change_counter(id INTEGER PRIMARY KEY CHECK(id = 1), value INTEGER NOT NULL);
INSERT OR IGNORE INTO change_counter(id, value) VALUES(1, 0);
CREATE TABLE IF NOT EXISTS doc_stamps(document_id INTEGER PRIMARY KEY, stamp INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS doc_stamp_made AFTER INSERT ON documents
BEGIN
  UPDATE change_counter SET value = value + 1 WHERE id = 1;
  INSERT OR REPLACE INTO doc_stamps(document_id, stamp) SELECT NEW.id, value FROM change_counter WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS doc_stamp_changed
AFTER UPDATE OF name, file_name, description, version, application_id, department_id, workflow_id,
  state_id, project_id, item_type, has_content, out_user_id, out_path ON documents
BEGIN
  UPDATE change_counter SET value = value + 1 WHERE id = 1;
  INSERT OR REPLACE INTO doc_stamps(document_id, stamp) SELECT NEW.id, value FROM change_counter WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS doc_stamp_linked AFTER INSERT ON links
BEGIN
  UPDATE change_counter SET value = value + 1 WHERE id = 1;
  INSERT OR REPLACE INTO doc_stamps(document_id, stamp) SELECT NEW.document_id, value FROM change_counter WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS doc_stamp_unlinked AFTER DELETE ON links
WHEN EXISTS (SELECT 1 FROM documents WHERE id = OLD.document_id)
BEGIN
  UPDATE change_counter SET value = value + 1 WHERE id = 1;
  INSERT OR REPLACE INTO doc_stamps(document_id, stamp) SELECT OLD.document_id, value FROM change_counter WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS doc_stamp_gone AFTER DELETE ON documents
BEGIN
  DELETE FROM doc_stamps WHERE document_id = OLD.id;
END;
)SQL";

// Set memberships: joining or leaving a set raises the member's stamp (written so that no
// conflict can arise: the policy of the statement that fires a trigger, such as the member's
// INSERT OR IGNORE, overrides the trigger's own); a deleted document leaves
// no membership (and a deleted set document takes its set with it). Ids are never given out twice:
// id_marks keeps the highest document and set id ever given, which the creations count on from
// (SQLite alone hands the highest id out again once its row is deleted). A datasource made before
// these gets them on its first writable open: its marks start above every id it still names
// anywhere, and memberships of documents already gone are dropped.
const char* const kSetMembershipSql = R"SQL(
CREATE TABLE IF NOT EXISTS id_marks(name TEXT PRIMARY KEY, high INTEGER NOT NULL);
INSERT OR IGNORE INTO id_marks(name, high) SELECT 'documents', max(
  coalesce((SELECT max(id) FROM documents), 0),
  coalesce((SELECT max(document_id) FROM set_members), 0),
  coalesce((SELECT max(set_document_id) FROM sets), 0),
  coalesce((SELECT max(document_id) FROM links), 0),
  coalesce((SELECT max(document_id) FROM doc_history), 0),
  coalesce((SELECT max(document_id) FROM state_history), 0),
  coalesce((SELECT max(max(document_id, older_id)) FROM version_history), 0));
INSERT OR IGNORE INTO id_marks(name, high) SELECT 'sets', max(
  coalesce((SELECT max(id) FROM sets), 0), coalesce((SELECT max(set_id) FROM set_members), 0));
CREATE TRIGGER IF NOT EXISTS id_mark_documents AFTER INSERT ON documents
BEGIN
  UPDATE id_marks SET high = max(high, NEW.id) WHERE name = 'documents';
END;
CREATE TRIGGER IF NOT EXISTS id_mark_sets AFTER INSERT ON sets
BEGIN
  UPDATE id_marks SET high = max(high, NEW.id) WHERE name = 'sets';
END;
CREATE TRIGGER IF NOT EXISTS doc_stamp_joined AFTER INSERT ON set_members
WHEN EXISTS (SELECT 1 FROM documents WHERE id = NEW.document_id)
BEGIN
  UPDATE change_counter SET value = value + 1 WHERE id = 1;
  INSERT INTO doc_stamps(document_id, stamp) SELECT NEW.document_id, 0
    WHERE NOT EXISTS (SELECT 1 FROM doc_stamps WHERE document_id = NEW.document_id);
  UPDATE doc_stamps SET stamp = (SELECT value FROM change_counter WHERE id = 1) WHERE document_id = NEW.document_id;
END;
CREATE TRIGGER IF NOT EXISTS doc_stamp_left AFTER DELETE ON set_members
WHEN EXISTS (SELECT 1 FROM documents WHERE id = OLD.document_id)
BEGIN
  UPDATE change_counter SET value = value + 1 WHERE id = 1;
  INSERT INTO doc_stamps(document_id, stamp) SELECT OLD.document_id, 0
    WHERE NOT EXISTS (SELECT 1 FROM doc_stamps WHERE document_id = OLD.document_id);
  UPDATE doc_stamps SET stamp = (SELECT value FROM change_counter WHERE id = 1) WHERE document_id = OLD.document_id;
END;
CREATE TRIGGER IF NOT EXISTS set_membership_gone AFTER DELETE ON documents
BEGIN
  DELETE FROM set_members WHERE document_id = OLD.id;
  DELETE FROM set_members WHERE set_id IN (SELECT id FROM sets WHERE set_document_id = OLD.id);
  DELETE FROM sets WHERE set_document_id = OLD.id;
END;
DELETE FROM set_members WHERE document_id NOT IN (SELECT id FROM documents)
  OR set_id IN (SELECT id FROM sets WHERE set_document_id NOT IN (SELECT id FROM documents));
DELETE FROM sets WHERE set_document_id NOT IN (SELECT id FROM documents);
)SQL";

// The next id of documents or sets: above every one ever given.
const char* const kNextDocumentIdSql =
    "SELECT max(coalesce((SELECT high FROM id_marks WHERE name = 'documents'), 0), "
    "coalesce((SELECT max(id) FROM documents), 0)) + 1";
const char* const kNextSetIdSql =
    "SELECT max(coalesce((SELECT high FROM id_marks WHERE name = 'sets'), 0), "
    "coalesce((SELECT max(id) FROM sets), 0)) + 1";

// Raises the stamp of the documents linked to one attribute record (?1 table, ?2 record).
const char* const kRecordStampSql =
    "INSERT OR REPLACE INTO doc_stamps(document_id, stamp) "
    "SELECT document_id, (SELECT value FROM change_counter WHERE id = 1) FROM links "
    "WHERE table_id = ?1 AND record_id = ?2";
const char* const kRaiseCounterSql = "UPDATE change_counter SET value = value + 1 WHERE id = 1";

}  // namespace pwc
