// The equipment register in-process: the folder-name defaults, the allocation text rules,
// IsFileRecent, the test aids, and the creation paths against a seeded temporary datasource
// (an existing entry is never overwritten; a creation reported failed but made is accepted).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../shell/shell_fixture.h"
#include "common/creation_race.h"
#include "attributes/equipdialog.h"
#include "attributes/equipment.h"
#include "data/attbyname.h"
#include "data/lookup.h"
#include "data/takeback.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

namespace {

// Holds the cases that work on plain text, times and the global EquipRecord; unlike EquipData it
// opens no datasource of its own.
class EquipRules : public ShellTest {};

// The last part of the path is split by position: the first two characters are the type, the third
// is the modifier, and the text after the dash is the description. "PUB - Pump Booster" gives PU,
// B, PUB and "Pump Booster". In "PU - Pump" the third character is a blank, so the modifier is
// empty while the combined code keeps the blank as "PU ".
TEST_F(EquipRules, FolderNamesGiveTypeCodesAndDescription) {
  struct Case {
    const char* path;
    const char* type;
    const char* mod;
    const char* combined;
    const char* descr;
  } cases[] = {
      {"Projects/Equipment/PU - Pump", "PU", "", "PU ", "Pump"},
      {"Projects/Equipment/AC - Air Conditioner", "AC", "", "AC ", "Air Conditioner"},
      {"Projects/Equipment/PUB - Pump Booster", "PU", "B", "PUB", "Pump Booster"},
      {"Projects/Equipment/PU", "PU", "", "PU", ""},         // two characters
      {"Projects/Equipment/Pumps", "Pu", "m", "Pum", ""},    // no '-'
      {"Projects/Equipment/PU -", "PU", "", "PU ", ""},      // a trailing '-'
      {"Projects/Equipment/PU - ", "PU", "", "PU ", ""},     // a trailing "- "
      {"Projects/Equipment/P-", "P", "", "P", ""},
  };
  for (const Case& c : cases) {
    // The record is global and outlives a case. Cleared first, it cannot let a value from the
    // folder before pass for one the current folder gave.
    std::memset(EquipRecord, 0, sizeof EquipRecord);
    EXPECT_EQ(SetEquipFolderDefaults(c.path), 1) << c.path;
    EXPECT_STREQ(EquipGet(EQ_TYPE), c.type) << c.path;
    EXPECT_STREQ(EquipGet(EQ_LEGACYNO), c.type) << c.path;
    EXPECT_STREQ(EquipGet(EQ_TYPE_MOD), c.mod) << c.path;
    EXPECT_STREQ(EquipGet(EQ_TYPE_COMBINED), c.combined) << c.path;
    EXPECT_STREQ(EquipGet(EQ_DESCR), c.descr) << c.path;
    EXPECT_STREQ(EquipGet(EQ_LEGACY), c.descr) << c.path;
    EXPECT_STREQ(EquipGet(EQ_STATUS), "Active");
    EXPECT_STREQ(EquipGet(EQ_ASSET_GROUP), "QMAR");
    // No path in the table holds the second site's place name, so the first site is expected as
    // the default.
    EXPECT_STREQ(EquipGet(EQ_SITE), EquipSites[0].code);
  }
  // The second site's place name in the path chooses that site.
  EXPECT_EQ(SetEquipFolderDefaults(std::string("Projects/") + EquipSites[1].place + "/PU - Pump"), 1);
  EXPECT_STREQ(EquipGet(EQ_SITE), EquipSites[1].code);
  EXPECT_STREQ(EquipGet(EQ_SITEDESC), EquipSites[1].description);
  // No '/': nothing but the site is set.
  std::memset(EquipRecord, 0, sizeof EquipRecord);
  EXPECT_EQ(SetEquipFolderDefaults("PU - Pump"), 0);
  // The record was cleared just before the call; otherwise the PU set by the preceding path would
  // still stand here.
  EXPECT_STREQ(EquipGet(EQ_TYPE), "");
}

// The series is the text between the first dash and the description, and the sequence id is that
// series padded to four digits: "123-042 - Belt" gives series 042, fill "0" and id 0042. An empty
// series still reports the fill "00", but no id is built from it: an empty entry gives an empty
// id, and "123-" comes back unchanged.
TEST_F(EquipRules, AllocationEntriesAndCodes) {
  struct Case {
    const char* entry;
    const char* series;
    const char* fill;
    const char* seqId;
  } cases[] = {
      {"123-042 - Belt", "042", "0", "0042"},
      {"123-0042 - Belt", "0042", "", "0042"},
      {"123-42 - Belt", "42", "00", "0042"},
      {"123-0107", "0107", "", "0107"},
      {"", "", "00", ""},
      {"123-", "", "00", "123-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EquipSeriesNumber(c.entry), c.series) << c.entry;
    EXPECT_EQ(EquipSeqIdFromAllocation(c.entry), c.seqId) << c.entry;
  }
  // The fill is what the series lacks to four digits: three digits need one zero, two need two,
  // and four need none.
  EXPECT_EQ(EquipZeroFill("042"), "0");
  EXPECT_EQ(EquipZeroFill("42"), "00");
  EXPECT_EQ(EquipZeroFill("0042"), "");
  EXPECT_EQ(EquipSearchText("123-PU0042A"), "123-PU0042A");
  // With a dash just before the last letter, the first character and the last two are dropped, so
  // 123-PU0042-A is searched as 23-PU0042. That shorter text also finds tags written without the
  // second dash, which ExistingRecordsListAndFreeNumbers relies on.
  EXPECT_EQ(EquipSearchText("123-PU0042-A"), "23-PU0042");
  EXPECT_EQ(EquipSearchText("-A"), "-A");   // too short to trim
  EXPECT_EQ(EquipSearchText(""), "");
  std::string description;
  EXPECT_TRUE(EquipSecondDashDescription("123-042 - Belt", description));
  EXPECT_EQ(description, "Belt");
  // A second dash with nothing behind it still counts as found and gives an empty description. The
  // return value is therefore what tells an empty description from a missing one, as in the call
  // with "123-042".
  EXPECT_TRUE(EquipSecondDashDescription("123-042 -", description));
  EXPECT_EQ(description, "");
  EXPECT_FALSE(EquipSecondDashDescription("123-042", description));
  std::vector<std::string> subs;
  EquipSubAllocations("123-0042 - Belt/S1/S2", subs);
  EXPECT_EQ(subs, (std::vector<std::string>{"S1", "S2"}));
  // This entry yields three set codes, and "north" after the slash is not among them, unlike the
  // entry above, whose parts after the slashes are the result.
  EquipSubAllocations("123-0107 - Reclaimer 6/north", subs);
  EXPECT_EQ(subs, (std::vector<std::string>{"SS501", "SS611", "SS612"}));
  // The vector still holds three codes from the call before, so an empty result also shows that
  // the function clears its output when an entry has no sub-allocations.
  EquipSubAllocations("123-0042 - Belt", subs);
  EXPECT_TRUE(subs.empty());
  EquipSubAllocations("/", subs);
  EXPECT_TRUE(subs.empty());
}

TEST_F(EquipRules, FileRecentIsSameMonthWithinTheDays) {
  std::tm now{};
  // A set clock keeps the results independent of the day the test runs. tm_year counts from 1900
  // and tm_mon from 0, so 126 and 11 mean December 2026, and tm_isdst of -1 lets mktime work out
  // daylight saving.
  now.tm_year = 126, now.tm_mon = 11, now.tm_mday = 16, now.tm_hour = 12, now.tm_isdst = -1;
  const std::time_t t = std::mktime(&now);
  auto at = [&](int year, int month, int day) {
    std::tm w = now;
    w.tm_year = year, w.tm_mon = month, w.tm_mday = day;
    return std::mktime(&w);
  };
  struct Case {
    std::time_t written;
    int recent;
    const char* what;
  } cases[] = {
      {t, 1, "today"},
      {at(126, 11, 15), 1, "one day earlier"},
      {at(126, 11, 14), 0, "two days earlier"},
      {at(126, 10, 16), 0, "last month"},
      {at(125, 11, 16), 0, "last year"},
  };
  // The limit is one day: the 15th is one day before the 16th and passes, the 14th is two days
  // before and does not. The last two cases have the same day of the month as the clock, so they
  // fail on month and year, not on the distance in days.
  for (const Case& c : cases) EXPECT_EQ(IsFileTimeRecent(c.written, t, 1), c.recent) << c.what;
}

// Gives each test a fresh datasource with one existing pump and one existing valve, a filled
// sample record and scripted answers for message boxes. The tests change the global record, the
// embedded mode and the project ids directly, then call the creation and write functions and read
// the stored values back.
class EquipData : public ShellTest {
 protected:
  // The order matters: the seeds need an open datasource, and the folder ids can be looked up only
  // once the seeds have made the folders. The ASSERTs end the set-up at the first step that fails.
  void SetUp() override {
    ShellTest::SetUp();
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(pwc::DemoSeed(), root, &error)) << error;
    // "Original" and "Slurry" differ from the sample record's "Pump" and "Raw Water", so a test
    // can tell whether a refused creation touched the existing entries.
    ASSERT_TRUE(pwc::ApplySeed("document | Projects\\Equipment\\PU - Pump | 123-PU0042A | file=old.eqn\n"
                               "attr | TAGNO | 123-PU0042A\nattr | DESCR | Original\n"
                               "document | Projects\\Equipment\\PU - Pump\\Embedded | 123-PU0042A-VM001 | file=v1.eqn\n"
                               "attr | DUTY | Slurry\n",
                               root, &error))
        << error;
    HomeDir = "C:\\Corvane\\";
    SysDir = "C:\\Corvane\\sys\\";
    Put("C:\\Corvane\\sys\\no_native.eqn", "template\r\n");
    pump = FindProjectByPath("Projects\\Equipment\\PU - Pump");
    embedded = FindProjectByPath("Projects\\Equipment\\PU - Pump\\Embedded");
    ASSERT_GT(pump, 0);
    ASSERT_GT(embedded, 0);
    FillSampleEquip();
    EquipInitDone = 1;
  }
  // The script variable belongs to the process, so it is removed here to keep the next test from
  // picking up this one's answers. The datasource, which lies under root, is closed before the
  // base class cleans up.
  void TearDown() override {
    pwc::CloseDatasource();
    unsetenv("CORVANE_UI_SCRIPT");
    ShellTest::TearDown();
  }
  // Each script is a file of its own: the driver keeps its place in a file it has read.
  void Script(const std::string& lines) {
    const std::string path = root + "/ui" + std::to_string(++scripts) + ".script";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before the variable names it.
    std::ofstream(path) << lines;
    setenv("CORVANE_UI_SCRIPT", path.c_str(), 1);
  }
  int scripts = 0;
  // Looks the entry up by name at each call, so it reads what is stored now and not a remembered
  // id. It does not report whether the entry was found; a test that expects an empty value should
  // first check that the entry exists.
  std::string Att(int32_t projectId, const char* name, const char* attribute) {
    int32_t id = 0;
    Finddocname(name, projectId, nullptr, nullptr, id);
    std::string value;
    GetDocAtt(projectId, id, 0, attribute, value);
    return value;
  }
  // A folder "Short" whose table has only the columns DESCR, TAGNO and OTHER.
  int32_t ShortFolder() {
    std::string error;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and this
    // function has to return an id.
    EXPECT_TRUE(pwc::ApplySeed("environment | 9 | Short | 9 | dms_short\n"
                               "columns | Short | text | DESCR, TAGNO, OTHER\n"
                               "folder | Short | env=Short\n",
                               root, &error))
        << error;
    return FindProjectByPath("Short");
  }
  int32_t pump = 0, embedded = 0;
};

TEST_F(EquipData, TestAidsFillTheRecord) {
  // SetUp has already filled the sample and set the flag to 1. The call still starts the record
  // afresh: TYPE, which is PU in the sample, is empty afterwards.
  InitEquipOnce();
  EXPECT_EQ(EquipInitDone, 1);
  EXPECT_EQ(EquipAppIds, 10);   // "Equipment (Active)" of the demo seed
  // The value is a time that differs from run to run, so the check is on its length.
  EXPECT_EQ(std::strlen(EquipGet(EQ_CREATED)), 19u) << EquipGet(EQ_CREATED);
  EXPECT_STREQ(EquipGet(EQ_TYPE), "");
  FillSampleEquip();
  EXPECT_STREQ(EquipGet(EQ_TAGNO), "123-PU0042A");
  EXPECT_STREQ(EquipGet(EQ_DESCR), "Pump");
  EXPECT_STREQ(EquipGet(EQ_SITE), "123");
  // The listing of matching records in the last "ADDEQ" folder.
  EquipProjectId = pump;
  std::vector<std::string> names;
  EXPECT_EQ(ListEquipDocsMatching("123-PU", names), 1);
  EXPECT_EQ(names, std::vector<std::string>{"123-PU0042A"});
  // With no match the count is 0, yet the list holds the single text "none". A caller has to go by
  // the returned count, not by the size of the list.
  EXPECT_EQ(ListEquipDocsMatching("456", names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"none"});
}

TEST_F(EquipData, ExistingRecordsListAndFreeNumbers) {
  std::string error;
  // Each entry tries one matching rule. The lower-case copy must stay out of a search in capitals,
  // "Old" and the trailing B show that text before and after the code is accepted, and 123-PU0043A
  // would be found by 123-PU004?A if the question mark were a wildcard. Likewise 123_PU must not
  // find the tags written with a dash.
  ASSERT_TRUE(pwc::ApplySeed("document | Projects\\Equipment\\PU - Pump | 123-pu0042a copy | file=l1.eqn\n"
                             "document | Projects\\Equipment\\PU - Pump | Old 123-PU0042A | file=l2.eqn\n"
                             "document | Projects\\Equipment\\PU - Pump | 123-PU0043A | file=l3.eqn\n"
                             "document | Projects\\Equipment\\PU - Pump | 123-PU0042AB | file=l4.eqn\n"
                             "document | Projects\\Equipment\\PU - Pump | 123-PU004?A | file=l5.eqn\n"
                             "document | Projects\\Equipment\\PU - Pump | 123_PU0042A | file=l6.eqn\n",
                             root, &error))
      << error;
  EquipProjectId = pump;
  using Names = std::vector<std::string>;
  // Substrings, case-sensitive, in document order; the datasource's wildcards stay plain text.
  struct Case {
    const char* code;
    Names found;
  } cases[] = {
      {"123-PU0042A", {"123-PU0042A", "Old 123-PU0042A", "123-PU0042AB"}},
      {"123-PU004?A", {"123-PU004?A"}},
      {"123_PU", {"123_PU0042A"}},
      {"123-PU0042-A", {"123-PU0042A", "Old 123-PU0042A", "123-PU0042AB"}},  // searches "23-PU0042"
      {"456-PU0042A", {}},
  };
  // The starting value and the names left by earlier cases must vanish. The last case expects
  // nothing, so it fails if the function merely appends to the list or leaves it alone.
  Names names{"stale"};
  for (const Case& c : cases) {
    EquipSeriesRecords(c.code, names);
    EXPECT_EQ(names, c.found) << c.code;
  }
  // Free valve numbers in the Embedded folder: 001 is taken.
  EmbeddedProjectId = embedded;
  // The numbers on offer run from 001 to 019. The seeded 123-PU0042A-VM001 takes the first, which
  // leaves 18, from 002 to 019.
  EquipFreeSequenceNumbers("123-PU0042A", "VM", names);
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "002");
  EXPECT_EQ(names.back(), "019");
  EquipFreeSequenceNumbers("123-PU0042A", "HY", names);
  // The valve code is part of the name that is compared, so VM001 does not use up 001 for HY and
  // the full 19 remain.
  EXPECT_EQ(names.size(), 19u);
}

