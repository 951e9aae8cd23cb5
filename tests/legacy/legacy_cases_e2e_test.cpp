// "Create Legacy Version" end to end, the ways a drawing is passed over and the survey: each skip
// cause's note, Legacy.log text and what the datasource is left with; the missing installation
// pieces; the survey's list and the QMAR question; the pause after every 20th document.
#include "legacy_fixture.h"

namespace volumes_test {
namespace {

const std::string kNumber = "660-M-12345/2";

class LegacyCases : public LegacyTest {
 protected:
  // One side of a drawing: `options` are the document line's fields after its name.
  static std::string Side(const std::string& folder, const std::string& number, const std::string& options,
                          const std::string& nature, const std::string& title = "PUMP HOUSE") {
    return "document | " + folder + " | " + number + options + "\nattr | DRAWING_NO | " + number +
           "\nattr | DOC_NO_AKA_DRAWING_NO | " + number + "\nattr | TITLE1 | " + title +
           "\nattr | REVISION_STATUS | APPROVED\nattr | DOCUMENT_NATURE | " + nature + "\n";
  }
  static std::string NativeSide(const std::string& options = " | file=660-M-12345_2.dgn | app=MicroStation") {
    return Side(kNativeFolder, kNumber, options + " | state=7.Published | content=design file", "Native");
  }
  std::string PublishedSide(const std::string& options = " | file=660-M-12345_2.pdf | app=Acrobat PDF") {
    return Side(kPublishedFolder, kNumber, options + " | state=2.Distribute | source=" + (base / "pub.pdf").string(),
                "Published");
  }
  static std::string Seeded() {
    return "columns | Drawings | text | DOC_NO_AKA_DRAWING_NO\napplication | 5 | Text Editor\n"
           "application | 6 | Microsoft Excel\n";
  }
  // Both active sides' REVISION_STATUS and states as given, neither held by anyone.
  void ExpectSides(const char* pubStatus, const char* nativeStatus, const char* pubState, const char* nativeState) {
    DsReader ds(base / "ds");
    Doc pub = ds.Get(kPublishedFolder, kNumber), native = ds.Get(kNativeFolder, kNumber);
    EXPECT_EQ(pub.atts["REVISION_STATUS"], pubStatus);
    EXPECT_EQ(native.atts["REVISION_STATUS"], nativeStatus);
    EXPECT_EQ(pub.state, pubState);
    EXPECT_EQ(native.state, nativeState);
    EXPECT_EQ(pub.holder, "");
    EXPECT_EQ(native.holder, "");
  }
  // Runs the command; the survey box is answered OK, then the box naming a drawing left unfinished
  // (when `left` is given), then the closing box. `extra` goes to pwexplorer (failure injection).
  void RunLegacy(const std::vector<std::string>& docs, const std::string& closing, const std::string& left = "",
                 const std::string& extra = "") {
    ASSERT_EQ(Run("Create Legacy Version", docs,
                  "box | caption=Corvane Legacy Version | text~Legacy Version selected for | press=OK\n" +
                      (left.empty() ? "" : "box | caption=Corvane Legacy Version | text~" + left + " | press=OK\n") +
                      "box | caption=Corvane Legacy Version | text~" + closing + " | press=OK\n",
                  extra),
              0)
        << output << Transcript();
  }
};

// Each skip cause: the closing box's note, the Legacy.log text, nothing left checked out by the
// run, and the older versions the steps before the cause made. A cause either side shows before
// anything changes (application, file, a check-out by another user, named) leaves both sides
// untouched. A check-out or check-in that fails after the version is made leaves that side
// superseded in its previous state, the other side as it was (native failing) or untouched
// (published failing); a failed check-in is freed and named in its own box with the datasource's
// reason, the state, status and version it is left in.
TEST_F(LegacyCases, SkipCausesAreNotedLoggedAndLeaveNothingCheckedOut) {
  struct Case {
    const char* what;
    std::string seed;
    std::string selected;   // FOLDER\NAME
    const char* note;       // in the closing box, "\n" as the transcript writes it
    const char* log;        // in Legacy.log
    const char* processed;  // the closing box's count
    int versions;           // older versions made
    std::string fail = "";  // pwexplorer's failure injection
    std::string left = "";  // the box naming the drawing left unfinished
    // The active sides' state and REVISION_STATUS afterwards (not checked when empty).
    std::string pubState = "", pubStatus = "", nativeState = "", nativeStatus = "";
  } cases[] = {
      {"no published document", NativeSide(), std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 has no published record, skipped\\n", "660-M-12345/2 no published record, skipped",
       "0 files processed, 1 files skipped", 0},
      {"no native document", PublishedSide(), std::string(kPublishedFolder) + "\\" + kNumber,
       "660-M-12345/2 has no native record, skipped\\n", "660-M-12345/2 no native record, skipped",
       "0 files processed, 1 files skipped", 0},
      {"published of another application", NativeSide() + PublishedSide(" | file=660-M-12345_2.txt | app=Text Editor"),
       std::string(kNativeFolder) + "\\" + kNumber, "660-M-12345/2 is of unsupported type 'Text Editor', skipped\\n",
       " Published - unsupported type 'Text Editor', skipped\n", "0 files processed, 1 files skipped", 0},
      {"published without a file", NativeSide() + PublishedSide(" | app=Acrobat PDF"),
       std::string(kNativeFolder) + "\\" + kNumber, "660-M-12345/2 Published Doc has no file, skipped\\n",
       " Published - file missing, skipped\n", "0 files processed, 1 files skipped", 0},
      // Accepted applications whose files the stamping worker cannot stamp: both sides untouched.
      {"published spreadsheet", NativeSide() + PublishedSide(" | file=660-M-12345_2.XLS | app=Microsoft Excel"),
       std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 Published file '660-M-12345_2.XLS' cannot be stamped, skipped\\n",
       " Published - cannot stamp '660-M-12345_2.XLS', skipped\n", "0 files processed, 1 files skipped", 0, "", "",
       "2.Distribute", "APPROVED", "7.Published", "APPROVED"},
      {"native word-processor document of the newer format",
       NativeSide(" | file=660-M-12345_2.docx | app=Microsoft Word") + PublishedSide(),
       std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 Native file '660-M-12345_2.docx' cannot be stamped, skipped\\n",
       " Published not touched\n660-M-12345/2 Native - cannot stamp '660-M-12345_2.docx', skipped\n",
       "0 files processed, 1 files skipped", 0, "", "", "2.Distribute", "APPROVED", "7.Published", "APPROVED"},
      // A side another user holds: the drawing is passed over before either side changes.
      {"published checked out by another user",
       NativeSide() + PublishedSide(" | file=660-M-12345_2.pdf | app=Acrobat PDF | holder=other"),
       std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 published document is checked out by other, skipped\\n",
       " Published - published checked out by other, skipped\n", "0 files processed, 1 files skipped", 0, "", "",
       "2.Distribute", "APPROVED", "7.Published", "APPROVED"},
      {"native of another application", NativeSide(" | file=660-M-12345_2.txt | app=Text Editor") + PublishedSide(),
       std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 native is of unsupported type 'Text Editor', skipped\\n",
       " Published not touched\n660-M-12345/2 Native - unsupported type 'Text Editor', skipped\n",
       "0 files processed, 1 files skipped", 0},
      {"native without a file", NativeSide(" | app=MicroStation") + PublishedSide(),
       std::string(kNativeFolder) + "\\" + kNumber, "660-M-12345/2 no Native file exists, native skipped\\n",
       " Published not touched\n660-M-12345/2 Native - file missing, skipped\n", "0 files processed, 1 files skipped",
       0},
      {"native checked out by another user",
       NativeSide(" | file=660-M-12345_2.dgn | app=MicroStation | holder=other") + PublishedSide(),
       std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 native document is checked out by other, skipped\\n",
       " Published - native checked out by other, skipped\n", "0 files processed, 1 files skipped", 0, "", "",
       "2.Distribute", "APPROVED", "7.Published", "APPROVED"},
      {"both sides checked out by another user",
       NativeSide(" | file=660-M-12345_2.dgn | app=MicroStation | holder=other") +
           PublishedSide(" | file=660-M-12345_2.pdf | app=Acrobat PDF | holder=other"),
       std::string(kPublishedFolder) + "\\" + kNumber,
       "660-M-12345/2 published document is checked out by other, skipped\\n",
       " Published - published checked out by other, skipped\n", "0 files processed, 1 files skipped", 0, "", "",
       "2.Distribute", "APPROVED", "7.Published", "APPROVED"},
      {"published check-out fails", NativeSide() + PublishedSide(), std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 unable to check out Published, skipped\\n", " Published failed to check out file, skipped\n",
       "0 files processed, 1 files skipped", 1, "--fault fail@aaApi_CheckOutDocument:1", "",
       "8.Previous Revision (Published)", "SUPERSEDED", "7.Published", "APPROVED"},
      {"published check-in fails", NativeSide() + PublishedSide(), std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 unable to upload new doc, skipped\\n", " Published cant check in file\n",
       "0 files processed, 1 files skipped", 1, "--fault fail@aaApi_CheckInDocument:1",
       "660-M-12345/2 (published) was not made legacy: it could not be checked in "
       "(aaApi_CheckInDocument call 1 failed (injected))\\nIt is left in state '8.Previous Revision (Published)' "
       "with status 'SUPERSEDED', version 'FINAL-DISCONTINUED'.",
       "8.Previous Revision (Published)", "SUPERSEDED", "7.Published", "APPROVED"},
      {"native check-out fails", NativeSide() + PublishedSide(), std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 unable to check out native, pub doc ok, native skipped\\n",
       " Published OK\n660-M-12345/2 Native cant check out file, skipped\n", "1 files processed, 0 files skipped", 2,
       "--fault fail@aaApi_CheckOutDocument:2", "", "2.Distribute", "LEGACY USE ONLY", "8.Previous Revision", "SUPERSEDED"},
      {"native check-in fails", NativeSide() + PublishedSide(), std::string(kNativeFolder) + "\\" + kNumber,
       "660-M-12345/2 unable to chkin new native doc, pub doc ok, native skipped\\n",
       " Published OK\n660-M-12345/2 Native cant check in file\n", "1 files processed, 0 files skipped", 2,
       "--fault fail@aaApi_CheckInDocument:2",
       "660-M-12345/2 (native) was not made legacy: it could not be checked in "
       "(aaApi_CheckInDocument call 2 failed (injected))\\nIt is left in state '8.Previous Revision' "
       "with status 'SUPERSEDED', version 'FINAL-DISCONTINUED'.",
       "2.Distribute", "LEGACY USE ONLY", "8.Previous Revision", "SUPERSEDED"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(base / "ds");
    fs::remove(home / "sys" / "Legacy.log");
    Seed(Seeded() + k.seed);
    RunLegacy({k.selected}, k.note, k.left, k.fail);
    EXPECT_NE(Transcript().find(k.processed), std::string::npos) << Transcript();
    EXPECT_NE(LegacyLog().find(k.log), std::string::npos) << LegacyLog();
    DsReader ds(base / "ds");
    EXPECT_EQ(ds.Query("SELECT count(*) FROM documents d JOIN users u ON u.id = d.out_user_id WHERE u.name = 'designer'")[0][0],
              "0");
    EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE active_id IS NOT NULL")[0][0], std::to_string(k.versions));
    if (k.pubState.empty()) continue;
    Doc pub = ds.Get(kPublishedFolder, kNumber), native = ds.Get(kNativeFolder, kNumber);
    EXPECT_EQ(pub.state, k.pubState);
    EXPECT_EQ(pub.atts["REVISION_STATUS"], k.pubStatus);
    EXPECT_EQ(native.state, k.nativeState);
    EXPECT_EQ(native.atts["REVISION_STATUS"], k.nativeStatus);
  }
}

// A state write that fails: the side takes the workflow's fallback state, and the closing box names
// the drawing with the state each side is left in (the native side's fallback moves the published
// side back too). The calls, in order: published previous state, published final state, native
// previous state, native final state.
TEST_F(LegacyCases, AStateNotSetIsNamedInTheSummary) {
  struct Case {
    int call;
    const char* note;
    const char* pubState;
    const char* nativeState;
  } cases[] = {
      {1, "660-M-12345/2 published state could not be set to '8.Previous Revision (Published)', left in '7.Published'",
       "2.Distribute", "7.Published"},
      {2, "660-M-12345/2 published state could not be set to '2.Distribute', left in '7.Published'", "7.Published",
       "7.Published"},
      {4,
       "660-M-12345/2 native state could not be set to '7.Published', left in '8.Previous Revision', published "
       "moved back to '1.Create'",
       "1.Create", "8.Previous Revision"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.note);
    fs::remove_all(base / "ds");
    Seed(Seeded() + NativeSide() + PublishedSide());
    RunLegacy({std::string(kNativeFolder) + "\\" + kNumber}, k.note, "",
              "--fault fail@aaApi_SetDocumentState:" + std::to_string(k.call));
    EXPECT_NE(Transcript().find("1 files processed, 0 files skipped"), std::string::npos) << Transcript();
    EXPECT_NE(Logs().find(k.note), std::string::npos) << Logs();
    ExpectSides("LEGACY USE ONLY", "LEGACY USE ONLY", k.pubState, k.nativeState);
  }
}

// A side the user running the command holds checked out is this user's own work in hand: it is
// processed like any other, not passed over as held by someone else, and nothing stays held.
TEST_F(LegacyCases, ASideTheUserHoldsIsProcessed) {
  struct Case {
    const char* what;
    std::string seed;
  } cases[] = {
      {"published", NativeSide() + PublishedSide(" | file=660-M-12345_2.pdf | app=Acrobat PDF | holder=designer")},
      {"native", NativeSide(" | file=660-M-12345_2.dgn | app=MicroStation | holder=designer") + PublishedSide()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(base / "ds");
    Seed(Seeded() + k.seed);
    RunLegacy({std::string(kNativeFolder) + "\\" + kNumber}, "1 files processed, 0 files skipped");
    EXPECT_EQ(Transcript().find("checked out by"), std::string::npos) << Transcript();
    ExpectSides("LEGACY USE ONLY", "LEGACY USE ONLY", "2.Distribute", "7.Published");
  }
}

// What the stamping needs is checked before any drawing changes: without the document stamper or a
// seed file, or with a stamp line no stamp can show, the run ends at one box with both sides as
// they were: no version, no state, no status, no Legacy.log.
TEST_F(LegacyCases, MissingStampingPieceChangesNothing) {
  struct Case {
    const char* what;
    const char* removed;     // under sys, "" for none
    const char* cancelText;  // CancelText.txt, null: the fixture's
    const char* caption;
    const char* box;
  } cases[] = {
      {"stamper", "inkwarden.exe", nullptr, "Corvane CancelRev", "Quashel Sys Files must be installed"},
      {"seed image", "empty.tif", nullptr, "Corvane CancelRev", "Quashel Seed Files must be installed"},
      {"seed design file", "empty.dgn", nullptr, "Corvane CancelRev", "Quashel Seed Files must be installed"},
      {"stamp line with a control character", "", "LEGACY USE ONLY\nNot for\x7f new work\nDoc Control\n2026-12-16\n",
       "Corvane Legacy Version", "holds a control character:\\nNot for"},
  };
  const fs::path sys = home / "sys";
  fs::create_directories(base / "kept");
  for (const char* piece : {"inkwarden.exe", "empty.tif", "empty.dgn", "revquash.ma", "CancelText.txt"})
    fs::copy_file(sys / piece, base / "kept" / piece, fs::copy_options::overwrite_existing);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (const char* piece : {"inkwarden.exe", "empty.tif", "empty.dgn", "revquash.ma", "CancelText.txt"})
      fs::copy_file(base / "kept" / piece, sys / piece, fs::copy_options::overwrite_existing);
    if (*k.removed) fs::remove(sys / k.removed);
    if (k.cancelText) WriteText(sys / "CancelText.txt", k.cancelText);
    fs::remove_all(base / "ds");
    Seed(Seeded() + NativeSide() + PublishedSide());
    ASSERT_EQ(Run("Create Legacy Version", std::string(kNativeFolder) + "\\" + kNumber,
                  std::string("box | caption=") + k.caption + " | text~" + k.box + " | press=OK\n"),
              0)
        << output << Transcript();
    EXPECT_EQ(Transcript().find("Legacy Version selected for"), std::string::npos) << Transcript();
    EXPECT_FALSE(fs::exists(sys / "Legacy.log"));
    EXPECT_EQ(DsReader(base / "ds").Query("SELECT count(*) FROM documents WHERE active_id IS NOT NULL")[0][0], "0");
    ExpectSides("APPROVED", "APPROVED", "2.Distribute", "7.Published");
  }
}

// A double quote is normal in a stamp line: it reaches the stamp whole, and both sides go legacy.
TEST_F(LegacyCases, DoubleQuoteInAStampLineIsStampedWhole) {
  WriteText(home / "sys" / "CancelText.txt", "LEGACY USE ONLY\nNot for new work\nAuth by \"Doc Control\"\n2026-12-16\n");
  Seed(Seeded() + NativeSide() + PublishedSide());
  RunLegacy({std::string(kNativeFolder) + "\\" + kNumber}, "1 files processed, 0 files skipped");
  ExpectSides("LEGACY USE ONLY", "LEGACY USE ONLY", "2.Distribute", "7.Published");
  const Doc pub = DsReader(base / "ds").Get(kPublishedFolder, kNumber);
  EXPECT_NE(pub.content.find("(Auth by \"Doc Control\") Tj"), std::string::npos) << pub.content.substr(0, 2000);
}

// Without CancelText.txt the stamp lines are empty and the run goes on.
TEST_F(LegacyCases, MissingCancelTextGivesEmptyLinesAndTheRunGoesOn) {
  fs::remove(home / "sys" / "CancelText.txt");
  Seed(Seeded() + NativeSide() + PublishedSide());
  ASSERT_EQ(Run("Create Legacy Version", std::string(kNativeFolder) + "\\" + kNumber,
                "box | caption=Corvane Legacy Version | text~Title:   \\t \\n Subtitle:  \\n Auth By:  \\n Date:    \\t \\n"
                " | press=OK\n"
                "box | caption=Corvane Legacy Version | text~1 files processed, 0 files skipped | press=OK\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  EXPECT_EQ(ds.Get(kPublishedFolder, kNumber).atts["REVISION_STATUS"], "LEGACY USE ONLY");
  EXPECT_EQ(ds.Get(kNativeFolder, kNumber).atts["REVISION_STATUS"], "LEGACY USE ONLY");
}

std::string Numbered(int k) { return "660-M-" + std::to_string(10000 + k) + "/1"; }

// `count` native drawings without published twins (each passed over after its pause check).
std::string Drawings(int count, std::vector<std::string>& selection, const std::string& firstTitle = "PUMP HOUSE") {
  std::string seed;
  selection.clear();
  for (int k = 0; k < count; ++k) {
    seed += "document | " + std::string(kNativeFolder) + " | " + Numbered(k) + " | file=D" + std::to_string(k) +
            "_1.dgn | app=MicroStation | state=7.Published | content=x\nattr | DRAWING_NO | " + Numbered(k) +
            "\nattr | DOC_NO_AKA_DRAWING_NO | " + Numbered(k) + "\nattr | TITLE1 | " + (k ? "PUMP HOUSE" : firstTitle) +
            "\nattr | REVISION_STATUS | APPROVED\n";
    selection.push_back(std::string(kNativeFolder) + "\\" + Numbered(k));
  }
  return seed;
}

// 45 documents: the survey names the first 39, then "..and more"; Cancel changes nothing.
TEST_F(LegacyCases, SurveyNamesThirtyNineThenAndMore) {
  std::vector<std::string> selection;
  Seed(Seeded() + Drawings(45, selection));
  ASSERT_EQ(Run("Create Legacy Version", selection, "box | caption=Corvane Legacy Version | press=Cancel\n"), 0)
      << output << Transcript();
  const std::string t = Transcript();
  EXPECT_NE(t.find("Legacy Version selected for 45 documents\\n" + Numbered(0) + "\\n"), std::string::npos) << t;
  EXPECT_NE(t.find(Numbered(38) + "\\n\\n..and more\\nfrom ..\\sys\\CancelText.txt:"), std::string::npos) << t;
  for (int k = 39; k < 45; ++k) EXPECT_EQ(t.find(Numbered(k)), std::string::npos) << k;
  EXPECT_FALSE(fs::exists(home / "sys" / "Legacy.log"));
}

// A QMAR standard among the drawings: the question comes first; Cancel ends with nothing changed.
TEST_F(LegacyCases, QmarStandardCancelChangesNothing) {
  std::vector<std::string> selection;
  Seed(Seeded() + Drawings(2, selection, "QMAR STANDARD PUMP") + PublishedSide());
  ASSERT_EQ(Run("Create Legacy Version", selection,
                "box | caption=Corvane Legacy Version | text~Some of these documents are 'QMAR STANDARDS', continue? "
                "| press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Transcript().find("Legacy Version selected for"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / "sys" / "Legacy.log"));
  DsReader ds(base / "ds");
  EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE active_id IS NOT NULL")[0][0], "0");
}

// The pause comes after every 20th document: none for 19, one for 20 and for 21.
TEST_F(LegacyCases, PauseOnlyAfterTheTwentiethDocument) {
  struct Case {
    int count, pauses;
  } cases[] = {{19, 0}, {20, 1}, {21, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    fs::remove_all(base / "ds");
    fs::remove_all(home / "logs");
    fs::create_directories(home / "logs");
    std::vector<std::string> selection;
    Seed(Seeded() + Drawings(k.count, selection));
    RunLegacy(selection, "0 files processed, " + std::to_string(k.count) + " files skipped");
    const std::string logs = Logs();
    size_t pauses = 0;
    for (size_t at = logs.find("\tpause after document "); at != std::string::npos;
         at = logs.find("\tpause after document ", at + 1))
      ++pauses;
    EXPECT_EQ(pauses, static_cast<size_t>(k.pauses)) << logs;
    if (k.pauses) {
      EXPECT_NE(logs.find("\tpause after document 20\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace volumes_test
