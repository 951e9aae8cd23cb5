// pwadmin: creates, seeds and inspects a datasource from the command line.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "release.h"

namespace {

const char* kUsage =
    "usage: pwadmin [--datasource DIR] [--user NAME] COMMAND [ARG] [--any-holder]\n"
    "\n"
    "commands:\n"
    "  create          create an empty datasource in DIR\n"
    "  seed FILE       add what a seed file describes (the datasource is created when missing)\n"
    "  ls [PATH]       list the sub-folders and documents of a folder (the top level without PATH)\n"
    "  show DOC        show a document: FOLDER\\NAME, or its id\n"
    "  free DOC        end the user's check-out of DOC; the working file stays as it is and its\n"
    "                  changes are not taken in\n"
    "  checkin DOC     check DOC in from the user's working file\n"
    "                  (free and checkin act on another user's check-out only with --any-holder)\n"
    "\n"
    "The datasource is DIR, else $CORVANE_DATASOURCE, else $CORVANE_PREFIX/datasource\n"
    "(default prefix $HOME/.corvane), which is made from the demo seed on first use.\n";

int Error(const std::string& message) {
  std::fprintf(stderr, "pwadmin: %s\n", message.c_str());
  return 1;
}

std::string U8(LPCWSTR w) { return w ? pwc::ToUtf8(w) : std::string(); }

// Prints sub-folders, then documents. Project 0 stands for the top level, which an empty path or a
// lone separator selects and which lists folders only.
int List(const std::string& path) {
  LONG project = 0;
  if (!path.empty() && path != "\\" && path != "/") {
    std::wstring w = pwc::ToWide(path);
    project = aaApi_GetProjectIdByNamePath(w.c_str());
    if (project <= 0) return Error("no folder " + path);
  }
  LONG n = project ? aaApi_SelectChildProjects(project) : aaApi_SelectTopLevelProjects();
  for (LONG i = 0; i < n; ++i)
    std::printf("folder   %6d  %s\\\n", aaApi_GetProjectId(i), U8(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, i)).c_str());
  if (!project) return 0;
  n = aaApi_SelectDocumentsByProjectId(project);
  for (LONG i = 0; i < n; ++i) {
    std::printf("document %6d  %s", aaApi_GetDocumentId(i), U8(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i)).c_str());
    std::string file = U8(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, i));
    if (!file.empty()) std::printf("  [%s]", file.c_str());
    if (aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, i)) std::printf("  (checked out)");
    std::printf("\n");
  }
  return 0;
}

// The document DOC names: an id, or a folder path and a name separated by the last '\'
// (document names hold '/' before their revision; without a '\' the last '/' separates).
bool FindDocument(const std::string& doc, LONG& project, LONG& id) {
  // Only a text that strtol reads to its end counts as an id: "12" does, "12a" goes on as a path.
  // An empty text would also leave end at the terminator, hence the separate test.
  char* end = nullptr;
  long n = std::strtol(doc.c_str(), &end, 10);
  if (!doc.empty() && !*end) {
    sqlite3_stmt* s = nullptr;
    // The client calls want the folder with the id, and the id alone does not tell it.
    sqlite3_prepare_v2(pwc::Db(), "SELECT project_id FROM documents WHERE id = ?1", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, n);
    bool found = sqlite3_step(s) == SQLITE_ROW;
    project = found ? sqlite3_column_int(s, 0) : 0;
    sqlite3_finalize(s);
    id = static_cast<LONG>(n);
    return found;
  }
  // Plans\A-1/B splits into folder Plans and name A-1/B; Plans/A-1, without a backslash, into
  // Plans and A-1.
  size_t cut = doc.find_last_of('\\');
  if (cut == std::string::npos) cut = doc.find_last_of('/');
  if (cut == std::string::npos) return false;
  std::wstring folder = pwc::ToWide(doc.substr(0, cut)), name = pwc::ToWide(doc.substr(cut + 1));
  project = aaApi_GetProjectIdByNamePath(folder.c_str());
  // The null file name matches anything. Of several documents with this name, the first selected
  // is taken below.
  if (project <= 0 || aaApi_SelectDocumentsByNameProp(project, nullptr, name.c_str(), nullptr, nullptr) < 1)
    return false;
  id = aaApi_GetDocumentId(0);
  return true;
}

