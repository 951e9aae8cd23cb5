// Folder and document look-ups, copy-out, listings, lookup lists and the document searches
// against the demo datasource.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "data_fixture.h"
#include "data/docs.h"
#include "data/lists.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi.h"
#include "shell/progress.h"
#include "pwclient/datasource.h"

namespace {

using LookupTest = DataTest;

TEST_F(LookupTest, FolderPathsAreWalkedLevelByLevel) {
  const int32_t plant = FindProjectByPath("Projects\\Plant");
  ASSERT_NE(plant, 0);
  const int32_t drawings = FindProjectByPath("Projects\\Plant\\Drawings");
  ASSERT_NE(drawings, 0);
  struct Case { std::string path; int32_t expected; };
  for (const Case& c : {Case{"Projects/Plant/Drawings", drawings}, Case{"projects\\PLANT\\drawings", drawings},
                        Case{"Projects/Plant/", plant}, Case{"/Projects/Plant", 0},
                        Case{"Projects//Plant", 0}, Case{"", 0}, Case{"Projects/Nowhere", 0}}) {
    const std::string before = c.path;
    EXPECT_EQ(FindProjectByPath(c.path), c.expected) << c.path;
    EXPECT_EQ(c.path, before);   // the caller's text stays as it is
  }
  std::string shortName;
  GetProjectShortName(FindProjectByPath("Projects\\Plant\\Drawings\\Reference Drawings"), shortName);
  EXPECT_EQ(shortName, "Plant_Drawings_Reference Drawings");
  GetProjectShortName(plant, shortName);
  EXPECT_EQ(shortName, "Projects_Plant");
}

TEST_F(LookupTest, FinddocnameReadsItsOwnSearch) {
  const int32_t folder = FindProjectByPath("Projects\\Plant\\Drawings");
  const int32_t other = FindProjectByPath("Projects\\Plant\\Native\\Drawings");
  int32_t wanted = 0, unrelated = 0;
  ASSERT_EQ(Finddocname("NB12-M-457/B", folder, nullptr, nullptr, wanted), 1);
  ASSERT_EQ(Finddocname("NB12-E-100/0", other, nullptr, nullptr, unrelated), 1);
  ASSERT_NE(wanted, unrelated);
  int32_t id = 0;
  // The unrelated document is the current selection; a search with a file name must not read it.
  ASSERT_EQ(aaApi_SelectDocument(other, unrelated), 1);
  EXPECT_EQ(Finddocname("NB12-M-457/B", folder, "NB12-M-457_B.dgn", nullptr, id), 1);
  EXPECT_EQ(id, wanted);
  EXPECT_EQ(Finddocname("NB12-M-457/B", folder, "wrong.dgn", nullptr, id), 0);
  EXPECT_EQ(id, 0);
}

TEST_F(LookupTest, CopyOutReportsWhatReallyHappened) {
  const int32_t folder = FindProjectByPath("Projects\\Plant\\Drawings");
  int32_t doc = 0;
  ASSERT_EQ(Finddocname("NB12-M-457/B", folder, nullptr, nullptr, doc), 1);
  std::string a, b;
  win::CreateFolderTree("C:\\work");
  ASSERT_NE(CopyOutDoc(folder, doc, "C:\\work", a), 0);
  ASSERT_NE(CopyOutDoc(folder, doc, "C:\\work\\", b), 0);
  EXPECT_EQ(a, "C:\\work\\NB12-M-457_B.dgn");
  EXPECT_EQ(a, b);
  EXPECT_EQ(Slurp(win::MapPath(a)), pwc::DemoFiles().at("NB12-M-457_B.dgn"));
  std::string path;
  EXPECT_EQ(CopyOutDoc(folder, 999999, "C:\\work", path), 0);        // no such document
  EXPECT_EQ(CopyOutDoc(folder, doc, "C:\\missing\\folder", path), 0);  // the local copy fails
}

TEST_F(LookupTest, ListingsReturnWhatTheyStored) {
  const int32_t folder = FindProjectByPath("Projects\\Plant\\Drawings");
  std::vector<int32_t> ids, flags;
  EXPECT_EQ(ListProjectDocs(folder, ids, flags), 1);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(flags, std::vector<int32_t>{1});
  EXPECT_EQ(ListProjectDgnDocs(FindProjectByPath("Published\\Projects\\Plant\\Drawings"), ids, flags), 0);
  EXPECT_EQ(ListProjectDgnDocs(folder, ids, flags), 1);
  std::vector<int32_t> projects;
  const int listed = ListSubProjects(FindProjectByPath("Projects\\Plant"), projects);
  EXPECT_EQ(listed, static_cast<int>(projects.size()));
  EXPECT_GE(projects.size(), 7u);
  for (const char* app : {"MicroStation", "microstation", "MicroStation V8i", "AutoCAD", "GEOPAK x"})
    EXPECT_TRUE(IsDesignAppName(app)) << app;
  for (const char* app : {"Microstation V8i", "Acrobat PDF", ""}) EXPECT_FALSE(IsDesignAppName(app)) << app;
}

TEST_F(LookupTest, LookupListsAreRefreshedOneValueALine) {
  // A value with a line break must not shift the line-parallel files.
  const int32_t types = FindProjectByPath("dmsSystem\\Lookup List\\Equipment Types");
  int32_t ac = 0;
  ASSERT_EQ(Finddocname("AC", types, nullptr, nullptr, ac), 1);
  ASSERT_EQ(SetDocAtt(types, ac, 0, "EQUIPTYPEDESC", "Air\r\nConditioner"), 1);

  UpdateLists();
  EXPECT_EQ(SysFile("companies.txt"), "Demo Engineering\nExample Contractors\n");
  EXPECT_EQ(SysFile("SubLocations.txt"), "Crusher\n");
  EXPECT_EQ(SysFile("owners.txt"), "Client Office\n");
  EXPECT_EQ(SysFile("approval_statuses.txt"), "APPROVED\n");

  LoadLists();
  EXPECT_EQ(SysFile("owners.txt"), "Client Office\nDrawing Office\n");
  EXPECT_EQ(SysFile("projects.txt"), "Plant Upgrade\n");
  EXPECT_EQ(SysFile("equipmentTypes.txt"), "AC\nPU\nPU\n");
  EXPECT_EQ(SysFile("equipmentTypeMods.txt"), "-\nA\nB\n");
  EXPECT_EQ(SysFile("equipmentTypeDescs.txt"), "Air  Conditioner\nPump\nPump Booster\n");
  EXPECT_EQ(SysFile("equipmentSeqId.txt"), "123-042\n456-0001\n123-0107\n");
}

// A cancel part-way through a refresh leaves each list as it was, its date too (a list dated
// today is not refreshed again until tomorrow); no new file is left beside it.
TEST_F(LookupTest, CancelledRefreshLeavesEveryListAsItWas) {
  const std::string before = "Old Company\nOther Old Company\n";
  Put(SysDir + "companies.txt", before);
  const std::filesystem::path companies = win::MapPath(SysDir + "companies.txt");
  const auto dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(72);
  std::filesystem::last_write_time(companies, dated);
  std::ofstream(root + "/script.txt") << "box | text~cancel the Dialog | press=Yes\n";
  setenv("CORVANE_UI_SCRIPT", (root + "/script.txt").c_str(), 1);
  mfc::ResetUi();
  ProgressCancelled = 1;   // the Cancel press the first document's question answers
  UpdateLists();
  EXPECT_EQ(SysFile("companies.txt"), before);
  EXPECT_EQ(std::filesystem::last_write_time(companies), dated);
  EXPECT_FALSE(win::Exists(SysDir + "companies.txt.new"));
  EXPECT_FALSE(win::Exists(SysDir + "locations.txt"));
  EXPECT_NE(Transcript().find("cancel the Dialog"), std::string::npos) << Transcript();

  // Gone through to its end, the refresh replaces the list whole.
  UpdateLists();
  EXPECT_EQ(SysFile("companies.txt"), "Demo Engineering\nExample Contractors\n");
  EXPECT_GT(std::filesystem::last_write_time(companies), dated);
  EXPECT_FALSE(win::Exists(SysDir + "companies.txt.new"));
  unsetenv("CORVANE_UI_SCRIPT");
  mfc::ResetUi();
}

// A cancel in a later folder of the equipment register's refresh (after companies.txt and the
// external owners were gone through) leaves every list as it was, its date too, so the next
// refresh is not skipped; the refresh gone through to its end replaces them all.
TEST_F(LookupTest, CancelInALaterFolderLeavesEveryListAndItsDate) {
  const auto dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(72);
  const std::map<std::string, std::string> before = {{"companies.txt", "Old Company\n"},
                                                     {"owners.txt", "Old Owner\nOld Originator\n"}};
  for (const auto& [file, text] : before) {
    Put(SysDir + file, text);
    std::filesystem::last_write_time(win::MapPath(SysDir + file), dated);
  }
  std::ofstream(root + "/script.txt") << "progress | percent=25 | press=Cancel\n"
                                         "box | text~cancel the Dialog | press=Yes\n";
  setenv("CORVANE_UI_SCRIPT", (root + "/script.txt").c_str(), 1);
  mfc::ResetUi();
  LoadLists();
  ASSERT_NE(Transcript().find("cancel the Dialog"), std::string::npos) << Transcript();
  for (const auto& [file, text] : before) {
    EXPECT_EQ(SysFile(file.c_str()), text) << file;
    EXPECT_EQ(std::filesystem::last_write_time(win::MapPath(SysDir + file)), dated) << file;
    EXPECT_FALSE(win::Exists(SysDir + file + ".new")) << file;
  }
  EXPECT_FALSE(win::Exists(SysDir + "projects.txt"));

  unsetenv("CORVANE_UI_SCRIPT");
  mfc::ResetUi();
  LoadLists();
  EXPECT_EQ(SysFile("companies.txt"), "Demo Engineering\nExample Contractors\n");
  EXPECT_EQ(SysFile("owners.txt"), "Client Office\nDrawing Office\n");
  EXPECT_EQ(SysFile("projects.txt"), "Plant Upgrade\n");
  EXPECT_GT(std::filesystem::last_write_time(win::MapPath(SysDir + "companies.txt")), dated);
  EXPECT_FALSE(win::Exists(SysDir + "owners.txt.new"));
}

TEST_F(LookupTest, SearchesFindDocumentsByNatureAndTwins) {
  int32_t p = 0, d = 0;
  ASSERT_EQ(FindDocAnywhere("NB12-M-457/B", 1, p, d), 1);
  EXPECT_EQ(p, FindProjectByPath("Published\\Projects\\Plant\\Drawings"));
  ASSERT_EQ(FindDocAnywhere("NB12-M-457/B", 0, p, d), 1);
  EXPECT_EQ(p, FindProjectByPath("Projects\\Plant\\Drawings"));
  EXPECT_EQ(FindDocAnywhere("NO-SUCH/A", 0, p, d), 0);
  // The revision search: NB12-M-457/C is not there, its previous revision is.
  ASSERT_EQ(SeekDoc("NB12-M-457/C", "#", 0, p, d), 1);
  EXPECT_EQ(p, FindProjectByPath("Projects\\Plant\\Drawings"));
  // The file form with the needle: NB12-M-457X_B.pdf gives NB12-M-457/B.
  ASSERT_EQ(SeekDoc("NB12-M-457X_B.pdf", "X", 1, p, d), 1);
  EXPECT_EQ(p, FindProjectByPath("Published\\Projects\\Plant\\Drawings"));

  const int32_t native = FindProjectByPath("Projects\\Plant\\Drawings");
  const int32_t published = FindProjectByPath("Published\\Projects\\Plant\\Drawings");
  const int32_t nativeDoc = FindDocInProject("NB12-M-457/B", native);
  const int32_t publishedDoc = FindDocInProject("NB12-M-457/B", published);
  ASSERT_NE(nativeDoc, 0);
  ASSERT_NE(publishedDoc, 0);
  int32_t np, nd, pp, pd;
  for (const auto& [folder, doc] : {std::pair{native, nativeDoc}, std::pair{published, publishedDoc}}) {
    EXPECT_EQ(FindNativePublishedTwins(folder, doc, np, nd, pp, pd), 0);
    EXPECT_EQ(std::vector<int32_t>({np, nd, pp, pd}),
              std::vector<int32_t>({native, nativeDoc, published, publishedDoc}));
  }
  // A published folder whose path is shorter than the published level has no native twin.
  const int32_t top = FindProjectByPath("Published");
  FindNativePublishedTwins(top, FindDocInProject("TOP-1/A", top), np, nd, pp, pd);
  EXPECT_EQ(np, 0);
  EXPECT_EQ(nd, 0);
  EXPECT_EQ(pp, top);
  EXPECT_NE(pd, 0);
}

TEST_F(LookupTest, FindAppIdGivesTheIdAWalkOfIdsFromZeroMeetsFirst) {
  // Primary name, then secondary, then the text itself, each matched inside the lower-cased
  // names; the lowest id wins; ids above 9999 count only while they run on without a gap.
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("application | 20 | Bentley View\napplication | 30 | Viewer X\n"
                             "application | 25 | Old viewer\napplication | 10000 | Zeta A\n"
                             "application | 10001 | Zeta B\napplication | 10003 | Omega\n",
                             root, &error))
      << error;
  const struct {
    const char* text;
    int32_t id;
  } cases[] = {
      {".dgn", 1},          // primary MicroStation, before the secondary Bentley at 20
      {".DOC", 4},          // primary "MicroSoft Word", case ignored
      {" Equipment", 10},   // no extension: the text after its first character
      {" VIEWER", 25},      // the lowest id of two
      {" zeta b", 10001},   // above 9999, in the run from 10000
      {" Omega", -1},       // after the gap at 10002
      {".qqq", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindAppId(c.text), c.id) << c.text;
  // An application whose name holds the primary of an unknown extension is what such a walk
  // finds first, for any unknown extension.
  ASSERT_TRUE(pwc::ApplySeed("application | 40 | notfound handler\n", root, &error)) << error;
  EXPECT_EQ(FindAppId(".qqq"), 40);
  EXPECT_EQ(FindAppId(" Omega"), 40);
}

}  // namespace