TEST_F(EquipData, NamedWritesSetEveryAttributeEvenWhenTheJointUpdateFails) {
  int32_t id = 0;
  ASSERT_TRUE(Finddocname("123-PU0042A", pump, nullptr, nullptr, id) && id);
  for (bool failJointUpdate : {false, true}) {
    // The two passes write different texts, so the second cannot pass on what the first left in
    // the entry.
    const std::string descr = failJointUpdate ? "Second" : "First";
    EquipSet(EQ_DESCR, descr);
    EquipSet(EQ_EQUIPNAME, descr + " pump");
    EquipSet(EQ_SEQNO, "007");   // not one of the named writes
    // One failure is enough here to make WriteEquipAttributes turn to the single attributes. The
    // creation path in the next test has a further joint attempt before that, so it needs two.
    if (failJointUpdate) pwc::InjectFailure("aaApi_UpdateEnvAttr");
    WriteEquipAttributes(pump, id);
    EXPECT_EQ(Att(pump, "123-PU0042A", "DESCR"), descr) << failJointUpdate;
    EXPECT_EQ(Att(pump, "123-PU0042A", "EQUIPNAME"), descr + " pump") << failJointUpdate;
    EXPECT_EQ(Att(pump, "123-PU0042A", "TAGNO"), "123-PU0042A");
    EXPECT_EQ(Att(pump, "123-PU0042A", "DUTY"), "Raw Water");
    EXPECT_EQ(Att(pump, "123-PU0042A", "EQUIPNO"), "PU0042A");
    EXPECT_EQ(Att(pump, "123-PU0042A", "SEQNO"), "");
  }
  // Shows that the fallback really ran; the values alone would look the same if the joint update
  // had succeeded in both passes.
  EXPECT_NE(Slurp(root + "/test.log").find("setting each attribute"), std::string::npos);
}

