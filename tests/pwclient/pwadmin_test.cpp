// pwadmin: a seed written by the tool read back call by call, its errors, and the embedded
// default made from the demo seed.
#include <stdio.h>
#include <sys/wait.h>

#include <set>
#include <utility>
#include <vector>

#include "common/host_run.h"
#include "fixture.h"
#include "winapi/winapi.h"

namespace {

struct ToolRun {
  // The exit status when the tool ended by itself, and -1 when it could not be run or was ended by
  // a signal.
  int code;
  std::string out;
};

// Runs pwadmin with the given arguments (quoted), both output streams captured; on a datasource
// (its folder) when one is given.
ToolRun RunPwadmin(const std::string& args, const std::string& datasource = "") {
  // An empty datasource leaves the choice of folder to the tool, which then works on its default.
  // The redirection goes last so that it applies to the built command, and error text lands in the
  // same string as normal output.
  const std::string cmd =
      (datasource.empty() ? corvane_test::AdminCommand(args) : corvane_test::AdminOn(datasource, args)) + " 2>&1";
  ToolRun r{-1, {}};
  const int status = corvane_test::RunShell(cmd, &r.out);   // bounded: common/bounded_wait.h
  // WEXITSTATUS has a meaning only after WIFEXITED says the process ended by itself, so the other
  // outcomes become -1. That value matches neither 0 nor 1, but it does pass a plain "not 0"
  // check.
  r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Tests here work from two sides: the tool runs as a separate process, and the test opens the same
// datasource through the library. SetUp opens no datasource; a test that needs one in this process
// opens it itself.
class PwadminTool : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = std::make_unique<corvane_test::ScopedPrefix>("pwadmin_test");
    root_ = prefix_->root();
  }
  void TearDown() override {
    // Closed before the prefix goes, because the datasources opened by these tests lie under it.
    // Doing it here also covers a test that a failed ASSERT ended early with its datasource still
    // open.
    pwc::CloseDatasource();
    prefix_.reset();
  }
  // Held by pointer so that its life runs from SetUp to TearDown instead of that of the fixture
  // object. root_ is a copy of its path.
  std::unique_ptr<corvane_test::ScopedPrefix> prefix_;
  std::string root_;
};

