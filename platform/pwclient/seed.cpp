// The seed reader: a plain text file of users, applications, states, workflows, environments
// with their columns and definitions, folders, documents with their files and attribute values.
// The format is described in platform/pwadmin/README.md. A seed applies in one transaction.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "winapi/winapi.h"

namespace pwc {
namespace {


// Splits at a bar with a blank on both sides, so a bare bar stays part of a value: "a | b|c" gives
// "a" and "b|c". Each field is trimmed and an empty one keeps its place, so the positions the
// handlers index by do not shift. The result holds at least one field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = line.find(" | ", start);
    out.push_back(win::TrimLine(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  return out;
}

// Takes the whole string or nothing: "12x" fails because strtol stops at the x. On failure v keeps
// its old value, which AttrDef's num and IdByNameOrNumber rely on.
bool ParseInt(const std::string& s, LONG& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (*end) return false;
  v = static_cast<LONG>(n);
  return true;
}

// An unknown type name gives 0, which Columns reports as an error.
LONG TypeCode(const std::string& t) {
  static const std::pair<const char*, LONG> kTypes[] = {
      {"text", COLUMN_TYPE_TEXT}, {"integer", COLUMN_TYPE_INTEGER}, {"float", COLUMN_TYPE_FLOAT},
      {"date", COLUMN_TYPE_DATE}, {"bool", COLUMN_TYPE_BOOL}};
  for (auto& [name, code] : kTypes)
    if (SameName(t, name)) return code;
  return 0;
}

// A bool column is stored as INTEGER; dates share the default with text and are stored as TEXT.
const char* SqlType(LONG code) {
  switch (code) {
    case COLUMN_TYPE_INTEGER: case COLUMN_TYPE_BOOL: return "INTEGER";
    case COLUMN_TYPE_FLOAT: return "REAL";
    default: return "TEXT";
  }
}

// State that lives across the lines of one seed. A handler that fails sets error and returns
// false, and ApplySeed stops there. The doc fields are 0 until the first "document" line;
// attribute values pile up in docValues and FlushDoc writes them together.
struct Reader {
  std::string baseDir;
  int lineNo = 0;
  std::string error;
  // The document the following "attr" and "version" lines belong to.
  LONG docProject = 0, docId = 0, docTable = 0, docRecord = 0;
  // Keyed by column id as ColumnId gives it, so a second "attr" line for the same column replaces
  // the first.
  std::map<LONG, OptText> docValues;

  // Returns false so that a handler can report and leave in one statement, also at the end of an
  // || chain.
  bool Err(const std::string& msg) {
    error = "line " + std::to_string(lineNo) + ": " + msg;
    return false;
  }
  // The last error of the library, as this line's error.
  bool LibErr(const std::string& what) {
    return Err(what + ": " + ToUtf8(aaApi_GetLastErrorDetail()));
  }

  // "key=value" fields from position `from` on.
  bool Options(const std::vector<std::string>& f, size_t from, std::map<std::string, std::string>& opts) {
    for (size_t i = from; i < f.size(); ++i) {
      // The first "=" splits the field, so a value may hold more of them: "source=a=b" gives the
      // key "source" and the value "a=b". A field that starts with "=" has no key and is refused.
      size_t eq = f[i].find('=');
      if (eq == std::string::npos || eq == 0) return Err("expected key=value, found '" + f[i] + "'");
      // Keys are stored in lower case, so handlers look them up that way; when a key is repeated,
      // the last value wins.
      opts[win::Lower(f[i].substr(0, eq))] = f[i].substr(eq + 1);
    }
    return true;
  }

  // A text that is a number is returned as the id without a look in the table. Otherwise the row
  // with that name and the lowest id is taken, and 0 means there is none. The table name goes into
  // the SQL as it is, so callers pass fixed names; the text from the seed is bound.
  LONG IdByNameOrNumber(const char* table, const std::string& text) {
    LONG id = 0;
    if (ParseInt(text, id)) return id;
    std::string sql = std::string("SELECT id FROM ") + table + " WHERE name = ?1 ORDER BY id";
    Stmt s(sql.c_str());
    s.Bind(1, text);
    return s.Step() ? static_cast<LONG>(s.Int(0)) : 0;
  }

  // Sets *envId even when the environment has no table. The result is the environment's table with
  // the lowest id, or 0.
  LONG EnvTable(const std::string& env, LONG* envId) {
    *envId = IdByNameOrNumber("environments", env);
    Stmt s("SELECT id FROM env_tables WHERE env_id = ?1 ORDER BY id LIMIT 1");
    s.Bind(1, *envId);
    return s.Step() ? static_cast<LONG>(s.Int(0)) : 0;
  }

  // A column's id is its position plus 1, which leaves 0 free for "no such column". A_ATTRNO at
  // position 0 has id 1, and the column at position 1 has id 2.
  LONG ColumnId(LONG table, const std::string& name) {
    Stmt s("SELECT position FROM env_columns WHERE table_id = ?1 AND name = ?2");
    s.Bind(1, table).Bind(2, name);
    return s.Step() ? static_cast<LONG>(s.Int(0)) + 1 : 0;
  }

  // Must run before docTable and docRecord move on to another document, or the collected values
  // would go to the wrong record. After a successful call the map is empty, so calling it again
  // does nothing.
  bool FlushDoc() {
    if (docRecord && !docValues.empty() && !WriteRecord(docTable, docRecord, docValues))
      return LibErr("cannot write the attribute values");
    docValues.clear();
    return true;
  }

  // "INSERT ..." of a seed line; the library's error when it fails.
  bool Add(Stmt& s, const std::string& what) { return s.Run() || LibErr("cannot add " + what); }

  // ---- one handler per keyword: `f` holds the keyword and at least the fields it needs ---------

  bool User(const std::vector<std::string>& f) {
    Stmt s("INSERT INTO users(name, description) VALUES(?1, ?2)");
    // The description is optional: without a third field an empty optional is bound rather than an
    // empty string.
    s.Bind(1, f[1]).Bind(2, f.size() > 2 ? OptText(f[2]) : std::nullopt);
    return Add(s, f[0]);
  }

  // "application" and "state": an id and a name.
  bool IdAndName(const std::vector<std::string>& f, const char* sql) {
    LONG id;
    if (!ParseInt(f[1], id)) return Err("the id '" + f[1] + "' is not a number");
    Stmt s(sql);
    s.Bind(1, id).Bind(2, f[2]);
    return Add(s, f[0]);
  }
  bool Application(const std::vector<std::string>& f) {
    return IdAndName(f, "INSERT INTO applications(id, name) VALUES(?1, ?2)");
  }
  bool State(const std::vector<std::string>& f) { return IdAndName(f, "INSERT INTO states(id, name) VALUES(?1, ?2)"); }

  bool Workflow(const std::vector<std::string>& f) {
    LONG id;
    if (!ParseInt(f[1], id)) return Err("the id '" + f[1] + "' is not a number");
    Stmt s("INSERT INTO workflows(id, name) VALUES(?1, ?2)");
    s.Bind(1, id).Bind(2, f[2]);
    if (!Add(s, f[0])) return false;
    // The states are a comma list in workflow order: "1,2,Done" gives seq 1, 2 and 3. Commas
    // become blanks for the stream to split at, so a state whose name holds a blank has to be
    // given by its id.
    std::string states = f[3];
    std::replace(states.begin(), states.end(), ',', ' ');
    std::istringstream in(states);
    std::string tok;
    for (LONG seq = 1; in >> tok; ++seq) {
      LONG state = IdByNameOrNumber("states", tok);
      Stmt w("INSERT INTO workflow_states(workflow_id, state_id, seq) VALUES(?1, ?2, ?3)");
      w.Bind(1, id).Bind(2, state).Bind(3, seq);
      // Checked before Add runs the statement, so no row is written with state 0.
      if (!state) return Err("unknown state '" + tok + "'");
      if (!Add(w, f[0])) return false;
    }
    return true;
  }

  // An environment is kept in two forms that must agree: rows that describe the table and its
  // columns, and the SQL table itself. Columns later extends both.
  bool Environment(const std::vector<std::string>& f) {
    LONG id, table;
    if (!ParseInt(f[1], id) || !ParseInt(f[3], table)) return Err("environment and table ids must be numbers");
    // The name becomes part of the CREATE TABLE text, where a bound parameter cannot stand, so its
    // characters are restricted. The loop variable is unsigned because isalnum is undefined for
    // negative values other than EOF.
    for (unsigned char c : f[4])
      if (!std::isalnum(c) && c != '_') return Err("the table name '" + f[4] + "' must be letters, digits and '_'");
    Stmt e("INSERT INTO environments(id, name) VALUES(?1, ?2)");
    e.Bind(1, id).Bind(2, f[2]);
    Stmt t("INSERT INTO env_tables(id, env_id, name, id_column) VALUES(?1, ?2, ?3, 1)");
    t.Bind(1, table).Bind(2, id).Bind(3, f[4]);
    // The key column takes position 0, so its column id is 1, the value written as id_column
    // above.
    Stmt c("INSERT INTO env_columns(table_id, position, name, type) VALUES(?1, 0, 'A_ATTRNO', ?2)");
    c.Bind(1, table).Bind(2, COLUMN_TYPE_INTEGER);
    // The chain stops at the first failure, so the error reported belongs to the step that failed.
    return Add(e, f[0]) && Add(t, f[0]) && Add(c, f[0]) &&
           (Exec("CREATE TABLE " + QuoteId(f[4]) + "(A_ATTRNO INTEGER PRIMARY KEY)") ||
            LibErr("cannot create the table " + f[4]));
  }

  bool Columns(const std::vector<std::string>& f) {
    // The declarators are initialised from left to right, so env exists before EnvTable fills it.
    LONG env = 0, table = EnvTable(f[1], &env), type = TypeCode(f[2]);
    if (!table) return Err("unknown environment '" + f[1] + "'");
    if (!type) return Err("unknown column type '" + f[2] + "'");
    TableInfo t;
    if (!LoadTable(table, t)) return LibErr("cannot read the table");
    std::istringstream in(f[3]);
    std::string name;
    // New columns go after those the table has, so several "columns" lines add up. With A_ATTRNO
    // alone the size is 1, and the first new column gets position 1 and id 2.
    LONG position = static_cast<LONG>(t.columns.size());
    while (std::getline(in, name, ',')) {
      name = win::TrimLine(name);
      // Empty names are passed over and use up no position: "A,,B" adds A and B next to each
      // other.
      if (name.empty()) continue;
      for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_') return Err("the column name '" + name + "' must be letters, digits and '_'");
      Stmt c("INSERT INTO env_columns(table_id, position, name, type) VALUES(?1, ?2, ?3, ?4)");
      c.Bind(1, table).Bind(2, position++).Bind(3, name).Bind(4, type);
      // The describing row and the column of the SQL table are added as a pair; if either fails
      // the line fails.
      if (!Add(c, f[0]) || !(Exec("ALTER TABLE " + QuoteId(t.name) + " ADD COLUMN " + QuoteId(name) + " " +
                                 SqlType(type)) || LibErr("cannot add the column " + name)))
        return false;
    }
    return true;
  }

  // "attrdef" and "code": the environment, its table and the column they describe.
  bool DefinedColumn(const std::vector<std::string>& f, LONG& env, LONG& table, LONG& column) {
    // EnvTable fills env as well, so the caller gets all three ids from one call. Without a table
    // the column is not looked up, and both cases end in the same message.
    table = EnvTable(f[1], &env);
    column = table ? ColumnId(table, f[2]) : 0;
    return column || Err("unknown column '" + f[2] + "' of environment '" + f[1] + "'");
  }

  bool Code(const std::vector<std::string>& f) {
    LONG env = 0, table = 0, column = 0;
    if (!DefinedColumn(f, env, table, column)) return false;
    Stmt s("INSERT INTO code_defs(env_id, table_id, column_id, code, value) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, env).Bind(2, table).Bind(3, column).Bind(4, f[3]).Bind(5, f[4]);
    return Add(s, f[0]);
  }

  bool AttrDef(const std::vector<std::string>& f) {
    LONG env = 0, table = 0, column = 0;
    if (!DefinedColumn(f, env, table, column)) return false;
    std::map<std::string, std::string> o;
    // Options start at index 3, after the keyword, the environment and the column.
    if (!Options(f, 3, o)) return false;
    // Gives the default both when the key is missing and when its value is not a number.
    auto num = [&](const char* key, LONG def) {
      LONG v = def;
      return o.count(key) && ParseInt(o[key], v) ? v : def;
    };
    // A missing key gives an empty optional, while "default=" gives an empty text.
    auto text = [&](const char* key) { return o.count(key) ? OptText(o[key]) : std::nullopt; };
    Stmt s("INSERT INTO attr_defs(env_id, table_id, column_id, field_type, flags, changeable, "
           "length, default_text, source_text) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.Bind(1, env).Bind(2, table).Bind(3, column).Bind(4, num("fieldtype", 0)).Bind(5, num("flags", 0));
    s.Bind(6, num("changeable", 1)).Bind(7, num("length", 255)).Bind(8, text("default")).Bind(9, text("source"));
    if (!Add(s, f[0])) return false;
    // The label has a table of its own, and a row is added there only when the line gives one.
    if (o.count("label")) {
      Stmt g("INSERT INTO gui_defs(env_id, table_id, column_id, interface_id, label) VALUES(?1, ?2, ?3, 1, ?4)");
      g.Bind(1, env).Bind(2, table).Bind(3, column).Bind(4, o["label"]);
      return Add(g, f[0]);
    }
    return true;
  }

  // Creates whatever levels of the path are missing. Description, environment and workflow apply
  // to the last level; levels created on the way there get none. If the last level exists already,
  // its environment and workflow can change but its description stays.
  bool Folder(const std::vector<std::string>& f) {
    std::map<std::string, std::string> o;
    if (!Options(f, 2, o)) return false;
    LONG env = o.count("env") ? IdByNameOrNumber("environments", o["env"]) : 0;
    LONG wf = o.count("workflow") ? IdByNameOrNumber("workflows", o["workflow"]) : 0;
    if (o.count("env") && !env) return Err("unknown environment '" + o["env"] + "'");
    if (o.count("workflow") && !wf) return Err("unknown workflow '" + o["workflow"] + "'");
    std::string path;
    LONG parent = 0;
    std::string level;
    std::vector<std::string> levels;
    // The added separator lets the loop close the last level like the others. Empty levels are
    // dropped, so "A//B/" gives A and B.
    for (char c : f[1] + "\\") {
      if (c == '\\' || c == '/') {
        if (!level.empty()) levels.push_back(level);
        level.clear();
      } else {
        level += c;
      }
    }
    if (levels.empty()) return Err("empty folder path");
    for (size_t i = 0; i < levels.size(); ++i) {
      // The path grows by one level each round, "A" and then "A\B", and each level's id becomes
      // the parent of the next; parent 0 is the top.
      path += (i ? "\\" : "") + levels[i];
      LONG id = ProjectIdByPath(path);
      bool last = i + 1 == levels.size();
      if (!id) {
        id = CreateProjectInternal(parent, levels[i], last && o.count("description") ? OptText(o["description"]) : std::nullopt,
                                   last ? env : 0, last ? wf : 0, 0);
        if (!id) return LibErr("cannot create the folder " + path);
      } else if (last && (env || wf)) {
        // A null leaves the stored value as it is through coalesce, so a line that gives just
        // "env" keeps the folder's workflow.
        Stmt s("UPDATE projects SET env_id = coalesce(?1, env_id), workflow_id = coalesce(?2, workflow_id) WHERE id = ?3");
        if (env) s.Bind(1, env); else s.BindNull(1);
        if (wf) s.Bind(2, wf); else s.BindNull(2);
        s.Bind(3, id);
        if (!Add(s, f[0])) return false;
      }
      parent = id;
    }
    return true;
  }

  bool Document(const std::vector<std::string>& f) {
    std::map<std::string, std::string> o;
    // The previous document's values are written here, while docTable and docRecord still belong
    // to it.
    if (!Options(f, 3, o) || !FlushDoc()) return false;
    NewDoc nd;
    nd.projectId = ProjectIdByPath(f[1]);
    if (!nd.projectId) return Err("unknown folder '" + f[1] + "'");
    nd.name = f[2];
    nd.fileName = o.count("file") ? OptText(o["file"]) : std::nullopt;
    nd.description = o.count("description") ? OptText(o["description"]) : std::nullopt;
    nd.version = o.count("version") ? OptText(o["version"]) : std::nullopt;
    // The id is assigned inside the condition; 0 means the name was not found.
    if (o.count("app") && !(nd.applicationId = IdByNameOrNumber("applications", o["app"])))
      return Err("unknown application '" + o["app"] + "'");
    if (o.count("state") && !(nd.stateId = IdByNameOrNumber("states", o["state"])))
      return Err("unknown state '" + o["state"] + "'");
    if (o.count("content")) {
      nd.content = o["content"];
      nd.contentGiven = true;
    }
    // When a line has both "content" and "bundled", the bundled file wins because it is set last.
    if (o.count("bundled")) {
      auto file = DemoFiles().find(o["bundled"]);
      if (file == DemoFiles().end()) return Err("no demo file '" + o["bundled"] + "' is built into the client library");
      nd.content = file->second;
      nd.contentGiven = true;
    }
    // A source path that does not start with "/" is taken relative to baseDir.
    if (o.count("source"))
      nd.sourceFile = o["source"].size() && o["source"][0] == '/' ? o["source"] : baseDir + "/" + o["source"];
    // The document is created without attribute values, as its "attr" lines come later. nd holds a
    // pointer to this map, so it has to outlive the create call.
    std::map<LONG, OptText> none;
    nd.values = &none;
    if (!CreateDocumentInternal(nd, docId, docRecord, nullptr)) return LibErr("cannot create the document " + f[2]);
    docProject = nd.projectId;
    LONG env = 0;
    docTable = TableOfProject(docProject, &env);
    if (o.count("holder")) {
      LONG user = UserIdByName(o["holder"]);
      if (!user) return Err("unknown user '" + o["holder"] + "'");
      // Marks the document as checked out by the holder. The last part of the path is the file
      // name or, without one, the document's name.
      Stmt s("UPDATE documents SET out_user_id = ?1, out_path = ?2 WHERE id = ?3");
      s.Bind(1, user).Bind(2, "/nonexistent/" + o["holder"] + "/" + nd.fileName.value_or(f[2])).Bind(3, docId);
      if (!Add(s, f[0])) return false;
    }
    return true;
  }

  bool Attr(const std::vector<std::string>& f) {
    // docRecord is 0 before the first document, and then there is no record to write to.
    if (!docRecord) return Err("'attr' needs a document with an attribute record before it");
    LONG column = ColumnId(docTable, f[1]);
    // Column 1 is A_ATTRNO, the key of the record, so a seed may not set it.
    if (!column || column == 1) return Err("unknown column '" + f[1] + "'");
    docValues[column] = f[2].empty() ? std::nullopt : OptText(f[2]);
    return true;
  }

  bool Version(const std::vector<std::string>& f) {
    // The values collected so far belong to the document as it was before the version, so they are
    // written first.
    if (!FlushDoc()) return false;
    if (!docId) return Err("'version' needs a document before it");
    // The wide strings are kept in variables because the call below takes pointers into them.
    std::wstring v = ToWide(f[1]), c = ToWide(f.size() > 2 ? f[2] : "");
    LONG older = 0;
    return aaApi_NewDocumentVersion(0, docProject, docId, v.c_str(), c.c_str(), &older) || LibErr("cannot make the version");
  }

  // The keywords: how many fields each needs after it, and its handler.
  struct Keyword {
    const char* name;
    // Counts the fields after the keyword that must be there; a handler checks for further ones
    // itself or takes them as options.
    size_t fields;
    bool (Reader::*handler)(const std::vector<std::string>&);
  };
  static constexpr Keyword kKeywords[] = {
      {"user", 1, &Reader::User},           {"application", 2, &Reader::Application},
      {"state", 2, &Reader::State},         {"workflow", 3, &Reader::Workflow},
      {"environment", 4, &Reader::Environment}, {"columns", 3, &Reader::Columns},
      {"attrdef", 2, &Reader::AttrDef},     {"code", 4, &Reader::Code},
      {"folder", 1, &Reader::Folder},       {"document", 2, &Reader::Document},
      {"attr", 2, &Reader::Attr},           {"version", 1, &Reader::Version},
  };

  // Blank lines and lines that start with "#" succeed without doing anything.
  bool Line(const std::string& raw) {
    std::string line = win::TrimLine(raw);
    if (line.empty() || line[0] == '#') return true;
    std::vector<std::string> f = Fields(line);
    for (const Keyword& k : kKeywords) {
      if (f[0] != k.name) continue;
      // f also holds the keyword, so "document" with 2 fields needs a size of at least 3. This
      // check is what lets handlers index up to f[k.fields] without looking at the size.
      if (f.size() <= k.fields) return Err("'" + f[0] + "' needs " + std::to_string(k.fields) + " fields");
      return (this->*k.handler)(f);
    }
    return Err("unknown entry '" + f[0] + "'");
  }
};

}  // namespace

bool ApplySeed(const std::string& seedText, const std::string& baseDir, std::string* error) {
  std::string dummy;
  // Lets the rest write to *error without testing for null.
  if (!error) error = &dummy;
  if (!IsOpen()) {
    *error = "no datasource is open";
    return false;
  }
  Reader r;
  r.baseDir = baseDir.empty() ? "." : baseDir;
  // Every return before Commit leaves the transaction uncommitted, so the lines applied before a
  // failing one are not kept.
  Txn txn;
  if (!txn.ok()) {
    *error = ToUtf8(aaApi_GetLastErrorDetail());
    return false;
  }
  std::istringstream in(seedText);
  std::string line;
  while (std::getline(in, line)) {
    // Counts blank and comment lines too, so the number in an error matches the text, starting at
    // 1.
    ++r.lineNo;
    if (!r.Line(line)) {
      *error = r.error;
      return false;
    }
  }
  // No later line flushes the last document, so it is done here, before the commit. An empty
  // r.error then means that the commit itself failed.
  if (!r.FlushDoc() || !txn.Commit()) {
    *error = r.error.empty() ? ToUtf8(aaApi_GetLastErrorDetail()) : r.error;
    return false;
  }
  return true;
}

}  // namespace pwc