TEST_F(EquipData, ANewEntrysNamedWritesLandWhenItsJointUpdateFails) {
  // The creation writes into the record it made; should that fail, the entry's row is read and
  // written again, and should that fail too, each value is set by name.
  for (int failures : {0, 1, 2}) {
    // The passes use 123-PU0050A, 123-PU0051A and 123-PU0052A, so no creation meets an entry made
    // by an earlier pass.
    const std::string tag = "123-PU005" + std::to_string(failures) + "A", name = "Pump " + std::to_string(failures);
    EquipSet(EQ_TAGNO, tag);
    EquipSet(EQ_EQUIPNAME, name);
    // The log keeps growing over the passes. Searching from this position keeps a line written by
    // an earlier pass from counting for the current one.
    const size_t before = Slurp(root + "/test.log").size();
    // Each injection uses up one call. With one, the first joint update fails and the second
    // succeeds; with two, both fail and the values are set by name, which is the one pass that
    // logs "setting each attribute".
    for (int i = 0; i < failures; ++i) pwc::InjectFailure("aaApi_UpdateEnvAttr");
    Script("box | text=Document successfully created | press=OK\n");
    int32_t created = 0;
    ASSERT_EQ(CreateEquipDocument(pump, 0, created), 1) << Transcript();
    EXPECT_TRUE(aaApi_IsDocumentCheckedIn(pump, created)) << failures;   // freed after its creation
    // Values only the named writes set, and one the creation's staging set before them.
    EXPECT_EQ(Att(pump, tag.c_str(), "EQUIPNAME"), name) << failures;
    EXPECT_EQ(Att(pump, tag.c_str(), "TYPE_MODDESC"), "Belt") << failures;
    EXPECT_EQ(Att(pump, tag.c_str(), "SITEDESC"), "North Site Processing Plant") << failures;
    EXPECT_EQ(Att(pump, tag.c_str(), "TAGNO"), tag) << failures;
    const bool eachByName = Slurp(root + "/test.log").find("setting each attribute", before) != std::string::npos;
    EXPECT_EQ(eachByName, failures == 2) << failures;
  }
}

