// "Check attributes" on documents and on a folder branch, end to end through pwexplorer: native
// and published pairs in both folder styles, reports compared line by line with expected files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "e2e_fixture.h"

namespace attchecks {
namespace {

// Runs the command against a data set seeded anew for each test, then reads back what the run left
// behind: report, logs, stored attributes, remembered report path and dialog transcript. Attribute
// maps start from a drawing that passes and are bent by small changes, so a finding traces to the
// change that caused it. SetUp turns these maps into seed text, and Run then plays a script of
// dialog answers in order. Tests that create folders, put an opener in place or remove a settings
// file do so before Run, because the run has to meet them.
const char kNative[] = "Projects\\Plant\\Drawings";
// Same path as kNative with "Published\" in front. The twin documents are seeded here under the
// names of their native halves, so both paths have to change together.
const char kPublished[] = "Published\\Projects\\Plant\\Drawings";

// A drawing whose attributes pass every check.
Atts Clean(const std::string& name, const char* nature) {
  // Takes the five characters after the second dash: "660-PF-10006/B" has dashes at 3 and 6, so
  // the text from 7 gives "10006". A name with fewer than two dashes would yield its first five
  // characters instead, since npos + 1 wraps to 0.
  std::string seq = name.substr(name.find("-", name.find('-') + 1) + 1, 5);
  // Everything after the slash, so "660-M-10011/~" gives "~". Without a slash the whole name would
  // become the revision, again through npos + 1.
  std::string rev = name.substr(name.find('/') + 1);
  // Area, discipline code and discipline are fixed and not derived from the name. A 121 or PF
  // drawing must therefore override them in its changes, or it carries values that contradict its
  // own number.
  return {{"DOCUMENT_NATURE", nature}, {"DRAWING_NO", name},     {"TITLE1", "PROCESS PLANT PUMPS"},
          {"TITLE2", "GENERAL"},       {"PLANT_AREA_CODE", "660"}, {"SEQNO", seq},
          {"DISCIPLINE_CODE", "M"},    {"DISCIPLINE", "MECHANICAL"}, {"REVISION_NO", rev},
          {"REVISION_STATUS", "APPROVED"}};
}

// An aggregate filled by position: the order of the fields is the order of the values in Pairs(),
// and a row that stops early takes the defaults below. A new field belongs at the end, with a
// default, to keep the existing rows valid.
struct Pair {
  std::string name;
  Atts native;            // changes to the clean attributes ("" removes one)
  Atts published;
  // Goes to the native document only. The published one is seeded without a state argument, so a
  // row with "1.Create" says nothing about its twin.
  std::string nativeState = "2.Distribute";
  // False leaves the twin out of the seed altogether, which leads to the "CORRESPONDING PUBLISHED
  // DOCUMENT NOT FOUND" line for 660-M-10014/B.
  bool hasPublished = true;
};

// Works on its own copy of the base, so the caller's map stays as it was. Names the base lacks are
// added, as with LOCATION_PREFIX.
Atts Apply(Atts base, const Atts& changes) {
  for (const auto& [k, v] : changes) {
    // An empty value means the attribute is absent, so a map made here cannot hold one that is
    // present but empty. Erasing a name that isn't there does nothing.
    if (v.empty()) base.erase(k);
    else base[k] = v;
  }
  return base;
}

// One pair per finding, in the native folder and its "Published\" twin.
const std::vector<Pair>& Pairs() {
  // The order is part of the tests: NativeDocs() keeps it, the confirmation test takes the first
  // 1, 3 or 7 entries and expects certain names, and index 0 has to stay the pair with the title
  // typo. Another row also changes the total of 18 (these 16 and two more from NativeDocs()) and
  // the expected report and log files.
  static const std::vector<Pair> pairs = {
      {"660-M-10001/B", {{"TITLE1", "PROCES PLANT"}}, {}},
      {"121-M-10002/B", {{"TITLE1", "STACKER"}, {"PLANT_AREA_CODE", "121"}}, {{"TITLE1", "STACKER RECLAIMER"}, {"PLANT_AREA_CODE", "121"}}},
      {"660-M-10003/B", {{"TITLE1", "CONVEYOR"}}, {}},
      {"660-M-10004/B", {{"LOCATION_PREFIX", "X"}}, {}},
      {"N660-M-10005/B", {}, {}},
      {"660-PF-10006/B", {{"DISCIPLINE_CODE", "pf"}, {"DISCIPLINE", ""}}, {{"DISCIPLINE_CODE", "PF"}, {"DISCIPLINE", "PROCESS FLOW DIAGRAMS"}}},
      {"660-PF-10007/B", {{"DISCIPLINE_CODE", "pf"}, {"DISCIPLINE", "Process Flow Diagrams"}}, {{"DISCIPLINE_CODE", "PF"}, {"DISCIPLINE", "PROCESS FLOW DIAGRAMS"}}},
      {"660-I-10008/B", {{"DISCIPLINE_CODE", "I"}, {"DISCIPLINE", "ANYTHING"}}, {{"DISCIPLINE_CODE", "I"}, {"DISCIPLINE", "ANYTHING"}}},
      {"660-M-10009/B", {{"TITLE2", ""}}, {}},
      {"660-M-10010/B", {{"REVISION_STATUS", ""}}, {}},
      {"660-M-10011/~", {{"REVISION_STATUS", ""}}, {{"REVISION_STATUS", "NUMBER ISSUED"}}},
      {"660-M-10012/B", {}, {}, "1.Create"},
      {"660-M-10013/B", {{"REVISION_STATUS", "CANCELLED"}}, {}, "1.Create"},
      {"660-M-10014/B", {}, {}, "2.Distribute", false},
      {"660-M-10015/B", {{"SEQNO", ""}}, {}},
      {"660-M-10016/B", {}, {{"TITLE2", ""}, {"DOCUMENT_NATURE", "published"}}},
  };
  return pairs;
}

class CheckAttsRun : public E2eTest {
 protected:
  // Writes the settings files and gathers all folders and documents in one text, handed over by a
  // single Seed call at the end. A test that wants other settings changes the files afterwards,
  // before its run.
  void SetUp() override {
    E2eTest::SetUp();
    // The 660 line ends in two blanks and the 121 line in none, so both a padded and a plain line
    // are read.
    WriteText(home / "sys" / "plantareas.txt", "660 PROCESS PLANT  \n121 STACKER RECLAIMER\n");
    WriteText(home / "sys" / "Required_Atts.txt", "; what every drawing must have\nTITLE2\nFILENAME\n");
    // The first row has an empty name prefix and turns PROCES PLANT into PROCESS PLANT. The second
    // is bound to 121, which makes STACKER on 121-M-10002/B become STACKER RECLAIMER. No row knows
    // CONVEYOR, the title of 660-M-10003/B.
    WriteText(home / "sys" / "Title1_Fixes.txt",
              "; kind | name prefix | replacement | wrong spellings\n"
              "typo | | PROCESS PLANT | PROCES PLANT | PROCESS PLNT\n"
              "title | 121 | STACKER RECLAIMER | STACKER | RECLAIMER\n");
    std::string seed = "folder | " + std::string(kNative) + "\nfolder | " + kPublished + "\n";
    for (const Pair& p : Pairs()) {
      seed += SeedDoc(kNative, p.name, Apply(Clean(p.name, "Native"), p.native), p.nativeState);
      if (p.hasPublished) seed += SeedDoc(kPublished, p.name, Apply(Clean(p.name, "Published"), p.published));
    }
    // The other folder style: "Published" in front of "Native". The data layer's rule finds no
    // twin folder for either side; same names in both.
    seed += "folder | Projects\\Plant\\Native\\Drawings\nfolder | Projects\\Plant\\Published\\Native\\Drawings\n";
    // The clean attributes are used unchanged for both halves, so the only thing special about
    // this pair is where its folders lie.
    seed += SeedDoc("Projects\\Plant\\Native\\Drawings", "660-M-10020/B", Clean("660-M-10020/B", "Native"));
    seed += SeedDoc("Projects\\Plant\\Published\\Native\\Drawings", "660-M-10020/B",
                    Clean("660-M-10020/B", "Published"));
    // Folders whose path says "Reference" are skipped, in lower case they are checked.
    seed += "folder | Projects\\Plant\\Reference Drawings\nfolder | Published\\Projects\\Plant\\Reference Drawings\n";
    // Carries the same typo as 660-M-10031/B below. After a branch run the typo must still be here
    // and be gone there, which tells a skipped folder from a checked one.
    seed += SeedDoc("Projects\\Plant\\Reference Drawings", "660-M-10030/B", {{"TITLE1", "PROCES PLANT"}});
    seed += "folder | Projects\\Plant\\reference\nfolder | Published\\Projects\\Plant\\reference\n";
    seed += SeedDoc("Projects\\Plant\\reference", "660-M-10031/B",
                    Apply(Clean("660-M-10031/B", "Native"), {{"TITLE1", "PROCES PLANT"}}));
    // Its published half is still in the workflow's first state: checked by its own state.
    seed += SeedDoc("Published\\Projects\\Plant\\reference", "660-M-10031/B", Clean("660-M-10031/B", "Published"),
                    "1.Create");
    Seed(seed);
  }

