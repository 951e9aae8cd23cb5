// Folders, the current user, results and the last error.
#include "fixture.h"

namespace {

using Projects = DatasourceTest;

// Reads the names out of the current selection by index, so it must run before another select call
// replaces that selection. Callers pass the select call itself as n: it runs first and its row
// count bounds the loop. A count of zero or less gives an empty list.
std::vector<std::string> SelectedNames(LONG n) {
  std::vector<std::string> names;
  for (LONG i = 0; i < n; ++i) names.push_back(U(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, i)));
  return names;
}

TEST_F(Projects, SelectionsAndPaths) {
  EXPECT_EQ((std::vector<std::string>{"Projects"}), SelectedNames(aaApi_SelectTopLevelProjects()));
  // Index 0 refers to the top-level selection made just above, so the id has to be taken before
  // the child selection.
  LONG top = aaApi_GetProjectId(0);
  // Direct children only: Drawings and Sub lie deeper and appear only in the branch selection.
  EXPECT_EQ((std::vector<std::string>{"Area", "Other"}), SelectedNames(aaApi_SelectChildProjects(top)));
  // The branch lists the folder first, then pre-order.
  EXPECT_EQ((std::vector<std::string>{"Projects", "Area", "Drawings", "Sub", "Other"}),
            SelectedNames(aaApi_SelectProjectsFromBranch(top, nullptr, nullptr, nullptr, nullptr)));
  EXPECT_EQ(top, aaApi_GetProjectNumericProperty(PROJ_PROP_ID, 0));
  // A name given to the branch's search matches without regard to case, accented letters too.
  LONG plans = 0;
  // Created only after the five-name branch check, because the new folder lies under Drawings and
  // would lengthen that list.
  ASSERT_EQ(1, aaApi_CreateProject(&plans, folder_, 0, 0, 0, 0, 0, 0, L"\u00dcbersicht", L"Pl\u00e4ne"));
  EXPECT_EQ((std::vector<std::string>{"\u00dcbersicht"}),
            SelectedNames(aaApi_SelectProjectsFromBranch(top, nullptr, L"\u00fcBERSICHT", L"PL\u00c4NE", nullptr)));
  EXPECT_TRUE(SelectedNames(aaApi_SelectProjectsFromBranch(top, nullptr, L"Ubersicht", nullptr, nullptr)).empty());
  // Exactly one match is required, which makes index 0 on the next line unambiguous.
  ASSERT_EQ(1, aaApi_SelectProjectsByProp(nullptr, L"drawings", nullptr, nullptr));
  EXPECT_EQ(folder_, aaApi_GetProjectId(0));
  ASSERT_EQ(1, aaApi_SelectParentProject(folder_));
  EXPECT_EQ("Area", U(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, 0)));

  wchar_t path[255];
  ASSERT_TRUE(aaApi_GetProjectNamePath(folder_, 0, L'/', path, 255));
  EXPECT_EQ("Projects/Area/Drawings", U(path));
  struct Case { const wchar_t* path; bool found; } cases[] = {
      {L"Projects\\Area\\Drawings", true}, {L"projects/AREA/drawings", true},
      {L"Projects\\Area\\Drawings\\", true}, {L"Projects\\Nowhere", false}, {L"", false}};
  for (const Case& c : cases) {
    LONG id = aaApi_GetProjectIdByNamePath(c.path);
    EXPECT_EQ(c.found, id == folder_) << U(c.path);
    // A path that isn't found may give zero or a negative number; the test accepts either.
    if (!c.found) {
      EXPECT_LE(id, 0) << U(c.path);
    }
  }
}