TEST_F(EquipData, ExistingEntryIsNeverOverwritten) {
  // The sample's TAGNO is already 123-PU0042A, the name of the seeded entry, so the creation
  // collides without a tag being set here.
  EquipSet(EQ_DESCR, "Replacement");
  Script("box | text~Create equipment failed | press=OK\n"
         "box | caption=Corvane | text=Unable to create equipment record | press=OK\n");
  // Starts at -1 so that the 0 expected below must have been written by the refused creation.
  int32_t created = -1;
  EXPECT_EQ(CreateEquipDocument(pump, 0, created), 0) << Transcript();
  EXPECT_EQ(created, 0);
  EXPECT_EQ(Att(pump, "123-PU0042A", "DESCR"), "Original");

  EquipEmbeddedMode = 1;
  EquipSet(EQ_TAGNO, "123-PU0042A-VM001");
  EquipSet(EQ_DUTY, "Raw Water");
  // A refused valve shows a single box, where refused equipment shows two, so the script has one
  // line.
  Script("box | caption=Corvane | text=Unable to create record | press=OK\n");
  EXPECT_EQ(CreateValveDocument(pump, 0, &embedded, created), 0) << Transcript();
  EXPECT_EQ(Att(embedded, "123-PU0042A-VM001", "DUTY"), "Slurry");
}