  // Gives the 16 native halves in the order of Pairs(), then both halves of the other folder
  // style, 18 in all. The documents in the two reference folders are left out, so they are reached
  // only by the run on the branch.
  std::vector<std::string> NativeDocs() const {
    std::vector<std::string> docs;
    for (const Pair& p : Pairs()) docs.push_back(std::string(kNative) + "\\" + p.name);
    docs.push_back("Projects\\Plant\\Native\\Drawings\\660-M-10020/B");
    docs.push_back("Projects\\Plant\\Published\\Native\\Drawings\\660-M-10020/B");
    return docs;
  }

  static std::string Expected(const char* name) {
    return ReadText(std::filesystem::path(EXPECTED_DIR) / name);
  }

  // The report compared line by line, so a difference names its line.
  static void ExpectSameLines(const std::string& actual, const std::string& expected) {
    // Reading by lines ignores whether the last line ends in a newline: "a" and "a\n" count as
    // equal.
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int line = 1;; ++line) {
      // Both streams are read in every round, even when one has ended, so they stay in step and a
      // surplus line is shown against "<end>".
      bool moreA = static_cast<bool>(std::getline(a, la)), moreE = static_cast<bool>(std::getline(e, le));
      if (!moreA && !moreE) break;
      // ASSERT stops at the first difference, since one inserted line would shift all that follow.
      // It returns from this helper only; the calling test goes on with its next check.
      ASSERT_TRUE(moreA && moreE && la == le) << "line " << line << "\nactual:   " << (moreA ? la : "<end>")
                                              << "\nexpected: " << (moreE ? le : "<end>") << "\n\n" << actual;
    }
  }

