// "Create Legacy Version" end to end: pwexplorer in a child process runs the command on a
// seeded drawing pair (a design file and a real PDF), with the batch stand-in, the document
// stamper and real Ghostscript laid out by scripts/install; the datasource is read back from
// its SQLite file.
#include <algorithm>

#include "legacy_fixture.h"

namespace volumes_test {
namespace {

const std::string kNative = std::string(kNativeFolder) + "\\660-M-12345/2";

class CreateLegacy : public LegacyTest {
 protected:
  static std::string Pair() {
    return "columns | Drawings | text | DOC_NO_AKA_DRAWING_NO\n"
           "document | Projects\\Plant\\Native\\Drawings | 660-M-12345/2 | file=660-M-12345_2.dgn | app=MicroStation "
           "| state=7.Published | content=old design file\n"
           "attr | DRAWING_NO | 660-M-12345/2\nattr | DOC_NO_AKA_DRAWING_NO | 660-M-12345/2\n"
           "attr | TITLE1 | PUMP HOUSE\nattr | REVISION_STATUS | APPROVED\nattr | DOCUMENT_NATURE | Native\n";
  }
  std::string Published(const std::string& source) {
    return "document | Projects\\Plant\\Published\\Native\\Drawings | 660-M-12345/2 | file=660-M-12345_2.pdf "
           "| app=Acrobat PDF | state=2.Distribute | source=" + source + "\n"
           "attr | DRAWING_NO | 660-M-12345/2\nattr | DOC_NO_AKA_DRAWING_NO | 660-M-12345/2\n"
           "attr | TITLE1 | PUMP HOUSE\nattr | REVISION_STATUS | APPROVED\nattr | DOCUMENT_NATURE | Published\n";
  }
  static std::string Boxes(const std::string& closing) {
    return "box | caption=Corvane Legacy Version | text~Legacy Version selected for 1 documents | press=OK\n"
           "box | caption=Corvane Legacy Version | text~" + closing + " | press=OK\n";
  }
};

TEST_F(CreateLegacy, BothSidesAreVersionedStampedAndMarkedLegacy) {
  Seed(Pair() + Published((base / "pub.pdf").string()));
  ASSERT_EQ(Run("Create Legacy Version", kNative, Boxes("1 files processed, 0 files skipped")), 0)
      << output << Transcript();
  DsReader ds(base / "ds");
  Doc pub = ds.Get(kPublishedFolder, "660-M-12345/2");
  Doc native = ds.Get(kNativeFolder, "660-M-12345/2");
  EXPECT_EQ(pub.atts["REVISION_STATUS"], "LEGACY USE ONLY");
  EXPECT_EQ(native.atts["REVISION_STATUS"], "LEGACY USE ONLY");
  EXPECT_EQ(pub.state, "2.Distribute");
  EXPECT_EQ(native.state, "7.Published");
  EXPECT_EQ(pub.holder, "");
  EXPECT_EQ(native.holder, "");
  // The active PDF is the stamped one: a valid PDF holding the four lines.
  EXPECT_EQ(pub.content.compare(0, 5, "%PDF-"), 0);
  for (const char* line : {"LEGACY USE ONLY", "Not for new work", "Doc Control", "2026-12-16"})
    EXPECT_NE(pub.content.find(line), std::string::npos) << line;
  // The older versions keep the former state and are superseded.
  auto older = ds.Query("SELECT coalesce(s.name, '') FROM documents d LEFT JOIN states s ON s.id = d.state_id "
                        "WHERE d.active_id IS NOT NULL ORDER BY d.id");
  ASSERT_EQ(older.size(), 2u);
  std::string log = LegacyLog();
  // The pair lies as Create Volumes lays it out ("Published" before the "Native" level): no
  // different-folders note.
  EXPECT_NE(log.find("660-M-12345/2 Published OK\n660-M-12345/2 Native \n"), std::string::npos) << log;
  EXPECT_EQ(Transcript().find("different folders"), std::string::npos) << Transcript();
}

// The published PDF could not be stamped (the stamping program made nothing): it is not checked
// in as legacy, its check-out is freed, and a box names the drawing; the next run finishes it.
TEST_F(CreateLegacy, AnUnstampedPdfIsNeverMarkedLegacy) {
  Seed(Pair() + Published((base / "pub.pdf").string()));
  setenv("CORVANE_FAULT", "ustation:nooutput", 1);
  int code = Run("Create Legacy Version", kNative,
                 "box | caption=Corvane Legacy Version | text~Legacy Version selected for 1 documents | press=OK\n"
                 "box | caption=Corvane Legacy Version | text~660-M-12345/2 (published) was not made legacy: CancelRev failed to create Pdf\\nIt is left in state '8.Previous Revision (Published)' with status 'SUPERSEDED' | press=OK\n"
                 "box | caption=Corvane Legacy Version | text~0 files processed, 1 files skipped | press=OK\n");
  unsetenv("CORVANE_FAULT");
  ASSERT_EQ(code, 0) << output << Transcript();
  DsReader ds(base / "ds");
  Doc pub = ds.Get(kPublishedFolder, "660-M-12345/2");
  EXPECT_NE(pub.atts["REVISION_STATUS"], "LEGACY USE ONLY");
  EXPECT_EQ(pub.holder, "");
  EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").atts["REVISION_STATUS"], "APPROVED");
  EXPECT_NE(LegacyLog().find(" CancelRev failed to create Pdf\n"), std::string::npos);

  // The next run, with the stamping program working again, finishes the drawing on its one
  // older version.
  ASSERT_EQ(Run("Create Legacy Version", kNative, Boxes("1 files processed, 0 files skipped")), 0)
      << output << Transcript();
  DsReader again(base / "ds");
  for (const char* folder : {kPublishedFolder, kNativeFolder}) {
    Doc doc = again.Get(folder, "660-M-12345/2");
    EXPECT_EQ(doc.atts["REVISION_STATUS"], "LEGACY USE ONLY") << folder;
    EXPECT_EQ(doc.holder, "");
  }
  EXPECT_EQ(again.Query("SELECT count(*) FROM documents WHERE active_id IS NOT NULL")[0][0], "2");
  EXPECT_NE(again.Get(kPublishedFolder, "660-M-12345/2").content.find("LEGACY USE ONLY"), std::string::npos);
}

// Skip causes on the published side: the summary note, the Legacy.log text and nothing changed.
TEST_F(CreateLegacy, SkippedPublishedSidesAreNotedAndLeftAlone) {
  struct Case {
    const char* what;
    std::string published;
    const char* note;
    const char* log;
  } cases[] = {
      {"superseded", Published((base / "pub.pdf").string()) + "attr | REVISION_STATUS | SUPERSEDED\n",
       "660-M-12345/2 rev status is SUPERSEDED, skipped\\n", " Published Rev status 'SUPERSEDED', skipped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "ds");
    fs::remove(home / "sys" / "Legacy.log");
    Seed(Pair() + c.published);
    ASSERT_EQ(Run("Create Legacy Version", kNative, Boxes(std::string(c.note) + "\\n0 files processed, 1 files skipped")),
              0)
        << output << Transcript();
    DsReader ds(base / "ds");
    Doc pub = ds.Get(kPublishedFolder, "660-M-12345/2");
    EXPECT_EQ(pub.holder, "");
    EXPECT_EQ(pub.state, "2.Distribute");
    EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE active_id IS NOT NULL")[0][0], "0");
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").atts["REVISION_STATUS"], "APPROVED");
    EXPECT_NE(LegacyLog().find(c.log), std::string::npos) << LegacyLog();
  }
}

// 45 documents with long drawing numbers: the survey box lists the notes that fit in its 2048
// characters, then one "..." line and the stamp lines; Cancel changes nothing.
TEST_F(CreateLegacy, ALongSurveyIsCutBehindOneLineAndCancelChangesNothing) {
  std::string seed = "columns | Drawings | text | DOC_NO_AKA_DRAWING_NO\n";
  std::vector<std::string> docs;
  auto number = [](int k) { return "660-M-" + std::to_string(10000 + k) + std::string(60, 'X'); };
  for (int k = 0; k < 45; ++k) {
    seed += "document | Projects\\Plant\\Native\\Drawings | D" + std::to_string(k) + "/1 | file=D" +
            std::to_string(k) + "_1.dgn | app=MicroStation | state=7.Published | content=x\n"
            "attr | DRAWING_NO | " + number(k) + "\nattr | REVISION_STATUS | APPROVED\n";
    docs.push_back(std::string(kNativeFolder) + "\\D" + std::to_string(k) + "/1");
  }
  Seed(seed);
  ASSERT_EQ(Run("Create Legacy Version", docs, "box | caption=Corvane Legacy Version | press=Cancel\n"), 0)
      << output << Transcript();
  const std::string t = Transcript();
  EXPECT_NE(t.find("Legacy Version selected for 45 documents\\n" + number(0)), std::string::npos) << t;
  EXPECT_NE(t.find("X\\n\\n...\\n\\nfrom ..\\sys\\CancelText.txt:"), std::string::npos) << t;
  EXPECT_EQ(t.find(number(44)), std::string::npos);
  EXPECT_FALSE(fs::exists(home / "sys" / "Legacy.log"));
  DsReader ds(base / "ds");
  EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE active_id IS NOT NULL")[0][0], "0");
}

// A drawing pair whose native side is a real design file: the checked-in drawing carries the four
// lines, as sheetprobe reports them, and its title cell reads as before.
TEST_F(CreateLegacy, TheNativeDrawingCarriesTheFourLines) {
  BuildNative("model 0 name=Sheet\ntext \"GENERAL NOTES\"\ncell \"G-A1 TITLE DATA INFILL v4\"\n"
              "text \"660\" fields=1:3 component\ntext \"PUMP HOUSE\" fields=1:10 component\n");
  if (HasFatalFailure()) return;
  std::string pair = Pair();
  const std::string content = "content=old design file";
  pair.replace(pair.find(content), content.size(), "source=" + (base / "native.dgn").string());
  Seed(pair + Published((base / "pub.pdf").string()));
  ASSERT_EQ(Run("Create Legacy Version", kNative, Boxes("1 files processed, 0 files skipped")), 0)
      << output << Transcript();
  DsReader ds(base / "ds");
  Doc native = ds.Get(kNativeFolder, "660-M-12345/2");
  EXPECT_EQ(native.atts["REVISION_STATUS"], "LEGACY USE ONLY");
  EXPECT_EQ(native.holder, "");
  WriteText(base / "stamped.dgn", native.content);
  int code = 0;
  const std::string out = Shell("TEMP=/tmp " + Quote((home / "sys" / "sheetprobe").string()) + " " +
                                    Quote((base / "stamped.dgn").string()) + " x 0 0 0 " +
                                    Quote((base / "report.txt").string()), code);
  ASSERT_EQ(code, 0) << out;
  std::string report = ReadText(base / "report.txt");
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  EXPECT_NE(report.find("CELL name=LEGACY STAMP\n, string=<<LEGACY USE ONLY>>\n, string=<<Not for new work>>\n"
                        ", string=<<Doc Control>>\n, string=<<2026-12-16>>\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("CELL name=G-A1 TITLE DATA INFILL v4\n, string=<<660>>\n, string=<<PUMP HOUSE>>\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace volumes_test