// A creation reported failed that made the entry all the same: the creation gave no id, so nothing
// proves the entry this run's (another workstation may have made it): it is neither filled nor
// deleted, and is named for the user to check.
TEST_F(EquipData, CreationReportedFailedButMadeIsNamedNotTakenOn) {
  EquipSet(EQ_TAGNO, "123-PU0043A");
  EquipSet(EQ_EQUIPNO, "PU0043A");
  pwc::InjectFailure("aaApi_CreateDocument+created");
  Script("box | text~Create equipment failed | press=OK\n"
         "box | caption=Corvane | text=Unable to create equipment record | press=OK\n");
  int32_t created = 0;
  EXPECT_EQ(CreateEquipDocument(pump, 0, created), 0) << Transcript();
  int32_t made = 0;
  // The failed creation handed back no id, so the entry has to be found by its name.
  Finddocname("123-PU0043A", pump, nullptr, nullptr, made);
  EXPECT_GT(made, 0);
  std::string said;
  for (const std::string& line : TakenBackSummary()) said += line + "\n";
  EXPECT_NE(said.find("\\123-PU0043A may be unfinished: check it"), std::string::npos) << said;
  // The stored value is taken as the first attempt left it, whatever it is. The second attempt
  // runs without an injected failure and is refused because the name exists, so this value must
  // not become "Replacement".
  const std::string before = Att(pump, "123-PU0043A", "DESCR");
  // It exists: a second creation of the same entry is refused and changes nothing.
  EquipSet(EQ_DESCR, "Replacement");
  Script("box | text~Create equipment failed | press=OK\n"
         "box | caption=Corvane | text=Unable to create equipment record | press=OK\n");
  EXPECT_EQ(CreateEquipDocument(pump, 0, created), 0) << Transcript();
  EXPECT_EQ(Att(pump, "123-PU0043A", "DESCR"), before);
}