// Copies the text, as SQLite's pointer lasts at most until the statement is stepped or finalized.
std::string Column(sqlite3_stmt* s, int c) {
  const unsigned char* t = sqlite3_column_text(s, c);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Property calls with index 0 read the document selection that aaApi_SelectDocument fills here, so
// it must hold this one document until the last of them has run.
int Show(const std::string& doc) {
  LONG project = 0, id = 0;
  if (!FindDocument(doc, project, id) || aaApi_SelectDocument(project, id) != 1)
    return Error("no document " + doc);
  wchar_t path[1024];
  aaApi_GetProjectNamePath(project, 0, L'\\', path, 1024);
  std::printf("document:     %d\nfolder:       %s (%d)\n", id, U8(path).c_str(), project);
  // Each U8 temporary lives until the whole printf statement ends, so the pointers passed stay
  // valid although the library may reuse its own text at the next property call.
  std::printf("name:         %s\nfile name:    %s\ndescription:  %s\nversion:      %s\n",
              U8(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0)).c_str(),
              U8(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0)).c_str(),
              U8(aaApi_GetDocumentStringProperty(DOC_PROP_DESC, 0)).c_str(),
              U8(aaApi_GetDocumentStringProperty(DOC_PROP_VERSION, 0)).c_str());
  const GUID* g = aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0);
  if (g)
    std::printf("guid:         %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X\n", g->Data1, g->Data2,
                g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4],
                g->Data4[5], g->Data4[6], g->Data4[7]);
  LONG app = aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, 0);
  LONG wf = aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0);
  LONG state = aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, 0);
  LONG holder = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
  LONG active = aaApi_GetDocumentNumericProperty(DOC_PROP_ORIGINALNO, 0);
  std::string outPath = U8(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0));
  // The name is looked up only for a nonzero id; a zero or unknown id prints a blank name beside
  // the number.
  std::string appName = app && aaApi_SelectApplication(app) == 1 ? U8(aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0)) : "";
  std::printf("application:  %s (%d)\n", appName.c_str(), app);
  std::string wfName = wf && aaApi_SelectWorkflow(wf) == 1 ? U8(aaApi_GetWorkflowStringProperty(WORKFLOW_PROP_NAME, 0)) : "";
  std::string stateName = state && aaApi_SelectState(state) == 1 ? U8(aaApi_GetStateStringProperty(STATE_PROP_NAME, 0)) : "";
  std::printf("workflow:     %s (%d)\nstate:        %s (%d)\n", wfName.c_str(), wf, stateName.c_str(), state);
  if (holder) {
    sqlite3_stmt* s = nullptr;
    // The document gives only the holder's user id; a user without a row here shows as "?".
    sqlite3_prepare_v2(pwc::Db(), "SELECT name FROM users WHERE id = ?1", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, holder);
    std::string who = sqlite3_step(s) == SQLITE_ROW ? Column(s, 0) : "?";
    sqlite3_finalize(s);
    std::printf("checked out:  by %s to %s\n", who.c_str(), outPath.c_str());
  } else {
    std::printf("checked out:  no\n");
  }
  if (active != id) std::printf("older version of document %d\n", active);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(pwc::Db(),
                     "SELECT id, coalesce(version, ''), version_seq FROM documents WHERE active_id = ?1 ORDER BY version_seq",
                     -1, &s, nullptr);
  sqlite3_bind_int(s, 1, id);
  // Holds the heading back until a first row arrives, so a document without older versions prints
  // none.
  bool any = false;
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (!any) std::printf("older versions:\n");
    any = true;
    std::printf("  %-8s document %s\n", Column(s, 1).c_str(), Column(s, 0).c_str());
  }
  sqlite3_finalize(s);
  LONG env = 0, table = 0, idColumn = 0;
  // Only 1 is success; with any other result the section is left out, as table and idColumn then
  // hold nothing to select by.
  if (aaApi_GetEnvTableInfoByProject(project, &env, &table, &idColumn) == 1) {
    LONG columns = 0;
    LONG rows = aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, project, id, nullptr, &columns, nullptr, 0);
    for (LONG r = 0; r < rows; ++r) {
      // Column ids count from 1 and the value calls from 0: key column id 1 is read as column 0.
      std::printf("attributes (record %d):\n", aaApi_GetLinkDataNumericColumnValue(r, idColumn - 1));
      for (LONG c = 0; c < columns; ++c) {
        LPCWSTR v = aaApi_GetLinkDataColumnValue(r, c);
        if (v) std::printf("  %-28s %s\n", U8(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c)).c_str(), U8(v).c_str());
      }
    }
    if (rows < 1) std::printf("attributes:   none\n");
  }
  return 0;
}

}  // namespace

