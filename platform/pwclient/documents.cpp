// Documents: the document selection and its properties, creation, changes, files, check-out
// and check-in, copies, moves and versions.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "schema.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;

namespace pwc {
namespace {

// The current document selection, with its texts kept as wide strings for the callers.
struct DocSel {
  std::vector<DocRow> rows;
  std::vector<std::map<LONG, std::wstring>> texts;
};
DocSel& Sel() {
  static DocSel sel;
  return sel;
}

LONG SetSelection(std::vector<DocRow> rows) {
  Sel().rows = std::move(rows);
  Sel().texts.assign(Sel().rows.size(), {});
  return static_cast<LONG>(Sel().rows.size());
}

const OptText* TextProp(const DocRow& d, LONG prop) {
  switch (prop) {
    case DOC_PROP_NAME: return &d.name;
    case DOC_PROP_FILENAME: return &d.fileName;
    case DOC_PROP_DESC: return &d.description;
    case DOC_PROP_VERSION: return &d.version;
    case DOC_PROP_OUTTONODE: return &d.outPath;
    default: return nullptr;
  }
}

LONG NumProp(const DocRow& d, LONG prop, bool* known) {
  *known = true;
  switch (prop) {
    case DOC_PROP_ID: return d.id;
    case DOC_PROP_VERSIONSEQ: return d.versionSeq;
    case DOC_PROP_ORIGINALNO: return d.activeId ? d.activeId : d.id;
    case DOC_PROP_ITEMTYPE: return d.itemType;
    case DOC_PROP_DEPARTMENTID: return d.departmentId;
    case DOC_PROP_WORKFLOWID: return d.workflowId;
    case DOC_PROP_STATEID: return d.stateId;
    case DOC_PROP_APPLICATIONID: return d.applicationId;
    case DOC_PROP_OUTTOUSERID: return d.outUserId;
    case DOC_PROP_PROJECTID: return d.projectId;
    default: *known = false; return 0;
  }
}

bool IndexOk(LONG index) {
  if (index >= 0 && index < static_cast<LONG>(Sel().rows.size())) return true;
  Fail(AAERR_INVALID_ARGUMENT, "Invalid index",
       "Index " + std::to_string(index) + " is outside the document selection");
  return false;
}

std::vector<DocRow> QueryDocs(Stmt& s) {
  std::vector<DocRow> rows;
  while (s.Step()) rows.push_back(DocFromRow(s));
  return rows;
}

// The document, which must be in the given folder.
bool FindDoc(LONG projectId, LONG documentId, DocRow& doc) {
  if (!RequireOpen() || !LoadDoc(documentId, doc)) return false;
  if (doc.projectId != projectId)
    return Fail(AAERR_NOT_FOUND, "Document not found",
                "Document " + std::to_string(documentId) + " is not in folder " +
                    std::to_string(projectId));
  return true;
}

// A user's name ("user <id>" for one no longer there).
std::string UserName(LONG userId) {
  Stmt s("SELECT name FROM users WHERE id = ?1");
  s.Bind(1, userId);
  if (s.Step()) return s.Text(0).value_or("");
  return "user " + std::to_string(userId);
}

bool HeldByOther(const DocRow& doc, const char* what) {
  if (doc.outUserId == 0 || doc.outUserId == CurrentUserId()) return false;
  Fail(AAERR_ACCESS_DENIED, "Access denied",
       std::string(what) + " refused: document " + std::to_string(doc.id) +
           " is checked out by " + UserName(doc.outUserId));
  return true;
}

// The document's holder (0 when none), reading only what the test needs; the errors of FindDoc.
bool HolderOf(LONG projectId, LONG documentId, LONG& holder) {
  if (!RequireOpen()) return false;
  Stmt s("SELECT project_id, out_user_id FROM documents WHERE id = ?1");
  s.Bind(1, documentId);
  if (!s.Step()) {
    if (!s.Failed())
      Fail(AAERR_NOT_FOUND, "Document not found", "Document " + std::to_string(documentId) + " does not exist");
    return false;
  }
  if (s.Int(0) != projectId)
    return Fail(AAERR_NOT_FOUND, "Document not found",
                "Document " + std::to_string(documentId) + " is not in folder " + std::to_string(projectId));
  holder = static_cast<LONG>(s.Int(1));
  return true;
}

GUID NewGuid() {
  static std::random_device rd;
  static std::mt19937_64 gen(rd() ^ (static_cast<uint64_t>(getpid()) << 32));
  GUID g;
  uint64_t a = gen(), b = gen();
  std::memcpy(&g, &a, 8);
  std::memcpy(reinterpret_cast<char*>(&g) + 8, &b, 8);
  return g;
}

// A name unique among the folder's active documents (empty names are not checked).
bool NameFree(LONG projectId, const OptText& name, const OptText& fileName, LONG exceptId) {
  if (name && !name->empty()) {
    Stmt s("SELECT id FROM documents WHERE project_id = ?1 AND name = ?2 AND active_id IS NULL "
           "AND id <> ?3");
    s.Bind(1, projectId).Bind(2, *name).Bind(3, exceptId);
    if (s.Step())
      return Fail(AAERR_DUPLICATE, "Duplicate name",
                  "The folder already has a document named " + *name);
  }
  if (fileName && !fileName->empty()) {
    Stmt s("SELECT id FROM documents WHERE project_id = ?1 AND file_name = ?2 "
           "AND active_id IS NULL AND id <> ?3");
    s.Bind(1, projectId).Bind(2, *fileName).Bind(3, exceptId);
    if (s.Step())
      return Fail(AAERR_DUPLICATE, "Duplicate file name",
                  "The folder already has a document with the file name " + *fileName);
  }
  return true;
}

bool CheckFileName(const OptText& fileName) {
  if (fileName && !fileName->empty() && !SafeFileName(*fileName))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid file name",
                "The file name " + *fileName + " holds a path separator or a control character");
  return true;
}

LONG FirstState(LONG workflowId) {
  Stmt s("SELECT state_id FROM workflow_states WHERE workflow_id = ?1 ORDER BY seq LIMIT 1");
  s.Bind(1, workflowId);
  return s.Step() ? static_cast<LONG>(s.Int(0)) : 0;
}

LONG WorkflowOfProject(LONG projectId) {
  for (int depth = 0; projectId > 0 && depth < 256; ++depth) {
    Stmt s("SELECT workflow_id, parent_id FROM projects WHERE id = ?1");
    s.Bind(1, projectId);
    if (!s.Step()) return 0;
    if (!s.IsNull(0)) return static_cast<LONG>(s.Int(0));
    projectId = s.IsNull(1) ? 0 : static_cast<LONG>(s.Int(1));
  }
  return 0;
}

bool ProjectExists(LONG projectId) {
  Stmt s("SELECT 1 FROM projects WHERE id = ?1");
  s.Bind(1, projectId);
  if (s.Step()) return true;
  return Fail(AAERR_NOT_FOUND, "Folder not found", "Folder " + std::to_string(projectId) + " does not exist");
}

// The local file name a document's content gets when copied out.
std::string LocalName(const DocRow& doc) {
  if (doc.fileName && SafeFileName(*doc.fileName)) return *doc.fileName;
  return "document_" + std::to_string(doc.id);
}

std::string TargetFolder(LPCWSTR folder) {
  std::string f = Given(folder) ? LocalPath(folder) : WorkingFolder();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// Copies a document's content to folder/<file name>; the path goes to `path`.
bool ContentTo(const DocRow& doc, const std::string& folder, std::string& path) {
  if (!doc.hasContent)
    return Fail(AAERR_NO_CONTENT, "No file", "Document " + std::to_string(doc.id) + " has no file");
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    return Fail(AAERR_FILE, "Folder not found", "The folder " + folder + " cannot be used: " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    return Fail(AAERR_FILE, "Folder not found", "The folder " + folder + " cannot be used: it is not a folder");
  path = folder + "/" + LocalName(doc);
  return CopyLocalFile(ContentPath(doc.id), path);
}

std::map<LONG, OptText> RecordValues(const TableInfo& t, LONG recordId) {
  std::map<LONG, OptText> values;
  std::string sql = "SELECT * FROM " + QuoteId(t.name) + " WHERE A_ATTRNO = ?1";
  Stmt s(sql.c_str());
  s.Bind(1, recordId);
  if (s.Step())
    for (const ColumnRow& c : t.columns)
      if (c.position > 0) values[c.id()] = s.Text(c.position);
  return values;
}

// The values of a document's attribute record mapped by column name onto another table.
std::map<LONG, OptText> CopiedValues(const DocRow& from, LONG toTable) {
  std::map<LONG, OptText> values;
  LONG recordId = AttRecordOf(from.projectId, from.id);
  LONG env = 0;
  TableInfo src, dst;
  if (!recordId || !LoadTable(TableOfProject(from.projectId, &env), src) || !LoadTable(toTable, dst))
    return values;
  std::map<LONG, OptText> srcValues = RecordValues(src, recordId);
  for (const ColumnRow& dc : dst.columns) {
    if (dc.position == 0) continue;
    for (const ColumnRow& sc : src.columns)
      if (sc.position > 0 && SameName(sc.name, dc.name)) values[dc.id()] = srcValues[sc.id()];
  }
  return values;
}

// Writes a new content file for a document inside the caller's open transaction: it waits
// in the staging folder and becomes the storage file when the outermost transaction commits
// (a rollback removes it, so no file outlives a document that was never committed).
struct PendingFile {
  std::string tmp;
  bool Stage(const std::string& from, LONG documentId) {
    tmp = StagedContent(documentId);
    return !tmp.empty() && CopyLocalFile(from, tmp);
  }
  // Stage, also copying the file to `copy`, which a rollback then removes.
  bool StageWithCopy(const std::string& from, LONG documentId, const std::string& copy) {
    tmp = StagedContent(documentId);
    if (tmp.empty() || !CopyLocalFileTwice(from, tmp, copy)) return false;
    RemoveOnRollback(copy);
    return true;
  }
  bool StageBytes(const std::string& bytes, LONG documentId) {
    tmp = StagedContent(documentId);
    if (tmp.empty()) return false;
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return Fail(AAERR_FILE, "Cannot write", "Cannot write " + tmp);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok || Fail(AAERR_FILE, "Cannot write", "Cannot write " + tmp);
  }
};

}  // namespace

const char* const kDocColumns =
    "d.id, d.project_id, d.application_id, d.department_id, d.workflow_id, d.state_id, "
    "d.item_type, d.active_id, d.version_seq, d.out_user_id, d.has_content, d.name, "
    "d.file_name, d.description, d.version, d.out_path, d.guid";

DocRow DocFromRow(const Stmt& s) {
  DocRow d;
  LONG* nums[] = {&d.id, &d.projectId, &d.applicationId, &d.departmentId, &d.workflowId,
                  &d.stateId, &d.itemType, &d.activeId, &d.versionSeq, &d.outUserId,
                  &d.hasContent};
  for (int i = 0; i < 11; ++i) *nums[i] = static_cast<LONG>(s.Int(i));
  d.name = s.Text(11);
  d.fileName = s.Text(12);
  d.description = s.Text(13);
  d.version = s.Text(14);
  d.outPath = s.Text(15);
  OptText g = s.Text(16);
  if (g && g->size() == sizeof(GUID)) std::memcpy(&d.guid, g->data(), sizeof(GUID));
  return d;
}

bool LoadDoc(LONG documentId, DocRow& doc) {
  static const std::string sql = std::string("SELECT ") + kDocColumns + " FROM documents d WHERE d.id = ?1";
  Stmt s(sql.c_str());
  s.Bind(1, documentId);
  if (s.Step()) {
    doc = DocFromRow(s);
    return true;
  }
  if (!s.Failed())
    Fail(AAERR_NOT_FOUND, "Document not found", "Document " + std::to_string(documentId) + " does not exist");
  return false;
}

std::vector<DocumentRef> DocumentSelection() {
  std::vector<DocumentRef> refs;
  for (const DocRow& d : Sel().rows) refs.push_back({d.projectId, d.id});
  return refs;
}

bool CreateDocumentInternal(const NewDoc& nd, LONG& documentId, LONG& attRecordId,
                            std::string* workingPath) {
  documentId = 0;
  attRecordId = 0;
  if (!RequireOpen()) return false;
  // The checks read inside the write transaction (one lock for the call; the name stays free
  // until the insert); a failing check rolls it back with nothing changed.
  std::optional<Txn> txn;
  if (!BeginChecked(txn)) return false;
  if (!ProjectExists(nd.projectId) || !CheckFileName(nd.fileName)) return false;
  if (!NameFree(nd.projectId, nd.name, nd.fileName, 0)) return false;
  if (!nd.sourceFile.empty() && !fs::is_regular_file(nd.sourceFile))
    return Fail(AAERR_FILE, "File not found", "The source file " + nd.sourceFile + " does not exist");
  if (!BeginWrite(txn)) return false;
  LONG workflow = WorkflowOfProject(nd.projectId);
  LONG state = nd.stateId ? nd.stateId : (workflow ? FirstState(workflow) : 0);
  GUID guid = NewGuid();
  bool content = nd.contentGiven || !nd.sourceFile.empty();
  {
    static const std::string insert =
        "INSERT INTO documents(project_id, name, file_name, description, version, application_id, "
        "department_id, workflow_id, state_id, guid, item_type, has_content, id) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, (" + std::string(kNextDocumentIdSql) + "))";
    Stmt s(insert.c_str());
    s.Bind(1, nd.projectId).Bind(2, nd.name).Bind(3, nd.fileName).Bind(4, nd.description);
    s.Bind(5, nd.version).Bind(6, nd.applicationId).Bind(7, nd.departmentId);
    if (workflow) s.Bind(8, workflow); else s.BindNull(8);
    if (state) s.Bind(9, state); else s.BindNull(9);
    s.Bind(10, std::string(reinterpret_cast<const char*>(&guid), sizeof guid));
    s.Bind(11, nd.itemType).Bind(12, content ? 1 : 0);
    if (!s.Run()) return false;
  }
  LONG id = static_cast<LONG>(sqlite3_last_insert_rowid(Db()));
  LONG env = 0;
  LONG table = TableOfProject(nd.projectId, &env);
  if (table) {
    attRecordId = CreateRecord(table, nd.values ? *nd.values : InsertDesc()[table], nd.projectId, id);
    if (!attRecordId) return false;
  }
  std::string outPath;
  if (nd.leaveOut) {
    DocRow made;   // the local name needs only the new id and the file name just written
    made.id = id;
    made.fileName = nd.fileName;
    outPath = WorkingFolder() + "/" + LocalName(made);
  }
  PendingFile file;
  // A source file left out goes to the staged content and the working copy in one read.
  if (nd.contentGiven ? !file.StageBytes(nd.content, id)
                      : (!nd.sourceFile.empty() && !(nd.leaveOut ? file.StageWithCopy(nd.sourceFile, id, outPath)
                                                                 : file.Stage(nd.sourceFile, id))))
    return false;
  if (nd.leaveOut) {
    if (nd.contentGiven) {
      RemoveOnRollback(outPath);
      if (!CopyLocalFile(file.tmp, outPath)) return false;
    } else if (!content) {
      RemoveOnRollback(outPath);
      const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return Fail(AAERR_FILE, "Cannot write", "Cannot create " + outPath);
      ::close(fd);
    }   // else written with the staged content
    Stmt s("UPDATE documents SET out_user_id = ?1, out_path = ?2 WHERE id = ?3");
    s.Bind(1, CurrentUserId()).Bind(2, outPath).Bind(3, id);
    if (!s.Run()) return false;
  }
  {
    Stmt h((std::string("INSERT OR REPLACE INTO doc_history(document_id, creator_id, created_at, changed_at, out_at) "
                        "VALUES(?1, ?2, ") + kNowMs + ", " + kNowMs + ", CASE WHEN ?3 THEN " + kNowMs + " END)").c_str());
    h.Bind(1, id).Bind(2, CurrentUserId()).Bind(3, nd.leaveOut ? 1 : 0);
    if (!h.Run()) return false;
  }
  CountDocumentMade();
  if (!txn->Commit()) return false;
  if (table && !nd.values) InsertDesc().erase(table);
  documentId = id;
  if (workingPath) *workingPath = outPath;
  return true;
}

bool ChangeState(const DocRow& doc, LONG workflowId, LONG stateId, ULONG flags,
                 const OptText& comment) {
  if (doc.outUserId)
    return Fail(AAERR_CHECKED_OUT, "Document checked out",
                "The state of document " + std::to_string(doc.id) + " cannot change while it is checked out");
  Stmt in("SELECT 1 FROM workflow_states WHERE workflow_id = ?1 AND state_id = ?2");
  in.Bind(1, workflowId).Bind(2, stateId);
  if (!in.Step())
    return Fail(AAERR_WORKFLOW, "State not in workflow",
                "State " + std::to_string(stateId) + " is not a state of workflow " + std::to_string(workflowId));
  Txn txn;
  if (!txn.ok()) return false;
  Stmt up("UPDATE documents SET workflow_id = ?1, state_id = ?2 WHERE id = ?3");
  up.Bind(1, workflowId).Bind(2, stateId).Bind(3, doc.id);
  Stmt h("INSERT INTO state_history(document_id, workflow_id, from_state_id, to_state_id, "
         "user_id, flags, comment) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  h.Bind(1, doc.id).Bind(2, workflowId).Bind(3, doc.stateId).Bind(4, stateId);
  h.Bind(5, CurrentUserId()).Bind(6, flags).Bind(7, comment);
  return up.Run() && h.Run() && txn.Commit();
}

}  // namespace pwc

using namespace pwc;

namespace {

// Moves a document along its workflow's order by one step (+1 next, -1 previous).
BOOL StepState(LONG projectId, LONG documentId, ULONG flags, int step) {
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (!doc.workflowId)
    return Fail(AAERR_WORKFLOW, "No workflow", "Document " + std::to_string(documentId) + " has no workflow");
  std::vector<LONG> states;
  Stmt s("SELECT state_id FROM workflow_states WHERE workflow_id = ?1 ORDER BY seq");
  s.Bind(1, doc.workflowId);
  while (s.Step()) states.push_back(static_cast<LONG>(s.Int(0)));
  auto it = std::find(states.begin(), states.end(), doc.stateId);
  LONG pos = it == states.end() ? -1 : static_cast<LONG>(it - states.begin());
  LONG next = pos < 0 ? -1 : pos + step;
  if (next < 0 || next >= static_cast<LONG>(states.size()))
    return Fail(AAERR_WORKFLOW, step > 0 ? "No next state" : "No previous state",
                "Document " + std::to_string(documentId) + " is at the " +
                    (step > 0 ? "last" : "first") + " state of its workflow");
  return ChangeState(doc, doc.workflowId, states[next], flags, std::nullopt) ? 1 : 0;
}

LONG SelectWhere(const std::string& where, const std::vector<OptText>& texts, LONG projectId) {
  if (!RequireOpen()) return -1;
  std::string sql = std::string("SELECT ") + kDocColumns + " FROM documents d WHERE " + where +
                    " ORDER BY d.id";
  Stmt s(sql.c_str());
  int i = 1;
  if (projectId >= 0) s.Bind(i++, projectId);
  for (const OptText& t : texts)
    if (t) s.Bind(i++, *t);
  std::vector<DocRow> rows = QueryDocs(s);
  if (s.Failed()) return -1;
  return SetSelection(std::move(rows));
}

// "d.name = ?" terms for the given (non-null) texts; like: '*' and '?' patterns.
std::string NameTerms(const std::vector<std::pair<const char*, OptText*>>& fields, bool like) {
  std::string where;
  for (auto& [column, text] : fields) {
    if (!*text) continue;
    if (like) {
      std::string pattern;
      for (char c : **text) {
        if (c == '*') pattern += '%';
        else if (c == '?') pattern += '_';
        else if (c == '%' || c == '_' || c == '\\') pattern += std::string("\\") + c;
        else pattern += c;
      }
      **text = pattern;
      where += std::string(" AND d.") + column + " LIKE ? ESCAPE '\\'";
    } else {
      where += std::string(" AND d.") + column + " = ?";
    }
  }
  return where;
}

LONG SelectByProps(LONG projectId, LPCWSTR fileName, LPCWSTR name, LPCWSTR description,
                   LPCWSTR version, bool like) {
  OptText f = FromApi(fileName), n = FromApi(name), de = FromApi(description), v = FromApi(version);
  std::string where = "d.project_id = ? AND d.active_id IS NULL" +
                      NameTerms({{"file_name", &f}, {"name", &n}, {"description", &de},
                                 {"version", &v}}, like);
  return SelectWhere(where, {f, n, de, v}, projectId);
}

}  // namespace

extern "C" {

LONG aaApi_SelectDocument(LONG projectId, LONG documentId) {
  SetSelection({});
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  return SetSelection({doc});
}

LONG aaApi_SelectDocumentsByProjectId(LONG projectId) {
  return SelectWhere("d.project_id = ? AND d.active_id IS NULL", {}, projectId);
}

LONG aaApi_SelectDocumentsByNameProp(LONG projectId, LPCWSTR fileName, LPCWSTR name,
                                     LPCWSTR description, LPCWSTR version) {
  return SelectByProps(projectId, fileName, name, description, version, false);
}

LONG aaApi_SelectDocumentsByProp(LONG projectId, LPCWSTR fileName, LPCWSTR name,
                                 LPCWSTR description, LPCWSTR version) {
  return SelectByProps(projectId, fileName, name, description, version, true);
}

LONG aaApi_SelectDocumentsByName(LPCWSTR name) {
  if (!name) return Fail(AAERR_INVALID_ARGUMENT, "No name", "No document name given"), -1;
  return SelectWhere("d.name = ? AND d.active_id IS NULL", {FromApi(name)}, -1);
}

HAADMSBUFFER aaApi_SelectDocumentDataBufferByNameProp(LONG projectId, LPCWSTR fileName,
                                                      LPCWSTR name, LPCWSTR description,
                                                      LPCWSTR version) {
  if (!RequireOpen()) return nullptr;
  OptText f = FromApi(fileName), n = FromApi(name), de = FromApi(description), v = FromApi(version);
  // Empty texts are "not given" here: the callers pass "" for what they do not know.
  for (OptText* t : {&f, &n, &de, &v})
    if (t->has_value() && (*t)->empty()) t->reset();
  std::string sql = std::string("SELECT ") + kDocColumns +
                    " FROM documents d WHERE d.project_id = ? AND d.active_id IS NULL" +
                    NameTerms({{"file_name", &f}, {"name", &n}, {"description", &de},
                               {"version", &v}}, false) + " ORDER BY d.id";
  Stmt s(sql.c_str());
  int i = 1;
  s.Bind(i++, projectId);
  for (const OptText* t : {&f, &n, &de, &v})
    if (*t) s.Bind(i++, **t);
  std::vector<DocRow> rows = QueryDocs(s);
  if (s.Failed()) return nullptr;
  if (rows.empty()) {
    Fail(AAERR_NOT_FOUND, "Document not found", "No document matches in folder " + std::to_string(projectId));
    return nullptr;
  }
  AaDmsBuffer buf;
  buf.kind = kBufferDocuments;
  for (const DocRow& d : rows) {
    AaDmsBuffer::Item item;
    for (LONG p : {DOC_PROP_ID, DOC_PROP_PROJECTID, DOC_PROP_APPLICATIONID, DOC_PROP_WORKFLOWID,
                   DOC_PROP_STATEID, DOC_PROP_OUTTOUSERID, DOC_PROP_VERSIONSEQ}) {
      bool known;
      item.numbers[p] = NumProp(d, p, &known);
    }
    for (LONG p : {DOC_PROP_NAME, DOC_PROP_FILENAME, DOC_PROP_DESC, DOC_PROP_VERSION})
      if (const OptText* t = TextProp(d, p); t && *t) item.texts[p] = ToWide(**t);
    buf.items.push_back(std::move(item));
  }
  return NewBuffer(std::move(buf));
}

LONG aaApi_GetDocumentId(LONG index) {
  return IndexOk(index) ? Sel().rows[index].id : 0;
}

namespace {

// One value of a table keyed by document_id (null when the document has no row, or on a datasource
// without the table).
OptText DocValue(LONG documentId, const char* table, const char* column) {
  const std::string sql = std::string("SELECT ") + column + " FROM " + table + " WHERE document_id = ?1";
  sqlite3_stmt* probe = nullptr;
  // A datasource opened read-only as it was made before the table existed has no history.
  if (sqlite3_prepare_v2(Db(), sql.c_str(), -1, &probe, nullptr) != SQLITE_OK) {
    sqlite3_finalize(probe);
    return std::nullopt;
  }
  sqlite3_finalize(probe);
  Stmt s(sql.c_str());
  s.Bind(1, documentId);
  if (!s.Step()) return std::nullopt;
  return s.Text(0);
}

// A column of the document's doc_history row.
OptText History(LONG documentId, const char* column) { return DocValue(documentId, "doc_history", column); }
// The document's change stamp.
OptText Stamp(LONG documentId) { return DocValue(documentId, "doc_stamps", "stamp"); }

const char* HistoryTimeColumn(LONG propertyId) {
  switch (propertyId) {
    case DOC_PROP_CREATETIME: return "created_at";
    case DOC_PROP_UPDATETIME: return "changed_at";
    case DOC_PROP_OUTTIME: return "out_at";
    default: return nullptr;
  }
}

std::string TimeText(int64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm t {};
  gmtime_r(&seconds, &t);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

}  // namespace

LONG aaApi_GetDocumentNumericProperty(LONG propertyId, LONG index) {
  if (!IndexOk(index)) return 0;
  if (propertyId == DOC_PROP_CREATORID) {
    const OptText creator = History(Sel().rows[index].id, "creator_id");
    return creator ? static_cast<LONG>(std::atol(creator->c_str())) : 0;
  }
  if (propertyId == DOC_PROP_CHANGESTAMP) {
    const OptText stamp = Stamp(Sel().rows[index].id);
    return stamp ? static_cast<LONG>(std::atol(stamp->c_str())) : 0;
  }
  bool known;
  LONG v = NumProp(Sel().rows[index], propertyId, &known);
  if (!known) Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No numeric document property " + std::to_string(propertyId));
  return v;
}

LPCWSTR aaApi_GetDocumentStringProperty(LONG propertyId, LONG index) {
  if (!IndexOk(index)) return nullptr;
  if (const char* column = HistoryTimeColumn(propertyId)) {
    const OptText ms = History(Sel().rows[index].id, column);
    if (!ms) return nullptr;
    return (Sel().texts[index][propertyId] = ToWide(TimeText(std::atoll(ms->c_str())))).c_str();
  }
  const OptText* t = TextProp(Sel().rows[index], propertyId);
  if (!t) {
    Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No text document property " + std::to_string(propertyId));
    return nullptr;
  }
  if (!*t) return nullptr;
  auto& cache = Sel().texts[index];
  return (cache[propertyId] = ToWide(**t)).c_str();
}

const GUID* aaApi_GetDocumentGuidProperty(LONG propertyId, LONG index) {
  if (!IndexOk(index)) return nullptr;
  if (propertyId != DOC_PROP_GUID) {
    Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No GUID document property " + std::to_string(propertyId));
    return nullptr;
  }
  return &Sel().rows[index].guid;
}

BOOL aaApi_GetDocumentNamePath(LONG projectId, LONG documentId, BOOL useDescription,
                               wchar_t separator, LPWSTR buffer, LONG bufferSize) {
  ReadScope scope;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  bool ok = false;
  std::string path = ProjectPath(projectId, static_cast<char>(separator), &ok);
  if (!ok) return 0;
  const OptText& last = useDescription ? doc.description : doc.name;
  path += static_cast<char>(separator) + last.value_or("");
  if (!CopyOut(path, buffer, bufferSize))
    return Fail(AAERR_INVALID_ARGUMENT, "Buffer too small", "The path does not fit the buffer");
  return 1;
}

BOOL aaApi_IsDocumentCheckedIn(LONG projectId, LONG documentId) {
  LONG holder = 0;
  return HolderOf(projectId, documentId, holder) && holder == 0;
}

BOOL aaApi_IsDocumentCheckedOut(LONG projectId, LONG documentId) {
  LONG holder = 0;
  return HolderOf(projectId, documentId, holder) && holder != 0;
}

BOOL aaApi_CreateDocument(LONG* documentId, LONG projectId, LONG /*storageId*/, LONG /*fileType*/,
                          LONG itemType, LONG applicationId, LONG departmentId,
                          LONG /*workspaceId*/, LPCWSTR sourceFile, LPCWSTR fileName,
                          LPCWSTR name, LPCWSTR description, LPCWSTR version, BOOL leaveOut,
                          ULONG /*flags*/, LPWSTR workingFile, LONG workingFileSize,
                          LONG* attRecordId) {
  if (TakeInjectedFailure("aaApi_CreateDocument")) return 0;
  RunTestHook("aaApi_CreateDocument:start");
  NewDoc nd;
  nd.projectId = projectId;
  nd.applicationId = applicationId;
  nd.departmentId = departmentId;
  nd.itemType = itemType == 1 ? 1 : 0;
  nd.sourceFile = LocalPath(sourceFile);
  nd.fileName = Given(fileName) ? FromApi(fileName) : std::nullopt;
  nd.name = Given(name) ? FromApi(name) : std::nullopt;
  nd.description = Given(description) ? FromApi(description) : std::nullopt;
  nd.version = Given(version) ? FromApi(version) : std::nullopt;
  nd.leaveOut = leaveOut != 0;
  LONG id = 0, record = 0;
  std::string working;
  if (!CreateDocumentInternal(nd, id, record, &working)) return 0;
  // Tests: the document is made but the call reports a failure.
  if (TakeInjectedFailure("aaApi_CreateDocument+created")) return 0;
  if (documentId) *documentId = id;
  if (attRecordId) *attRecordId = record;
  if (!working.empty() && workingFile) CopyOut(working, workingFile, workingFileSize);
  return 1;
}

BOOL aaApi_ModifyDocument(LONG projectId, LONG documentId, LONG /*storageId*/, LONG /*fileType*/,
                          LONG applicationId, LONG departmentId, LONG /*workspaceId*/,
                          LPCWSTR fileName, LPCWSTR name, LPCWSTR description) {
  if (TakeInjectedFailure("aaApi_ModifyDocument")) return 0;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (HeldByOther(doc, "Changing the document")) return 0;
  OptText f = Given(fileName) ? FromApi(fileName) : std::nullopt;
  OptText n = Given(name) ? FromApi(name) : std::nullopt;
  OptText de = Given(description) ? FromApi(description) : std::nullopt;
  if (!CheckFileName(f) || !NameFree(projectId, n, f, documentId)) return 0;
  if (applicationId) {
    Stmt a("SELECT 1 FROM applications WHERE id = ?1");
    a.Bind(1, applicationId);
    if (!a.Step())
      return Fail(AAERR_NOT_FOUND, "Application not found", "Application " + std::to_string(applicationId) + " does not exist");
  }
  Txn txn;
  Stmt s("UPDATE documents SET file_name = coalesce(?1, file_name), name = coalesce(?2, name), "
         "description = coalesce(?3, description), "
         "application_id = CASE WHEN ?4 <> 0 THEN ?4 ELSE application_id END, "
         "department_id = CASE WHEN ?5 <> 0 THEN ?5 ELSE department_id END WHERE id = ?6");
  s.Bind(1, f).Bind(2, n).Bind(3, de).Bind(4, applicationId).Bind(5, departmentId).Bind(6, documentId);
  return txn.ok() && s.Run() && txn.Commit() ? 1 : 0;
}

BOOL aaApi_CopyDocument(LONG sourceProjectId, LONG sourceDocumentId, LONG targetProjectId,
                        LONG* newDocumentId, LPCWSTR /*workingDir*/, LPCWSTR fileName,
                        LPCWSTR name, LPCWSTR description, ULONG /*flags*/) {
  if (TakeInjectedFailure("aaApi_CopyDocument")) return 0;
  DocRow src;
  if (!FindDoc(sourceProjectId, sourceDocumentId, src)) return 0;
  NewDoc nd;
  nd.projectId = targetProjectId;
  nd.applicationId = src.applicationId;
  nd.departmentId = src.departmentId;
  nd.fileName = Given(fileName) ? FromApi(fileName) : src.fileName;
  nd.name = Given(name) ? FromApi(name) : src.name;
  nd.description = Given(description) ? FromApi(description) : src.description;
  nd.version = src.version;
  if (src.hasContent) nd.sourceFile = ContentPath(src.id);
  // The copy's record holds the source's values, not whatever was staged for inserts.
  LONG env = 0;
  std::map<LONG, OptText> values = CopiedValues(src, TableOfProject(targetProjectId, &env));
  nd.values = &values;
  LONG id = 0, record = 0;
  if (!CreateDocumentInternal(nd, id, record, nullptr)) return 0;
  if (newDocumentId) *newDocumentId = id;
  return 1;
}

BOOL aaApi_MoveDocument(LONG projectId, LONG documentId, LONG targetProjectId,
                        LONG* targetDocumentId, LPCWSTR /*workingDir*/, LPCWSTR fileName,
                        LPCWSTR name, LPCWSTR description, ULONG /*flags*/) {
  if (TakeInjectedFailure("aaApi_MoveDocument")) return 0;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc) || !ProjectExists(targetProjectId)) return 0;
  if (HeldByOther(doc, "Moving the document")) return 0;
  OptText f = Given(fileName) ? FromApi(fileName) : doc.fileName;
  OptText n = Given(name) ? FromApi(name) : doc.name;
  OptText de = Given(description) ? FromApi(description) : doc.description;
  if (!CheckFileName(f) || !NameFree(targetProjectId, n, f, documentId)) return 0;
  Txn txn;
  Stmt s("UPDATE documents SET project_id = ?1, file_name = ?2, name = ?3, description = ?4 "
         "WHERE id = ?5 OR active_id = ?5");
  s.Bind(1, targetProjectId).Bind(2, f).Bind(3, n).Bind(4, de).Bind(5, documentId);
  Stmt l("UPDATE links SET project_id = ?1 WHERE document_id IN "
         "(SELECT id FROM documents WHERE id = ?2 OR active_id = ?2)");
  l.Bind(1, targetProjectId).Bind(2, documentId);
  if (!txn.ok() || !s.Run() || !l.Run() || !txn.Commit()) return 0;
  if (targetDocumentId) *targetDocumentId = documentId;
  return 1;
}

BOOL aaApi_ChangeDocumentFile(LONG projectId, LONG documentId, LPCWSTR localPath) {
  if (TakeInjectedFailure("aaApi_ChangeDocumentFile")) return 0;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (HeldByOther(doc, "Changing the file")) return 0;
  std::string from = LocalPath(localPath);
  if (from.empty()) return Fail(AAERR_INVALID_ARGUMENT, "No file", "No local file given");
  Txn txn;
  if (!txn.ok()) return 0;
  PendingFile file;
  if (!file.Stage(from, documentId)) return 0;
  Stmt s("UPDATE documents SET has_content = 1 WHERE id = ?1");
  s.Bind(1, documentId);
  return s.Run() && txn.Commit() ? 1 : 0;
}

BOOL aaApi_CopyOutDocument(LONG projectId, LONG documentId, LPCWSTR folder, LPWSTR path,
                           LONG pathSize) {
  DocRow doc;
  std::string out;
  if (TakeInjectedFailure("aaApi_CopyOutDocument")) return 0;
  if (!FindDoc(projectId, documentId, doc) || !ContentTo(doc, TargetFolder(folder), out)) return 0;
  if (path && !CopyOut(out, path, pathSize))
    return Fail(AAERR_INVALID_ARGUMENT, "Buffer too small", "The local path does not fit the buffer");
  return 1;
}

BOOL aaClient_CopyOutDocumentPath(LONG projectId, LONG documentId, LPWSTR path, LONG pathSize) {
  DocRow doc;
  if (TakeInjectedFailure("aaApi_CopyOutDocument")) return 0;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (!doc.hasContent)
    return Fail(AAERR_NO_CONTENT, "No file", "Document " + std::to_string(doc.id) + " has no file");
  bool isFolder = false;
  const std::string folder = WorkingFolder(&isFolder);
  if (!isFolder)
    return Fail(AAERR_FILE, "Folder not found", "The folder " + folder + " does not exist");
  if (path && !CopyOut(folder + "/" + LocalName(doc), path, pathSize))
    return Fail(AAERR_INVALID_ARGUMENT, "Buffer too small", "The local path does not fit the buffer");
  return 1;
}

BOOL aaClient_CopyOutDocumentFile(LONG projectId, LONG documentId, LPCWSTR target) {
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (!doc.hasContent)
    return Fail(AAERR_NO_CONTENT, "No file", "Document " + std::to_string(doc.id) + " has no file");
  if (!Given(target)) return Fail(AAERR_INVALID_ARGUMENT, "No file", "No local file given");
  if (!win::CopyFile(ContentPath(doc.id), win::Narrow(target), false, false))
    return Fail(AAERR_FILE, "File copy failed", "Cannot copy document " + std::to_string(doc.id) + " to " +
                                                    ToUtf8(target) + ": " + std::strerror(errno));
  return 1;
}

BOOL aaApi_CheckOutDocument(LONG projectId, LONG documentId, LPCWSTR folder, LPWSTR path,
                            LONG pathSize) {
  DocRow doc;
  if (TakeInjectedFailure("aaApi_CheckOutDocument") || !FindDoc(projectId, documentId, doc)) return 0;
  if (doc.outUserId)
    return Fail(AAERR_CHECKED_OUT, "Already checked out",
                "Document " + std::to_string(documentId) + " is already checked out by " + UserName(doc.outUserId));
  RunTestHook("aaApi_CheckOutDocument:read");
  // The holder is taken first, under the write lock, and only when no one holds the document
  // (another connection may have checked it out since it was read); the copy follows, and a
  // failed copy gives the document back.
  Txn txn;
  if (!txn.ok()) return 0;
  std::string target = TargetFolder(folder);
  std::string out = target + "/" + LocalName(doc);
  Stmt s("UPDATE documents SET out_user_id = ?1, out_path = ?2 WHERE id = ?3 AND out_user_id IS NULL");
  s.Bind(1, CurrentUserId()).Bind(2, out).Bind(3, documentId);
  if (!s.Run()) return 0;
  if (sqlite3_changes(Db()) != 1)
    return Fail(AAERR_CHECKED_OUT, "Already checked out", "Document " + std::to_string(documentId) + " was checked out meanwhile");
  Stmt at((std::string("INSERT INTO doc_history(document_id, out_at) VALUES(?1, ") + kNowMs +
           ") ON CONFLICT(document_id) DO UPDATE SET out_at = excluded.out_at").c_str());
  at.Bind(1, documentId);
  if (!at.Run()) return 0;
  if (path && !CopyOut(out, path, pathSize))
    return Fail(AAERR_INVALID_ARGUMENT, "Buffer too small", "The local path does not fit the buffer");
  if (!ContentTo(doc, target, out)) return 0;
  RemoveOnRollback(out);
  return txn.Commit() ? 1 : 0;
}

BOOL aaApi_CheckInDocument(LONG projectId, LONG documentId) {
  DocRow doc;
  if (TakeInjectedFailure("aaApi_CheckInDocument") || !FindDoc(projectId, documentId, doc)) return 0;
  if (!doc.outUserId)
    return Fail(AAERR_NOT_CHECKED_OUT, "Not checked out", "Document " + std::to_string(documentId) + " is not checked out");
  if (HeldByOther(doc, "Check-in")) return 0;
  Txn txn;
  if (!txn.ok()) return 0;
  PendingFile file;
  if (!file.Stage(doc.outPath.value_or(""), documentId)) return 0;
  // Only the holder read above checks it in, should the document have changed hands since.
  Stmt s("UPDATE documents SET out_user_id = NULL, out_path = NULL, has_content = 1 "
         "WHERE id = ?1 AND out_user_id = ?2");
  s.Bind(1, documentId).Bind(2, doc.outUserId);
  if (!s.Run()) return 0;
  if (sqlite3_changes(Db()) != 1)
    return Fail(AAERR_ACCESS_DENIED, "Access denied", "Document " + std::to_string(documentId) + " changed hands meanwhile");
  return txn.Commit() ? 1 : 0;
}

BOOL aaApi_FreeDocument(LONG projectId, LONG documentId, LONG userId) {
  if (TakeInjectedFailure("aaApi_FreeDocument")) return 0;
  // The document is read inside the write transaction; a document no one holds, or a refusal,
  // rolls it back with nothing changed.
  std::optional<Txn> txn;
  if (!BeginChecked(txn)) return 0;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (!doc.outUserId) return 1;
  if (HeldByOther(doc, "Free")) return 0;
  if (userId != CurrentUserId())
    return Fail(AAERR_ACCESS_DENIED, "Access denied", "A document can be freed only for the current user");
  if (!BeginWrite(txn)) return 0;
  Stmt s("UPDATE documents SET out_user_id = NULL, out_path = NULL WHERE id = ?1 AND out_user_id = ?2");
  s.Bind(1, documentId).Bind(2, doc.outUserId);
  return s.Run() && txn->Commit() ? 1 : 0;
}

BOOL aaApi_NewDocumentVersion(ULONG /*flags*/, LONG projectId, LONG documentId, LPCWSTR version,
                              LPCWSTR comment, LONG* newDocumentId) {
  if (TakeInjectedFailure("aaApi_NewDocumentVersion")) return 0;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (doc.activeId)
    return Fail(AAERR_INVALID_ARGUMENT, "Older version", "Document " + std::to_string(documentId) + " is an older version");
  if (doc.outUserId)
    return Fail(AAERR_CHECKED_OUT, "Document checked out", "A new version needs the document checked in");
  OptText v = Given(version) ? FromApi(version) : std::nullopt;
  {
    Stmt s("SELECT 1 FROM documents WHERE (id = ?1 OR active_id = ?1) AND coalesce(version, '') = ?2");
    s.Bind(1, documentId).Bind(2, v.value_or(""));
    if (s.Step())
      return Fail(AAERR_DUPLICATE, "Duplicate version",
                  "Document " + std::to_string(documentId) + " already has the version " + v.value_or(""));
  }
  Txn txn;
  if (!txn.ok()) return 0;
  Stmt seq("SELECT coalesce(max(version_seq), 0) + 1 FROM documents WHERE active_id = ?1");
  seq.Bind(1, documentId);
  LONG next = seq.Step() ? static_cast<LONG>(seq.Int(0)) : 1;
  GUID guid = NewGuid();
  static const std::string insert =
      "INSERT INTO documents(project_id, name, file_name, description, version, application_id, "
      "department_id, workflow_id, state_id, guid, item_type, active_id, version_seq, has_content, id) "
      "SELECT project_id, name, file_name, description, version, application_id, department_id, "
      "workflow_id, state_id, ?2, item_type, id, ?3, has_content, (" + std::string(kNextDocumentIdSql) +
      ") FROM documents WHERE id = ?1";
  Stmt ins(insert.c_str());
  ins.Bind(1, documentId).Bind(2, std::string(reinterpret_cast<const char*>(&guid), sizeof guid)).Bind(3, next);
  if (!ins.Run()) return 0;
  LONG older = static_cast<LONG>(sqlite3_last_insert_rowid(Db()));
  PendingFile file;
  if (doc.hasContent && !file.Stage(ContentPath(documentId), older)) return 0;
  LONG env = 0;
  LONG table = TableOfProject(projectId, &env);
  if (table && AttRecordOf(projectId, documentId) &&
      !CreateRecord(table, CopiedValues(doc, table), projectId, older))
    return 0;
  Stmt up("UPDATE documents SET version = ?1 WHERE id = ?2");
  up.Bind(1, v).Bind(2, documentId);
  Stmt h("INSERT INTO version_history(document_id, older_id, user_id, comment) VALUES(?1, ?2, ?3, ?4)");
  h.Bind(1, documentId).Bind(2, older).Bind(3, CurrentUserId()).Bind(4, FromApi(comment));
  if (!up.Run() || !h.Run() || !txn.Commit()) return 0;
  if (newDocumentId) *newDocumentId = older;
  return 1;
}

BOOL aaApi_DeleteDocument(ULONG /*flags*/, LONG projectId, LONG documentId) {
  if (TakeInjectedFailure("aaApi_DeleteDocument")) return 0;
  RunTestHook("aaApi_DeleteDocument:start");
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  if (doc.outUserId)
    return Fail(AAERR_CHECKED_OUT, "Document checked out", "A checked-out document cannot be deleted");
  std::vector<LONG> ids;
  {
    Stmt s("SELECT id FROM documents WHERE id = ?1 OR active_id = ?1");
    s.Bind(1, documentId);
    while (s.Step()) ids.push_back(static_cast<LONG>(s.Int(0)));
  }
  Txn txn;
  if (!txn.ok()) return 0;
  for (LONG id : ids) {
    Stmt l("DELETE FROM links WHERE document_id = ?1");
    l.Bind(1, id);
    if (!l.Run()) return 0;
  }
  Stmt d("DELETE FROM documents WHERE active_id = ?1");
  d.Bind(1, documentId);
  Stmt d2("DELETE FROM documents WHERE id = ?1");
  d2.Bind(1, documentId);
  for (LONG id : ids) RemoveOnCommit(StoragePath(id));
  return d.Run() && d2.Run() && txn.Commit() ? 1 : 0;
}

BOOL aaApi_SetDocumentState(ULONG flags, LONG projectId, LONG documentId, LONG workflowId,
                            LONG stateId, LPCWSTR comment) {
  if (TakeInjectedFailure("aaApi_SetDocumentState")) return 0;
  DocRow doc;
  if (!FindDoc(projectId, documentId, doc)) return 0;
  return ChangeState(doc, workflowId, stateId, flags, FromApi(comment)) ? 1 : 0;
}

BOOL aaApi_ChangeDocumentToNextState(LONG projectId, LONG documentId, ULONG flags) {
  if (TakeInjectedFailure("aaApi_ChangeDocumentToNextState")) return 0;
  return StepState(projectId, documentId, flags, +1);
}

BOOL aaApi_ChangeDocumentToPrevState(LONG projectId, LONG documentId, ULONG flags) {
  if (TakeInjectedFailure("aaApi_ChangeDocumentToPrevState")) return 0;
  return StepState(projectId, documentId, flags, -1);
}

}  // extern "C"