// Another user makes the tag between the look-up and the creation (the duplicate that makes the
// creation fail): their entry is theirs, neither filled with this run's values nor taken back.
TEST_F(EquipData, AnEntryAnotherUserMadeMeanwhileIsLeftAlone) {
  EquipSet(EQ_TAGNO, "123-PU0044A");
  corvane_test::CreationRace race(pump, "123-PU0044A");
  Script("box | text~Create equipment failed | press=OK\n"
         "box | caption=Corvane | text=Unable to create equipment record | press=OK\n");
  int32_t created = -1;
  EXPECT_EQ(CreateEquipDocument(pump, 0, created), 0) << Transcript();
  int32_t theirs = 0;
  Finddocname("123-PU0044A", pump, nullptr, nullptr, theirs);
  // Checked before the description: an empty value proves nothing about an entry that may not be
  // there.
  ASSERT_GT(theirs, 0);
  EXPECT_EQ(Att(pump, "123-PU0044A", "DESCR"), "");   // none of this run's values
}

// Each creation path leaves the entry linked to one record, and that record holds the values:
// for equipment every named field, for a valve every field its staging writes (a size of 0 none).
TEST_F(EquipData, EveryEntryHasOneRecordHoldingItsValues) {
  // Reads the rows linked to a document straight from the environment's table, one map of column
  // name to value per row. It shows duplicates, which Att cannot, since that returns a single
  // value. Columns without a value are left out of the map.
  auto records = [](int32_t projectId, int32_t documentId) {
    LONG environmentId = 0, tableId = 0, idColumnId = 0, columns = 0;
    std::vector<std::map<std::string, std::string>> found;
    aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId);
    const LONG rows = aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId,
                                                   nullptr, &columns, nullptr, 0);
    for (LONG r = 0; r < rows; ++r) {
      std::map<std::string, std::string> values;
      for (LONG c = 0; c < columns; ++c)
        if (const wchar_t* v = aaApi_GetLinkDataColumnValue(r, c))
          values[win::Narrow(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c))] = win::Narrow(v);
      found.push_back(values);
    }
    return found;
  };
  const std::vector<int> equipmentFields = {
      EQ_TAGNO, EQ_SITE, EQ_SITEDESC, EQ_TYPE, EQ_TYPE_MOD, EQ_SEQID, EQ_SUFFIX, EQ_TYPE_COMBINED, EQ_DESCR,
      EQ_EQUIPVALVE, EQ_LEGACY, EQ_LEGACYNO, EQ_LEGACY_EQUIPNO, EQ_STATUS, EQ_ASSET_GROUP, EQ_EQUIPTYPE,
      EQ_EQUIPSIZE, EQ_COMMENTS, EQ_DUTY, EQ_FUNCTION, EQ_DRAWINGNO, EQ_COMPANY, EQ_ENGINEER, EQ_PROJECT,
      EQ_AUTHORIZER, EQ_EQUIPNAME, EQ_TYPE_MODDESC, EQ_TYPE_MODDESC_SUB, EQ_EQUIPNO};
  // The lists differ because the two paths write different fields. SEQNO, CODE_TEXT and
  // PARENT_TYPE_MODDESC are checked for valves alone; EQUIPSIZE, LEGACY_EQUIPNO and TYPE_MODDESC
  // are in the equipment list alone. A field newly written by one path belongs in that path's
  // list.
  const std::vector<int> valveFields = {
      EQ_TYPE, EQ_TYPE_MOD, EQ_SEQNO, EQ_SUFFIX, EQ_TAGNO, EQ_STATUS, EQ_COMMENTS, EQ_LEGACY, EQ_DESCR,
      EQ_EQUIPNO, EQ_SITE, EQ_SEQID, EQ_EQUIPVALVE, EQ_SITEDESC, EQ_DUTY, EQ_FUNCTION, EQ_EQUIPTYPE,
      EQ_CODE_TEXT, EQ_LEGACYNO, EQ_PARENT_TYPE_MODDESC, EQ_DRAWINGNO, EQ_TYPE_COMBINED, EQ_COMPANY,
      EQ_ENGINEER, EQ_AUTHORIZER, EQ_PROJECT, EQ_ASSET_GROUP, EQ_TYPE_MODDESC_SUB, EQ_EQUIPNAME};
  const char kEquipmentMade[] = "box | text=Document successfully created | press=OK\n";
  const char kValveMade[] = "box | text=Entry successfully created in the Embedded folder | press=OK\n";
  const struct Case {
    const char* tag;
    bool valve;
    const char* size;
    const char* script;
  } cases[] = {
      {"123-PU0061A", false, "100", kEquipmentMade},
      {"123-PU0042A-VM005", true, "150", kValveMade},
      {"123-PU0042A-VM007", true, "0", kValveMade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Refilled for each case because the one before leaves its own tag and the description
    // "Edited" in the global record.
    FillSampleEquip();
    EquipEmbeddedMode = c.valve ? 1 : 0;
    EquipSet(EQ_TAGNO, c.tag);
    EquipSet(EQ_EQUIPNAME, std::string("Name of ") + c.tag);
    EquipSet(EQ_EQUIPSIZE, c.size);
    EquipSet(EQ_CODE_TEXT, "code text");
    EquipSet(EQ_PARENT_TYPE_MODDESC, "Belt parent");
    Script(c.script);
    // The valve creation is given the parent's folder as well as a pointer to the target folder;
    // the records are then looked up in the target, which is embedded for valves and pump for
    // equipment.
    int32_t created = 0, folder = c.valve ? embedded : pump;
    if (c.valve) {
      LONG environmentId = 0, tableId = 0, idColumnId = 0;
      ASSERT_EQ(aaApi_GetEnvTableInfoByProject(embedded, &environmentId, &tableId, &idColumnId), 1);
      StageEquipByPosition(tableId);   // as "ADDVALVE" does before creating
      ASSERT_EQ(CreateValveDocument(pump, 0, &folder, created), 1) << Transcript();
    } else {
      ASSERT_EQ(CreateEquipDocument(pump, 0, created), 1) << Transcript();
    }
    ASSERT_GT(created, 0);
    const auto found = records(folder, created);
    // Exactly one row: two would mean that the creation and the later writes went to different
    // records. Being fatal, the check also guards the access to found[0].
    ASSERT_EQ(found.size(), 1u);
    const auto& record = found[0];
    for (int field : c.valve ? valveFields : equipmentFields) {
      const char* name = EquipFieldName(field);
      // A column missing from the map counts as empty, so an empty field of the record matches a
      // column without a value.
      EXPECT_EQ(record.count(name) ? record.at(name) : "", EquipGet(field)) << name;
    }
    // The size is staged for a valve only when it is above 0.
    if (c.valve) {
      // The sizes "150" and "0" come out as "150" and an empty text.
      EXPECT_EQ(record.count("EQUIPSIZE") ? record.at("EQUIPSIZE") : "", std::atoi(c.size) > 0 ? c.size : "");
    }
    // A later edit reaches the one record.
    EquipSet(EQ_DESCR, "Edited");
    WriteEquipAttributes(folder, created);
    EXPECT_EQ(records(folder, created).at(0).at("DESCR"), "Edited");
  }
}