// Parses options, checks the command and its argument count, then opens the datasource and runs
// the command. Exit status is 2 without a command, 1 for an error and 0 otherwise.
int main(int argc, char** argv) {
  std::string datasource, user;
  std::vector<std::string> args;
  bool anyHolder = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--any-holder") {
      anyHolder = true;
      continue;
    }
    // Checked ahead of the argv[++i] reads below. The value itself is taken as it stands, even
    // when it begins with "--".
    if ((a == "--datasource" || a == "--user") && i + 1 >= argc) return Error(a + " needs a value");
    if (a == "--datasource") datasource = argv[++i];
    else if (a == "--user") user = argv[++i];
    else if (a.rfind("--", 0) == 0) return Error("unknown option " + a + " (see --help)");
    else args.push_back(a);
  }
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& cmd = args[0];
  // The count includes the command. ls may have one or two, so it always passes the first test
  // below and is bounded by the limit of two: "ls A B" counts three and is refused.
  size_t want = cmd == "create" ? 1 : cmd == "ls" ? args.size() : 2;
  if (cmd != "create" && cmd != "seed" && cmd != "ls" && cmd != "show" && cmd != "free" && cmd != "checkin")
    return Error("unknown command " + cmd + " (see --help)");
  if (args.size() != want || args.size() > 2)
    return Error("wrong number of arguments for " + cmd + " (see --help)");
  std::string error;
  if (cmd == "create" || cmd == "seed") {
    std::string folder = datasource.empty() ? pwc::DefaultDatasourceFolder() : datasource;
    // Being able to open the folder is the proof that a datasource is there. Failure is the wanted
    // case, so no error text is asked for.
    if (cmd == "create" && pwc::OpenDatasource(folder, false, nullptr))
      return Error("a datasource exists already in " + folder);
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both facts are recorded before OpenDatasource can create anything, as undo later decides by
    // them what it may delete. A folder argument that is itself a file counts as existing.
    bool folderExisted = fs::exists(folder, ec);
    bool existed = fs::is_regular_file(folder, ec) || fs::exists(fs::path(folder) / pwc::kDatabaseFile, ec);
    // A seed that fails on a datasource it made leaves no datasource behind (nor the folder).
    auto undo = [&] {
      if (existed) return;
      // Closed first, so the database is no longer open while its files are deleted.
      pwc::CloseDatasource();
      for (const char* name : {pwc::kDatabaseFile, pwc::kStorageFolder, pwc::kStagingFolder})
        fs::remove_all(fs::path(folder) / name, ec);
      // SQLite keeps these side files next to the database, under its name plus a suffix.
      for (const char* suffix : {"-wal", "-shm", "-journal"})
        fs::remove(fs::path(folder) / (std::string(pwc::kDatabaseFile) + suffix), ec);
      // fs::remove deletes a directory only when it is empty, so a folder holding other files
      // stays.
      if (!folderExisted) fs::remove(folder, ec);
    };
    if (!pwc::OpenDatasource(folder, true, &error)) return Error(error);
    if (cmd == "create") {
      std::printf("created datasource %s\n", pwc::DatasourceFolder().c_str());
      return 0;
    }
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
      undo();
      return Error("cannot read the seed file " + args[1]);
    }
    std::stringstream text;
    text << in.rdbuf();
    // Handed to ApplySeed as the seed's own folder: seeds/demo.txt gives seeds, demo.txt gives the
    // current directory.
    std::string dir = args[1].find('/') == std::string::npos ? "." : args[1].substr(0, args[1].rfind('/'));
    if (!pwc::ApplySeed(text.str(), dir, &error)) {
      undo();
      return Error(args[1] + ": " + error);
    }
    std::printf("seeded %s from %s\n", pwc::DatasourceFolder().c_str(), args[1].c_str());
    return 0;
  }
  // create and seed have returned by now; the other commands need an open datasource, and --user
  // takes effect only from here on.
  if (!pwc::OpenOrCreateDefault(datasource, &error)) return Error(error);
  // The user must be set before Release runs, which compares the holder with the current user.
  if (!user.empty() && !pwc::SetCurrentUser(user, false, &error)) return Error(error);
  if (cmd == "free" || cmd == "checkin") {
    LONG project = 0, id = 0;
    if (!FindDocument(args[1], project, id)) return Error("no document " + args[1]);
    std::string said;
    bool done = pwrelease::Release(project, id, cmd == "free" ? pwrelease::Action::Free : pwrelease::Action::CheckIn,
                                   anyHolder, said);
    if (!done) return Error(said);
    std::printf("%s\n", said.c_str());
    return 0;
  }
  return cmd == "ls" ? List(args.size() > 1 ? args[1] : "") : Show(args[1]);
}