TEST_F(Projects, CreateInheritsEnvironmentAndWorkflow) {
  LONG id = 0;
  ASSERT_EQ(1, aaApi_CreateProject(&id, folder_, 1, aaApi_GetCurrentUserId(), 0, 0, 0, 0, L"New", L"made here"));
  LONG env = 0, table = 0, idCol = 0;
  EXPECT_EQ(1, aaApi_GetEnvTableInfoByProject(id, &env, &table, &idCol));
  EXPECT_EQ(table_, table);
  ASSERT_EQ(1, aaApi_SelectProject(id));
  EXPECT_EQ(1, aaApi_GetProjectNumericProperty(PROJ_PROP_WORKFLOWID, 0));
  EXPECT_EQ("made here", U(aaApi_GetProjectStringProperty(PROJ_PROP_DESC, 0)));
  // Duplicates (without regard to case), separators and unknown parents are refused.
  const std::pair<LONG, const wchar_t*> bad[] = {{folder_, L"new"}, {folder_, L"a\\b"}, {folder_, L""}, {9999, L"X"}};
  // The first entry is a duplicate only because "New" was created in folder_ above; "new" differs
  // from it in case alone.
  for (auto [parent, name] : bad) {
    LONG out = 0;
    EXPECT_EQ(0, aaApi_CreateProject(&out, parent, 1, 0, 0, 0, 0, 0, name, L"")) << U(name);
    EXPECT_NE(0, aaApi_GetLastErrorId());
  }
}

TEST_F(Projects, FailuresReturnZeroAndSetTheLastError) {
  LONG env, table, idCol;
  struct Case {
    const char* call;
    // Each call is held back in a lambda so that it runs after the last error has been cleared,
    // not while the table is built.
    std::function<LONG()> run;
  } cases[] = {
      {"table info of an unknown folder", [&] { return aaApi_GetEnvTableInfoByProject(9999, &env, &table, &idCol); }},
      {"select an unknown document", [&] { return aaApi_SelectDocument(folder_, 9999); }},
      {"flush to an unknown table", [&] { return (LONG)aaApi_UpdateEnvAttr(99, 1); }},
      {"select an unknown state", [&] { return aaApi_SelectState(31); }},
      {"path of an unknown folder", [&] { wchar_t b[10]; return (LONG)aaApi_GetProjectNamePath(9999, 0, L'/', b, 10); }},
      {"modify with a bad file name", [&] { return (LONG)aaApi_ModifyDocument(folder_, Doc("ABC_1/B"), 0, 0, 0, 0, 0, L"a/b", nullptr, nullptr); }},
      {"property of a bad index", [&] { aaApi_SelectDocumentsByProjectId(folder_); return aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 99); }},
  };
  for (const Case& c : cases) {
    // Without this, an error left by the previous case could pass for one set by the call under
    // test.
    pwc::ClearLastError();
    EXPECT_EQ(0, c.run()) << c.call;
    EXPECT_NE(0, aaApi_GetLastErrorId()) << c.call;
    EXPECT_FALSE(std::wstring(aaApi_GetLastErrorMessage()).empty()) << c.call;
    EXPECT_FALSE(std::wstring(aaApi_GetLastErrorDetail()).empty()) << c.call;
  }
  // Modify: 0 / null / "" leave values unchanged.
  LONG doc = Doc("ABC_1/B");
  // The 9 is the application id read back below. The null file name and empty name must leave
  // "ABC_1_B.dgn" and "ABC_1/B" as they were, while the description is replaced.
  ASSERT_TRUE(aaApi_ModifyDocument(folder_, doc, 0, 0, 9, 0, 0, nullptr, L"", L"described"));
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ("ABC_1/B", U(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0)));
  EXPECT_EQ("ABC_1_B.dgn", U(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0)));
  EXPECT_EQ("described", U(aaApi_GetDocumentStringProperty(DOC_PROP_DESC, 0)));
  EXPECT_EQ(9, aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, 0));
}

TEST_F(Projects, TheCurrentUserMustBeAUserOfTheDatasource) {
  std::string error;
  LONG tester = aaApi_GetCurrentUserId();
  EXPECT_FALSE(pwc::SetCurrentUser("nobody", false, &error));
  EXPECT_NE(std::string::npos, error.find("nobody"));
  // A refused switch must keep the previous user, not leave the session without one.
  EXPECT_EQ(tester, aaApi_GetCurrentUserId());
  ASSERT_TRUE(pwc::SetCurrentUser("OTHER", false, &error)) << error;   // names compare without case
  EXPECT_NE(tester, aaApi_GetCurrentUserId());
}

}  // namespace