TEST_F(EquipData, StagedValuesGoOnlyIntoTheirOwnColumns) {
  // A table that lacks most fields' columns: the values are skipped, none lands elsewhere.
  const int32_t shortFolder = ShortFolder();
  EquipEmbeddedMode = 1;
  EquipSet(EQ_TAGNO, "123-PU0042A-VM005");
  int32_t created = 0;
  Script("box | text=Entry successfully created in the Embedded folder | press=OK\n");
  // The short folder takes the place of Embedded as the target, so the valve's values meet a table
  // with three of the columns named here.
  int32_t target = shortFolder;
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  ASSERT_EQ(aaApi_GetEnvTableInfoByProject(shortFolder, &environmentId, &tableId, &idColumnId), 1);
  StageEquipByPosition(tableId);   // as "ADDVALVE" does before creating
  EXPECT_EQ(CreateValveDocument(pump, 0, &target, created), 1) << Transcript();
  EXPECT_TRUE(aaApi_IsDocumentCheckedIn(shortFolder, created));   // freed after its creation
  EXPECT_EQ(Att(shortFolder, "123-PU0042A-VM005", "TAGNO"), "123-PU0042A-VM005");
  EXPECT_EQ(Att(shortFolder, "123-PU0042A-VM005", "DESCR"), "Pump");
  // OTHER matches no field of the record. A value written by its position in the staging order
  // instead of by its column would show up here.
  EXPECT_EQ(Att(shortFolder, "123-PU0042A-VM005", "OTHER"), "");
  EXPECT_NE(Slurp(root + "/test.log").find("no column TYPE"), std::string::npos);
}