  // The command's log (its file name starts with the user's and the log's names) without its
  // header (host name) and with every time text as "<time>": the same lines in the same order
  // on every machine.
  std::string PlainLog(const std::string& logName) const {
    std::string log;
    // Directory order is unspecified, so the text is only predictable while a single log matches.
    // The prefix must sit at the start of the name, which keeps "tester_BULK_CHECK-ATTS_" out when
    // "CHECK-ATTS" is asked for.
    for (auto& e : std::filesystem::directory_iterator(home / "logs"))
      if (e.path().filename().string().rfind("tester_" + logName + "_", 0) == 0) log += ReadText(e.path());
    const size_t computer = log.find("\tComputername:\t");
    // Cuts from the start through the end of the computer line. If that line had no newline, npos
    // + 1 would be 0 and nothing would be erased.
    if (computer != std::string::npos) log.erase(0, log.find('\n', computer) + 1);
    // Matches times such as "Mon Jan  5 09:07:03 2015", where a one-digit day is padded with a
    // blank.
    static const std::regex time("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
    return std::regex_replace(log, time, "<time>");
  }
};

TEST_F(CheckAttsRun, DocumentsReportOnePairPerFindingAndStoreTheCorrections) {
  const std::string script =
      "box | caption=Corvane Check Attributes | text~TOTAL 18 Documents\\n | press=OK\n"
      "file | title=Select Report File | path=C:\\Reports\\atts.txt\n"
      "box | caption=Corvane | text=Report complete. Open in notepad? | press=No\n";
  std::filesystem::create_directories(C("Reports"));
  WriteText(base / "opener", "#!/bin/sh\necho \"$@\" >> \"" + (base / "opened.txt").string() + "\"\n");
  chmod((base / "opener").c_str(), 0755);
  setenv("CORVANE_OPEN", (base / "opener").c_str(), 1);
  ASSERT_EQ(Run("Check attributes", NativeDocs(), script), 0) << output << Transcript();
  EXPECT_FALSE(std::filesystem::exists(base / "opened.txt"));   // No opens nothing
  ExpectSameLines(ReadText(C("Reports\\atts.txt")), Expected("documents_report.txt"));
  ExpectSameLines(PlainLog("CHECK-ATTS"), Expected("documents_log.txt"));

  // Expected values of native halves after the run; "" stands for an attribute that is gone. Some
  // rows pin what must not change: 660-PF-10007/B keeps its mixed-case discipline although its
  // twin has capitals, and CANCELLED survives in the first state, where APPROVED on 660-M-10012/B
  // becomes NUMBER ISSUED.
  const struct {
    const char* doc;
    const char* name;
    const char* value;
  } stored[] = {
      {"660-M-10001/B", "TITLE1", "PROCESS PLANT"},
      {"121-M-10002/B", "TITLE1", "STACKER RECLAIMER"},
      {"660-M-10004/B", "LOCATION_PREFIX", ""},
      {"660-M-10004/B", "PLANT_AREA_CODE", "660"},
      {"660-PF-10006/B", "DISCIPLINE", "PROCESS FLOW DIAGRAMS"},
      {"660-PF-10007/B", "DISCIPLINE", "Process Flow Diagrams"},
      {"660-M-10012/B", "REVISION_STATUS", "NUMBER ISSUED"},
      {"660-M-10013/B", "REVISION_STATUS", "CANCELLED"},
  };
  for (const auto& s : stored) {
    Atts atts = Attributes(std::string(kNative) + "\\" + s.doc);
    // Asks count first, so an absent attribute reads as "" and compares equal to a row with an
    // empty value.
    EXPECT_EQ(atts.count(s.name) ? atts[s.name] : "", s.value) << s.doc << " " << s.name;
  }
  // The published half is checked (and corrected) but not reported.
  EXPECT_EQ(Attributes(std::string(kPublished) + "\\660-M-10016/B")["DOCUMENT_NATURE"], "published");
  const std::string log = Logs();
  // 660-M-10015/B is the one document in this selection without SEQNO.
  EXPECT_NE(log.find("\tNO SEQ - RETURN -1\n"), std::string::npos);
  EXPECT_NE(log.find("\tSELREPO no pth file\n"), std::string::npos);
  // The chosen path is kept for the next run, in the client's own notation and not as a host path.
  EXPECT_EQ(ReadText(C("Temp\\tabulon_checkatts_tester.pth")), "C:\\Reports\\atts.txt\n");
}

TEST_F(CheckAttsRun, BranchSkipsReferenceFoldersAndHandsTheReportToTheOpener) {
  // Prints each argument on a line of its own and appends. The exact comparison further down
  // therefore also proves one call with one argument.
  WriteText(base / "opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (base / "opened.txt").string() + "\"\n");
  chmod((base / "opener").c_str(), 0755);
  setenv("CORVANE_OPEN", (base / "opener").c_str(), 1);
  // Starts with the file picker: a run on a folder has no confirmation box to answer, unlike a run
  // on selected documents.
  const std::string script =
      "file | title=Select Report File | path=C:\\Reports\\branch.txt\n"
      "box | caption=Corvane | text=Report complete. Open in notepad? | press=Yes\n";
  std::filesystem::create_directories(C("Reports"));
  ASSERT_EQ(Run("Check attributes", {}, script, "Projects\\Plant"), 0) << output << Transcript();
  ExpectSameLines(ReadText(C("Reports\\branch.txt")), Expected("branch_report.txt"));
  ExpectSameLines(PlainLog("BULK_CHECK-ATTS"), Expected("branch_log.txt"));
  EXPECT_EQ(ReadText(base / "opened.txt"), C("Reports/branch.txt").string() + "\n");
  const std::string log = Logs();
  EXPECT_NE(log.find("\tproj skipped, reference/cancelled etc\n"), std::string::npos) << log;
  // The folder with "reference" in lower case was checked and its typo fixed.
  EXPECT_EQ(Attributes("Projects\\Plant\\reference\\660-M-10031/B")["TITLE1"], "PROCESS PLANT");
  // Seeded as APPROVED by Clean(), so this value can only come from the correction for the first
  // state.
  EXPECT_EQ(Attributes("Published\\Projects\\Plant\\reference\\660-M-10031/B")["REVISION_STATUS"], "NUMBER ISSUED");
  EXPECT_EQ(Attributes("Projects\\Plant\\Reference Drawings\\660-M-10030/B")["TITLE1"], "PROCES PLANT");
}

TEST_F(CheckAttsRun, ConfirmationTextsAndCancelWriteNothing) {
  const std::vector<std::string> all = NativeDocs();
  // The endings hold a backslash and an n, not a line break, because that is how the transcript
  // writes one. Three documents get the "docs" wording with a question, one gets the singular, and
  // seven get "Documents" without a question, the last five names before the total.
  const struct {
    size_t count;
    const char* ending;
    std::string steps;
  } cases[] = {
      {3, "\\n\\nTOTAL 3 docs\\n\\nCheck these?", "box | caption=Corvane Check Attributes | press=Cancel\n"},
      {7, "\\n660-M-10003/B\\n660-M-10004/B\\nN660-M-10005/B\\n660-PF-10006/B\\n660-PF-10007/B\\n\\nTOTAL 7 Documents\\n",
       "box | caption=Corvane Check Attributes | press=Cancel\n"},
      {1, "\\n660-M-10001/B\\n\\nTOTAL 1 doc\\n\\nCheck this?",
       "box | caption=Corvane Check Attributes | press=OK\nfile | title=Select Report File | press=Cancel\n"},
  };
  for (const auto& c : cases) {
    // Takes the documents from the front of the list, so seven end with 660-M-10003/B to
    // 660-PF-10007/B, the names in the second case.
    std::vector<std::string> docs(all.begin(), all.begin() + c.count);
    ASSERT_EQ(Run("Check attributes", docs, c.steps), 0) << output << Transcript();
    const std::string t = Transcript();
    // Adding the buttons field pins the end of the box text: anything after the expected ending
    // would make the search fail.
    EXPECT_NE(t.find(std::string(c.ending) + " | buttons=OKCancel"), std::string::npos) << t;
  }
  EXPECT_FALSE(std::filesystem::exists(C("Temp\\tabulon_checkatts_tester.pth")));
  // The first document is in all three selections and has a typo that a completed check would
  // correct, so one look covers every cancelled run.
  EXPECT_EQ(Attributes(all[0])["TITLE1"], "PROCES PLANT");
  // Cancel at the picker of the folder command: nothing written either.
  ASSERT_EQ(Run("Check attributes", {}, "file | title=Select Report File | press=Cancel\n", "Projects\\Plant"), 0)
      << output << Transcript();
  EXPECT_EQ(Attributes(all[0])["TITLE1"], "PROCES PLANT");
}

TEST_F(CheckAttsRun, ReportInTheWorkFolderIsRefusedAndTheChoiceIsRemembered) {
  std::filesystem::create_directories(C("Reports"));
  const std::string doc = std::string(kNative) + "\\660-M-10009/B";
  // The refused path is written in another case than the folder itself, so the refusal must not
  // depend on case. After the box the picker comes up again and takes the second path.
  const std::string script =
      "box | caption=Corvane Check Attributes | press=OK\n"
      "file | title=Select Report File | path=c:\\temp\\CHECKATTS\\mine.txt\n"
      "box | caption=Corvane Check Attributes | text~cannot be kept in the work folder | press=OK\n"
      "file | title=Select Report File | path=C:\\Reports\\one.txt\n"
      "box | caption=Corvane | text=Report complete. Open in notepad? | press=No\n";
  ASSERT_EQ(Run("Check attributes", {doc}, script), 0) << output << Transcript();
  EXPECT_NE(ReadText(C("Reports\\one.txt")).find("\t TITLE2 = BLANK\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(C("Temp\\checkatts\\mine.txt")));
  // Only the accepted path is remembered, not the refused one.
  EXPECT_EQ(ReadText(C("Temp\\tabulon_checkatts_tester.pth")), "C:\\Reports\\one.txt\n");

  // The next run offers the remembered path; a report that cannot be created gets its box and
  // neither "Report complete" nor "Report empty".
  const std::string again =
      "box | caption=Corvane Check Attributes | press=OK\n"
      "file | title=Select Report File | path=C:\\No such folder\\two.txt\n"
      "box | caption=Corvane Check Attributes | text=The report C:\\No such folder\\two.txt could not be written. | "
      "press=OK\n";
  ASSERT_EQ(Run("Check attributes", {doc}, again), 0) << output << Transcript();
  EXPECT_NE(Logs().find("\tSELREPO pth file read as C:\\Reports\\one.txt\n"), std::string::npos);
  // Relies on the transcript holding the latest run alone, as the first run in this test did show
  // "Report complete".
  EXPECT_EQ(Transcript().find("Report complete"), std::string::npos);
  EXPECT_EQ(Transcript().find("Report empty"), std::string::npos);
}

TEST_F(CheckAttsRun, ReportInAReadOnlyFolderGetsItsBox) {
  std::filesystem::create_directories(C("Locked"));
  chmod(C("Locked").c_str(), 0555);
  // Permission bits do not stop a user such as root, for whom the report would be written and the
  // scripted box never appear. The test is skipped then, and this can only be asked after the
  // chmod.
  if (access(C("Locked").c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write into read-only folders";
  const std::string script =
      "box | caption=Corvane Check Attributes | press=OK\n"
      "file | title=Select Report File | path=C:\\Locked\\r.txt\n"
      "box | caption=Corvane Check Attributes | text~could not be written | press=OK\n";
  ASSERT_EQ(Run("Check attributes", {std::string(kNative) + "\\660-M-10009/B"}, script), 0) << output << Transcript();
}

// The document code's parts and the required-attribute list, one pair per case: a blank part is a
// bad document code and nothing of that half is corrected; a required name needs two characters
// (a CR LF file's line end is not one of them).
class CodeRun : public E2eTest {
 protected:
  // Leaves seeding to the test, which builds its documents from its own case table.
  void SetUp() override {
    E2eTest::SetUp();
    WriteText(home / "sys" / "plantareas.txt", "660 PROCESS PLANT\n");
    // If the CR counted, the second line would be two characters long and Z would become a
    // required name.
    WriteText(home / "sys" / "Required_Atts.txt", "XY\r\nZ\r\n");
    WriteText(home / "sys" / "Title1_Fixes.txt", "typo | | PROCESS PLANT | PROCES PLANT\n");
  }
};

TEST_F(CodeRun, BlankCodePartsAreBadCodesAndTwoCharacterLinesAreRequired) {
  struct Case {
    const char* name;
    const char* blank;   // the native half's part left blank ("" none)
  } cases[] = {{"660-M-20001/B", "SEQNO"},       {"660-M-20002/B", "DISCIPLINE_CODE"},
               {"660-M-20003/B", "REVISION_NO"}, {"660-M-20004/B", "DRAWING_NO"},
               {"660-M-20005/B", ""}};
  std::string seed = "folder | " + std::string(kNative) + "\nfolder | " + kPublished + "\n";
  std::vector<std::string> docs;
  for (const Case& c : cases) {
    // Every native half gets the typo, the last case included, so the title shows afterwards
    // whether corrections were made. That last case is the control: its code is complete and its
    // title must change.
    Atts native = Apply(Clean(c.name, "Native"), {{"TITLE1", "PROCES PLANT"}});
    // Only the attribute goes; the document's name still contains the part, so a code pieced
    // together from the name would not be reported as bad.
    if (*c.blank) native.erase(c.blank);
    seed += SeedDoc(kNative, c.name, native) + SeedDoc(kPublished, c.name, Clean(c.name, "Published"));
    docs.push_back(std::string(kNative) + "\\" + c.name);
  }
  Seed(seed);
  std::filesystem::create_directories(C("Reports"));
  ASSERT_EQ(Run("Check attributes", docs,
                "box | caption=Corvane Check Attributes | text~TOTAL 5 Documents | press=OK\n"
                "file | title=Select Report File | path=C:\\Reports\\codes.txt\n"
                "box | caption=Corvane | text=Report complete. Open in notepad? | press=No\n"),
            0)
      << output << Transcript();
  const std::string report = ReadText(C("Reports\\codes.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = Attributes(std::string(kNative) + "\\" + c.name)["TITLE1"];
    if (*c.blank) {
      EXPECT_NE(report.find(std::string(c.name) + "   (native)\t - BAD DOCUMENT CODE. SKIPPED\n"), std::string::npos)
          << report;
      EXPECT_EQ(title, "PROCES PLANT");   // nothing corrected
    } else {
      EXPECT_EQ(title, "PROCESS PLANT");
    }
  }
  // None of the seeded documents has an attribute XY, so the finding has to appear if the
  // two-character line was accepted.
  EXPECT_NE(report.find("\t XY = BLANK\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("\t Z"), std::string::npos) << report;
}

// The work folder's pair report holds the last pair's lines only, also when the pair before
// wrote a longer one.
TEST_F(CheckAttsRun, PairReportHoldsOnlyTheLastPair) {
  std::filesystem::create_directories(C("Reports"));
  const std::string script =
      "box | caption=Corvane Check Attributes | press=OK\n"
      "file | title=Select Report File | path=C:\\Reports\\r.txt\n"
      "box | caption=Corvane | press=No\n";
  // The order matters: the pair with the correction runs first and the one without a twin last, so
  // leftovers of the first would show in the work file.
  ASSERT_EQ(Run("Check attributes", {std::string(kNative) + "\\660-M-10001/B", std::string(kNative) + "\\660-M-10014/B"},
                script),
            0)
      << output << Transcript();
  const std::string last = "660-M-10014/B   (native) \tCORRESPONDING PUBLISHED DOCUMENT NOT FOUND (IN SAME FOLDER)\n";
  // Compared whole, not searched, since a search would also succeed with old lines around the new
  // one. The chosen report is searched for both pairs below, as it collects the entire run.
  EXPECT_EQ(ReadText(C("Temp\\checkatts\\docreport.txt")), last);
  const std::string report = ReadText(C("Reports\\r.txt"));
  EXPECT_NE(report.find("fixed TITLE1 typo 'PROCES PLANT'->'PROCESS PLANT'"), std::string::npos) << report;
  EXPECT_NE(report.find(last), std::string::npos) << report;
}

TEST_F(CheckAttsRun, WithoutRequiredAttsFileNoBlankFindings) {
  // SetUp has already written both files, so they are taken away here, before the run reads them.
  std::filesystem::remove(home / "sys" / "Required_Atts.txt");
  std::filesystem::remove(home / "sys" / "Title1_Fixes.txt");
  std::filesystem::create_directories(C("Reports"));
  const std::string script =
      "box | caption=Corvane Check Attributes | press=OK\n"
      "file | title=Select Report File | path=C:\\Reports\\r.txt\n"
      "box | caption=Corvane | press=No\n";
  // One document lacks the required TITLE2 and the other has the known typo. With the files in
  // place each would give a finding, so a silent report is due to their absence.
  ASSERT_EQ(Run("Check attributes", {std::string(kNative) + "\\660-M-10009/B", std::string(kNative) + "\\660-M-10001/B"},
                script),
            0)
      << output << Transcript();
  const std::string report = ReadText(C("Reports\\r.txt"));
  EXPECT_EQ(report.find("BLANK"), std::string::npos) << report;
  EXPECT_EQ(report.find("fixed TITLE1"), std::string::npos) << report;
  const std::string log = Logs();
  // The missing lists are noted in the log only; the run itself still ends with 0 and writes its
  // report.
  EXPECT_NE(log.find("\t REQ ATTS FILE FAILED"), std::string::npos) << log;
  EXPECT_NE(log.find("\tTITLE1 FIXES FILE FAILED - no TITLE1 fixes\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace attchecks