TEST_F(PwadminTool, ASeedReadsBackCallByCall) {
  // The seed names this file without a folder (source=drawing.dgn), so it is written next to the
  // seed. Its text is what the copied-out document has to hold further down.
  WriteAll(root_ + "/drawing.dgn", "design file bytes");
  // The attr and version lines name no document: they belong to the document line above them. The
  // checks below expect its file name, description and attributes to be kept, and its version to
  // read B after the last line.
  WriteAll(root_ + "/s.seed", std::string(kTestSeed) + R"(
document | Projects\Other | SRC-1/A | file=SRC-1_A.dgn | source=drawing.dgn | description=From a file | version=A
attr | REVISION_NO | A
attr | SHEETS | 3
version | B | second
)");
  std::string ds = root_ + "/ds";
  ToolRun r = RunPwadmin("seed '" + root_ + "/s.seed'", ds);
  ASSERT_EQ(0, r.code) << r.out;

  std::string error;
  // The second argument is false, so the open fails instead of creating a datasource when the tool
  // left none.
  ASSERT_TRUE(pwc::OpenDatasource(ds, false, &error)) << error;
  // The user has to be "other" because the seed's locked document is held by that user, and it is
  // freed under the current user's id below.
  ASSERT_TRUE(pwc::SetCurrentUser("other", false, &error)) << error;
  ASSERT_EQ(1, aaApi_SelectApplication(9));
  EXPECT_EQ("Acrobat PDF", U(aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0)));
  ASSERT_EQ(4, aaApi_SelectStatesByWorkflow(1));
  // Rows of a selection count from 0, so row 3 is the last of the four states.
  EXPECT_EQ("8.Previous Revision", U(aaApi_GetStateStringProperty(STATE_PROP_NAME, 3)));
  LONG folder = aaApi_GetProjectIdByNamePath(L"Projects\\Other");
  // A select call fills the rows that the property calls after it read, so the order matters: the
  // next document selection replaces this one. The count of 1 also shows that the older version A
  // does not come back as a second row.
  ASSERT_EQ(1, aaApi_SelectDocumentsByNameProp(folder, nullptr, L"SRC-1/A", nullptr, nullptr));
  LONG doc = aaApi_GetDocumentId(0);
  EXPECT_EQ("SRC-1_A.dgn", U(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0)));
  EXPECT_EQ("From a file", U(aaApi_GetDocumentStringProperty(DOC_PROP_DESC, 0)));
  EXPECT_EQ("B", U(aaApi_GetDocumentStringProperty(DOC_PROP_VERSION, 0)));
  EXPECT_EQ(2, aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0));
  wchar_t out[255];
  // The call writes the path of the copy into out, and the file at that path is read back. This
  // shows that the document took in the bytes of drawing.dgn, not just its name.
  ASSERT_TRUE(aaApi_CopyOutDocument(folder, doc, nullptr, out, 255));
  EXPECT_EQ("design file bytes", ReadAll(U(out)));
  LONG env = 0, table = 0, idCol = 0, cols = 0;
  ASSERT_EQ(1, aaApi_GetEnvTableInfoByProject(folder, &env, &table, &idCol));
  // Link data is asked for by folder and document id, both kept from before, so it does not depend
  // on the document selection. The table id comes from the call above.
  ASSERT_EQ(1, aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, folder, doc, nullptr, &cols, nullptr, 0));
  // Column positions count from 0: REVISION_NO is read at 4 as text, and SHEETS at 11 as a number.
  EXPECT_EQ("A", U(aaApi_GetLinkDataColumnValue(0, 4)));
  EXPECT_EQ(3, aaApi_GetLinkDataNumericColumnValue(0, 11));
  // The locked document of the seed is held by "other", who may free it.
  ASSERT_EQ(1, aaApi_SelectDocumentsByNameProp(aaApi_GetProjectIdByNamePath(L"Projects\\Area\\Drawings"), nullptr, L"LOCKED", nullptr, nullptr));
  // The arguments are worked out before the call is made, so the project and document ids are read
  // from row 0 of the selection just made.
  EXPECT_TRUE(aaApi_FreeDocument(aaApi_GetDocumentNumericProperty(DOC_PROP_PROJECTID, 0), aaApi_GetDocumentId(0), aaApi_GetCurrentUserId()));
  pwc::CloseDatasource();

  // Single quotes keep the shell from taking the backslashes. The ls run below has no quotes, so
  // its argument carries two backslashes, of which the shell leaves one.
  ToolRun show = RunPwadmin("show 'Projects\\Other\\SRC-1/A'", ds);
  ASSERT_EQ(0, show.code) << show.out;
  // Fragments are searched for, so other lines of the output may change freely, but the spacing
  // inside a fragment is part of what is checked.
  for (const char* part : {"file name:    SRC-1_A.dgn", "state:        1.Create", "  A        document", "REVISION_NO", "checked out:  no"})
    EXPECT_NE(std::string::npos, show.out.find(part)) << part << "\n" << show.out;
  ToolRun ls = RunPwadmin("ls Projects\\\\Other", ds);
  EXPECT_EQ(0, ls.code);
  EXPECT_NE(std::string::npos, ls.out.find("SRC-1/A  [SRC-1_A.dgn]")) << ls.out;
}

TEST_F(PwadminTool, ErrorsAreClearAndLeaveTheDatasourceAlone) {
  std::string ds = root_ + "/ds";
  WriteAll(root_ + "/good.seed", kTestSeed);
  // The datasource has to exist before the error cases run: "create" must find it there, and the
  // failing seeds must have something they could spoil.
  ASSERT_EQ(0, RunPwadmin("seed '" + root_ + "/good.seed'", ds).code);
  WriteAll(root_ + "/bad.seed", "folder | New\\Folder\ndocument | New\\Folder | X | app=NoSuchApp\n");
  WriteAll(root_ + "/unbundled.seed", "folder | New\\Folder\ndocument | New\\Folder | X | bundled=none.dgn\n");
  struct Case { std::string args, expect; } cases[] = {
      {"seed '" + root_ + "/bad.seed'", "line 2: unknown application 'NoSuchApp'"},
      {"seed '" + root_ + "/unbundled.seed'", "line 2: no demo file 'none.dgn' is built into the client library"},
      {"seed '" + root_ + "/missing.seed'", "cannot read the seed file"},
      {"show 'Projects\\Nowhere\\X'", "no document"},
      {"ls 'No\\Such'", "no folder"},
      {"create", "exists already"},
      {"frobnicate", "unknown command"},
      {"--user nobody ls", "not a user"},
  };
  // The cases share one datasource and run in order, so whatever a failing case left behind would
  // still be there for the final listing.
  for (const Case& c : cases) {
    ToolRun r = RunPwadmin(c.args, ds);
    EXPECT_NE(0, r.code) << c.args;
    // The message is checked as well as the code, because a tool that did not run at all gives -1,
    // which is also not 0.
    EXPECT_NE(std::string::npos, r.out.find(c.expect)) << c.args << ": " << r.out;
  }
  // The failed seed made nothing: its first folder is not there.
  EXPECT_EQ(std::string::npos, RunPwadmin("ls", ds).out.find("New"));
  // A listing on a folder that does not exist has to fail, and the check after it shows that
  // reading does not create the folder.
  ToolRun missing = RunPwadmin("ls", root_ + "/none");
  EXPECT_NE(0, missing.code);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/none"));
  EXPECT_EQ(0, RunPwadmin("--help").code);
}