TEST_F(EquipData, StagingLogsEveryLineWholeAndInOrder) {
  // A valve staged into a short table with two values of full length: far more log text than
  // one log line holds, and every line must still arrive whole and in its place.
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  ASSERT_EQ(aaApi_GetEnvTableInfoByProject(ShortFolder(), &environmentId, &tableId, &idColumnId), 1);
  // Gives the id of a named column, or 0 when the table has none by that name. The expected log
  // lines are built from these ids, so they do not depend on the numbers the seed hands out.
  auto columnId = [&](const std::wstring& name) {
    for (LONG i = 0, n = aaApi_SelectColumnsByTable(tableId); i < n; ++i)
      if (name == aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i)) return aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i);
    return LONG{0};
  };
  const std::string tag(255, 'T'), description(255, 'D');
  EquipEmbeddedMode = 1;
  EquipSet(EQ_TAGNO, tag);
  EquipSet(EQ_DESCR, description);
  const std::string before = Slurp(root + "/test.log");
  StageEquipByPosition(tableId);
  const std::string log = Slurp(root + "/test.log").substr(before.size());
  // The two values alone make 510 characters, and the text around them takes the output past 511;
  // with less, the test would not exercise long output.
  EXPECT_GT(log.size(), 511u);
  const std::string table = " in table " + std::to_string(tableId) + ", value ";
  // A selection of the expected lines in staging order, not the whole log. Most run from the
  // leading tab to the line end, so a cut or merged line is not found; the EQUIPNO one stops
  // before its value.
  const std::string expected[] = {
      "\tno column TYPE" + table + "PU skipped\n",
      "\tSetlink col " + std::to_string(columnId(L"TAGNO")) + " to " + tag + "\n",
      "\tno column STATUS" + table + "Active skipped\n",
      "\tSetlink col " + std::to_string(columnId(L"DESCR")) + " to " + description + "\n",
      "\n\tSETLI col 1 is DESCR\n",
      "\tno column EQUIPNO" + table,
      "\tno column EQUIPNAME" + table + "Sample pump skipped\n",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    // Each search starts where the previous match ended, so a line that appears too early counts
    // as missing.
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << log;
    at = found + line.size();
  }
  EXPECT_EQ(at, log.size());   // EQUIPNAME's line is the last
}

TEST_F(EquipData, AMissingListSpeaksOncePerLoad) {
  // Every list named here is written with the same one entry, and projects.txt is left out, so it
  // is the list the dialog must complain about.
  for (const char* name : {"equipmentSeqId.txt", "equipmentSeqSeriesAllocDescs.txt", "equipmentSeqSiteIDs.txt",
                           "equipmentSeqSites.txt", "equipmentTypes.txt", "equipmentTypeMods.txt",
                           "equipmentTypeCombs.txt", "equipmentTypeDescs.txt", "equipmentSubAllocDescs.txt",
                           "QMARequipmentTypeDescs.txt", "QMARequipmentType.txt", "owners.txt", "companies.txt"})
    Put(std::string("C:\\Corvane\\sys\\") + name, "123-042\r\n");
  // The lists count as recent because they were written a moment ago; a file that does not exist
  // counts as not recent.
  EXPECT_EQ(IsFileRecent("C:\\Corvane\\sys\\companies.txt", 1), 1);
  EXPECT_EQ(IsFileRecent("C:\\Corvane\\sys\\projects.txt", 1), 0);
  // The failed load is remembered between dialogs. Without this reset, a failure noted by an
  // earlier test could silence the message expected from the first dialog.
  ResetEquipListFailureForTest();
  EquipEmbeddedMode = 0;
  EquipProjectId = pump;
  Script("box | caption=Corvane | text=Unable to read projects from system folder | press=OK\n");
  EXPECT_EQ(RunEquipDialog(), IDCANCEL);
  Script("");   // any window now would stop the run
  // The list is still missing, so this dialog ends with IDCANCEL as well, but without a second
  // message.
  EXPECT_EQ(RunEquipDialog(), IDCANCEL);
  EXPECT_EQ(Transcript().find("dialog"), std::string::npos) << Transcript();
}

}  // namespace