TEST_F(PwadminTool, TheEmbeddedDefaultIsMadeFromTheDemoSeed) {
  // With no datasource given, the tool makes its default on this first run. The listing is kept in
  // r.out to be compared with that of a second run at the end.
  ToolRun r = RunPwadmin("ls");
  ASSERT_EQ(0, r.code) << r.out;
  for (const char* top : {"Projects\\", "Published\\", "dmsSystem\\"})
    EXPECT_NE(std::string::npos, r.out.find(top)) << r.out;
  std::string error;
  ASSERT_TRUE(pwc::OpenOrCreateDefault("", &error)) << error;
  // The default lies under the test's own root, and it is the one the tool has just made.
  EXPECT_EQ(root_ + "/datasource", pwc::DatasourceFolder());
  // Each call replaces the state selection, so the name read after the loop is that of the last
  // id, 9.
  for (LONG id : {1, 2, 7, 8, 9}) EXPECT_EQ(1, aaApi_SelectState(id)) << id;
  EXPECT_EQ("8.Previous Revision (Published)", U(aaApi_GetStateStringProperty(STATE_PROP_NAME, 0)));
  ASSERT_EQ(1, aaApi_SelectApplication(9));
  EXPECT_EQ("Acrobat PDF", U(aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0)));
  // Native folders and their published twins in both pairing styles.
  for (const wchar_t* path : {L"Projects\\Plant\\Drawings", L"Published\\Projects\\Plant\\Drawings",
                              L"Projects\\Plant\\Native\\Drawings", L"Projects\\Plant\\Published\\Native\\Drawings",
                              L"dmsSystem\\Lookup List\\Company"})
    EXPECT_GT(aaApi_GetProjectIdByNamePath(path), 0) << U(path);
  LONG env = 0, table = 0, idCol = 0;
  ASSERT_EQ(1, aaApi_GetEnvTableInfoByProject(aaApi_GetProjectIdByNamePath(L"Projects\\Plant\\Drawings"), &env, &table, &idCol));
  LONG n = aaApi_SelectColumnsByTable(table);
  // A lower bound, so columns may be added to the demo seed without a change here.
  EXPECT_GE(n, 127);
  // Column ids count from 1 and the rows of the selection from 0, hence the minus 1: id 1 is row
  // 0.
  EXPECT_EQ("A_ATTRNO", U(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, idCol - 1)));
  // Its drawings and prints are real files (a design file's compound-file header, a PDF's), among
  // them the three scripts/demo runs on.
  std::set<std::string> names;
  for (const wchar_t* path :
       {L"Projects\\Plant\\Demo", L"Projects\\Plant\\Drawings", L"Projects\\Plant\\Drawings\\Reference Drawings",
        L"Published\\Projects\\Plant\\Drawings", L"Projects\\Plant\\Native\\Drawings",
        L"Projects\\Plant\\Published\\Native\\Drawings"}) {
    const LONG folder = aaApi_GetProjectIdByNamePath(path);
    // Ids and names are gathered before a file is copied out, so the loop below does not rely on
    // the document selection lasting through those calls.
    std::vector<std::pair<LONG, std::string>> docs;
    // The selection is made once, in the loop's start, and its return value is the row count. A
    // failed selection gives -1 and leaves docs empty, which the next check reports together with
    // the folder.
    for (LONG i = 0, n = aaApi_SelectDocumentsByProjectId(folder); i < n; ++i)
      docs.emplace_back(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i), U(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, i)));
    EXPECT_FALSE(docs.empty()) << U(path);
    for (const auto& [id, file] : docs) {
      names.insert(file);
      const std::string copy = root_ + "/copy-" + file;
      ASSERT_TRUE(aaClient_CopyOutDocumentFile(folder, id, win::Utf8ToWide(copy).c_str())) << file;
      // Five bytes are enough for both checks: "%PDF-" uses all five, the drawing header the first
      // four.
      const std::string head = corvane_test::ReadText(copy).substr(0, 5);
      // From the last dot on, so "660-M-12345_B.dgn" gives ".dgn". The name must contain a dot, as
      // substr throws when rfind finds none.
      const std::string ext = file.substr(file.rfind('.'));
      if (ext == ".dgn") EXPECT_EQ(head.substr(0, 4), "\xD0\xCF\x11\xE0") << U(path) << " " << file;
      else if (ext == ".pdf") EXPECT_EQ(head, "%PDF-") << U(path) << " " << file;
      else ADD_FAILURE() << "neither a drawing nor a print: " << file;
    }
  }
  // names is a set over all six folders, so a count of 1 means the file was found in at least one
  // of them.
  for (const char* file : {"660-M-12345_B.dgn", "660-E-12346_0.dgn", "660-M-12399_A.dgn"})
    EXPECT_EQ(names.count(file), 1u) << file;
  // A second run opens what the first made.
  pwc::CloseDatasource();
  EXPECT_EQ(r.out, RunPwadmin("ls").out);
}

}  // namespace

namespace {

// A check-out a run left behind: "free" ends the user's own (the working file stays, its changes
// not taken in), "checkin" takes the working file in; another user's only with --any-holder.
TEST_F(PwadminTool, FreeAndCheckInEndALeftCheckOut) {
  // MINE/1 gets its text straight from the seed line and starts out free. The seed's LOCKED, held
  // by "other", serves for the cases about another user's check-out.
  WriteAll(root_ + "/s.seed", std::string(kTestSeed) + "document | Projects\\Other | MINE/1 | file=MINE_1.dgn | content=first\n");
  const std::string ds = root_ + "/ds", tool = "--user tester ";
  ASSERT_EQ(0, RunPwadmin("seed '" + root_ + "/s.seed'", ds).code);
  // Checks MINE/1 out as tester and changes the working file; returns its path.
  auto checkOut = [&](const std::string& text) {
    std::string error;
    // EXPECT is used instead of ASSERT because a failed ASSERT returns without a value, which a
    // lambda that returns a string cannot do.
    EXPECT_TRUE(pwc::OpenDatasource(ds, false, &error)) << error;
    EXPECT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
    LONG project = aaApi_GetProjectIdByNamePath(L"Projects\\Other");
    EXPECT_EQ(1, aaApi_SelectDocumentsByNameProp(project, nullptr, L"MINE/1", nullptr, nullptr));
    LONG id = aaApi_GetDocumentId(0);
    wchar_t path[1024] = {};
    EXPECT_TRUE(aaApi_CheckOutDocument(project, id, nullptr, path, 1024)) << U(aaApi_GetLastErrorDetail());
    // Closing does not end the check-out: it stays recorded in the datasource, and that is the
    // state the tool has to deal with.
    pwc::CloseDatasource();
    std::string work = U(path);
    // The file is written through the mapped path, but the path is returned as the library gave
    // it, since the tool's messages are expected to quote it in that form.
    WriteAll(win::MapPath(work), text);
    return work;
  };
  std::string work = checkOut("changed");
  // The order matters. The first step frees MINE/1, so the second finds nothing to free; the third
  // is refused and leaves LOCKED held, so the fourth can free it. The table is built after
  // checkOut because the first message contains the working path.
  const struct {
    std::string args;
    int code;
    std::string said;
  } steps[] = {
      {"free 'Projects\\Other\\MINE/1'", 0,
       "freed MINE/1; its working file " + work + " stays as it is: its changes are not in the datasource\n"},
      {"free 'Projects\\Other\\MINE/1'", 1, "pwadmin: MINE/1 is not checked out: nothing to free\n"},
      {"checkin 'Projects\\Area\\Drawings\\LOCKED'", 1,
       "pwadmin: LOCKED is checked out by other, not by tester: give --any-holder to check in another user's "
       "check-out\n"},
      {"free 'Projects\\Area\\Drawings\\LOCKED' --any-holder", 0,
       "freed LOCKED (checked out by other); its working file /nonexistent/other/locked.dgn is not there: nothing "
       "of it is in the datasource\n"},
  };
  for (const auto& s : steps) {
    ToolRun r = RunPwadmin(tool + s.args, ds);
    EXPECT_EQ(s.code, r.code) << s.args << "\n" << r.out;
    // The whole output is compared, not a part of it. RunPwadmin joins both streams, so an extra
    // warning would fail the step too.
    EXPECT_EQ(s.said, r.out) << s.args;
  }
  // LOCKED was the other check-out in this folder's story; once it is freed, the listing must mark
  // no document as checked out.
  EXPECT_EQ(RunPwadmin(tool + "ls 'Projects\\Area\\Drawings'", ds).out.find("checked out"), std::string::npos);
  EXPECT_NE(RunPwadmin(tool + "show 'Projects\\Other\\MINE/1'", ds).out.find("checked out:  no"), std::string::npos);

  // This succeeds only because the first step really ended the earlier check-out. The path is
  // taken again for the message checked below.
  work = checkOut("second text");
  ToolRun r = RunPwadmin(tool + "checkin 'Projects\\Other\\MINE/1'", ds);
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_EQ("checked in MINE/1 from its working file " + work + ", which stays in the working folder\n", r.out);
  EXPECT_NE(RunPwadmin(tool + "show 'Projects\\Other\\MINE/1'", ds).out.find("checked out:  no"), std::string::npos);
}

}  // namespace
