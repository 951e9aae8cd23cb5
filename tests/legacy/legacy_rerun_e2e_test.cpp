// "Create Legacy Version" stopped part way and run again: pwexplorer in a child process is killed
// (or a write fails) at each of its datasource writes in turn, or the user cancels at each step of
// a drawing; the next run must leave every drawing legacy, each side with one older version, its
// file stamped once and nothing checked out. Also: a second run at once is refused while the first
// holds the work folder, and the different-folders note only for halves really apart.
#include <sys/wait.h>
#include <unistd.h>

#include "common/fault_sweep.h"
#include "legacy_fixture.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

namespace volumes_test {
namespace {

const char* const kNumbers[] = {"660-M-12345/2", "660-M-12346/1"};
constexpr const char* kStampLine = "Not for new work";

std::string FileBase(const std::string& number) {
  std::string base = number;
  base[base.find('/')] = '_';
  return base;
}

class LegacyRerun : public LegacyTest {
 protected:
  void SetUp() override {
    LegacyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A real design file for the native sides: a second stamp would show as a second cell.
    BuildNative("model 0 name=Sheet\ntext \"GENERAL NOTES\"\n");
  }

  // One side of a drawing; `folder` and `extra` fields after the name.
  static std::string Side(const std::string& folder, const std::string& number, const std::string& fields,
                          const char* nature) {
    return "document | " + folder + " | " + number + fields + "\nattr | DRAWING_NO | " + number +
           "\nattr | DOC_NO_AKA_DRAWING_NO | " + number +
           "\nattr | TITLE1 | PUMP HOUSE\nattr | REVISION_STATUS | APPROVED\nattr | DOCUMENT_NATURE | " + nature + "\n";
  }
  std::string Pair(const std::string& number, const std::string& publishedFolder = kPublishedFolder) const {
    return Side(kNativeFolder, number,
                " | file=" + FileBase(number) + ".dgn | app=MicroStation | state=7.Published | source=" +
                    (base / "native.dgn").string(),
                "Native") +
           Side(publishedFolder, number,
                " | file=" + FileBase(number) + ".pdf | app=Acrobat PDF | state=2.Distribute | source=" +
                    (base / "pub.pdf").string(),
                "Published");
  }
  // Both drawings seeded once; each case starts from a copy, with an empty TEMP.
  void SeedBoth() {
    Seed("columns | Drawings | text | DOC_NO_AKA_DRAWING_NO\n" + Pair(kNumbers[0]) + Pair(kNumbers[1]));
    fs::remove_all(base / "seeded");
    fs::copy(base / "ds", base / "seeded", fs::copy_options::recursive);
  }
  void Fresh() {
    fs::remove_all(base / "ds");
    fs::copy(base / "seeded", base / "ds", fs::copy_options::recursive);
    fs::remove_all(C("Temp"));
    fs::create_directories(C("Temp"));
  }

  // Runs the command on both drawings (native sides selected) with `env` in front; without a
  // script every box takes its default answer. The exit code; -1 or 137 when killed.
  // `on`: another datasource folder to run on.
  int RunLegacy(const std::string& env, const std::string& script = "", const std::string& name = "run",
                const std::string& on = "") {
    std::string command = "run 'Create Legacy Version' --docs";
    for (const char* number : kNumbers) command += " " + Quote(std::string(kNativeFolder) + "\\" + number);
    int code = 0;
    output = Shell(
        HostLine(command, script.empty() ? std::nullopt : std::optional(script), Designer(), env + " ", name, on), code);
    return code;
  }
  // The legacy stamp cells sheetprobe reports in a design file; -1 when it cannot read it.
  int StampCells(const std::string& bytes) {
    WriteText(base / "probe.dgn", bytes);
    fs::remove(base / "probe.txt");
    int code = 0;
    std::string out = Shell("TEMP=/tmp '" + (home / "sys" / "sheetprobe").string() + "' '" +
                                (base / "probe.dgn").string() + "' x 0 0 0 '" + (base / "probe.txt").string() + "'",
                            code);
    if (code != 0) return -1;
    const std::string report = ReadText(base / "probe.txt");
    int cells = 0;
    for (size_t at = report.find("CELL name=LEGACY STAMP"); at != std::string::npos;
         at = report.find("CELL name=LEGACY STAMP", at + 1))
      ++cells;
    return cells;
  }
  static bool Killed(int code) { return code == -1 || code == 128 + SIGKILL; }

  // Every side legacy with one older version that keeps the former file and "SUPERSEDED", the
  // native file stamped once, nothing checked out and nothing left pending. `states`: the states
  // are the ones the steps set (a failed state change takes the workflow's fallback instead).
  // `folder`: the datasource's; `nothingPending` false while another datasource's run has its
  // records in the work folder.
  void ExpectAllLegacy(bool states, const std::string& folder = "ds", bool nothingPending = true) {
    SCOPED_TRACE(folder);
    DsReader ds(base / folder);
    EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE out_user_id IS NOT NULL")[0][0], "0");
    const std::string pdf = ReadText(base / "pub.pdf"), dgn = ReadText(base / "native.dgn");
    for (const char* number : kNumbers) {
      for (bool published : {false, true}) {
        SCOPED_TRACE(std::string(number) + (published ? " published" : " native"));
        Doc doc = ds.Get(published ? kPublishedFolder : kNativeFolder, number);
        ASSERT_NE(doc.id, 0);
        EXPECT_EQ(doc.atts["REVISION_STATUS"], "LEGACY USE ONLY");
        auto older = ds.Query(
            "SELECT d.id, coalesce(s.name, ''), (SELECT REVISION_STATUS FROM dms_drawings WHERE A_ATTRNO = "
            "(SELECT record_id FROM links WHERE document_id = d.id)) FROM documents d LEFT JOIN states s "
            "ON s.id = d.state_id WHERE d.active_id = ?1",
            {std::to_string(doc.id)});
        ASSERT_EQ(older.size(), 1u);
        EXPECT_EQ(older[0][2], "SUPERSEDED");
        EXPECT_EQ(ReadText(base / folder / "storage" / older[0][0]), published ? pdf : dgn);
        if (states) {
          EXPECT_EQ(doc.state, published ? "2.Distribute" : "7.Published");
          EXPECT_EQ(older[0][1], published ? "8.Previous Revision (Published)" : "8.Previous Revision");
        }
        if (published) {
          EXPECT_EQ(doc.content.compare(0, 5, "%PDF-"), 0);
          EXPECT_NE(doc.content.find(kStampLine), std::string::npos);
        } else {
          EXPECT_EQ(StampCells(doc.content), 1) << "the design file is not stamped once";
        }
      }
    }
    std::error_code ec;
    if (nothingPending) {
      EXPECT_TRUE(fs::is_empty(C("Temp/legacyOnly/pending"), ec) || !fs::exists(C("Temp/legacyOnly/pending")));
    }
  }
};

// Stopped at each datasource write in turn, from before the first change to the last: killed
// there (the write lost), or the write failing (the run goes on with what it can and frees what it
// checked out). Either way the next run finishes both drawings.
TEST_F(LegacyRerun, StoppedAtEachWriteTheNextRunFinishesEveryDrawing) {
  SeedBoth();
  int n = 1;
  for (; n < 200 && !HasFailure(); n += corvane_test::SweepStride()) {
    SCOPED_TRACE("write " + std::to_string(n));
    Fresh();
    const int code = RunLegacy("CORVANE_DS_FAULT=kill@commit:" + std::to_string(n));
    if (!Killed(code)) {
      // Past the last write: the run finished by itself.
      ASSERT_EQ(code, 0) << output;
      ExpectAllLegacy(true);
      break;
    }
    ASSERT_EQ(RunLegacy(""), 0) << output << ReadText(base / "run.transcript");
    ExpectAllLegacy(true);

    Fresh();
    ASSERT_EQ(RunLegacy("CORVANE_DS_FAULT=fail@commit:" + std::to_string(n)), 0) << output;
    {
      DsReader ds(base / "ds");
      EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE out_user_id IS NOT NULL")[0][0], "0");
    }
    ASSERT_EQ(RunLegacy(""), 0) << output;
    // A failed state change takes the workflow's fallback state; the rest is as always.
    ExpectAllLegacy(false);
  }
  // Both drawings' writes were swept (seven a side at least).
  EXPECT_GT(n, 28);
}

// A run of another work folder (another workstation, or another user of the account) versioned,
// stamped and checked in the first drawing's native side and was killed before its state moved.
// The run here cannot see the stamped file that run kept: it leaves the side as it stands and names
// it ("may be unfinished: check it"), so the design file bears one stamp; the other drawing goes
// through.
TEST_F(LegacyRerun, ASideVersionedByARunElsewhereIsNamedNotStampedTwice) {
  SeedBoth();
  Fresh();
  // States set: drawing 1's published previous (1) and 2.Distribute (2), native previous (3), then
  // its 7.Published (4) after the check-in.
  ASSERT_TRUE(Killed(RunLegacy("CORVANE_DS_FAULT=kill@aaApi_SetDocumentState:4"))) << output;
  fs::create_directories(C("Temp2"));
  ASSERT_EQ(RunLegacy("TEMP='C:\\Temp2'"), 0) << output;
  DsReader ds(base / "ds");
  Doc native = ds.Get(kNativeFolder, kNumbers[0]);
  EXPECT_EQ(StampCells(native.content), 1) << "the design file is not stamped once";
  EXPECT_EQ(native.atts["REVISION_STATUS"], "SUPERSEDED");
  EXPECT_NE(Logs().find(std::string("\\") + kNumbers[0] + " may be unfinished: check it"), std::string::npos) << Logs();
  for (bool published : {false, true})
    EXPECT_EQ(ds.Get(published ? kPublishedFolder : kNativeFolder, kNumbers[1]).atts["REVISION_STATUS"],
              "LEGACY USE ONLY");
}

// Twin datasources made from one seed (a copy keeps its GUIDs), one work folder: the run on the one
// is killed once the first drawing's native side is stamped (before its check-in, or after it),
// then a run on the twin, then the first one's rerun. Each datasource ends with every drawing legacy,
// its own file stamped once; the run on the twin never takes the stamped file kept for the other.
TEST_F(LegacyRerun, TwinDatasourcesNeverShareAKeptStampedFile) {
  SeedBoth();
  // Check-ins: drawing 1's published (1), its native (2); states: its native's final one is the 4th.
  for (const char* kill : {"kill@aaApi_CheckInDocument:2", "kill@aaApi_SetDocumentState:4"}) {
    SCOPED_TRACE(kill);
    Fresh();
    fs::remove_all(base / "twin");
    fs::copy(base / "seeded", base / "twin", fs::copy_options::recursive);
    fs::remove_all(home / "logs");
    ASSERT_TRUE(Killed(RunLegacy(std::string("CORVANE_DS_FAULT=") + kill))) << output;
    ASSERT_EQ(RunLegacy("", "", "twin", (base / "twin").string()), 0) << output;
    EXPECT_EQ(Logs().find("the file an earlier run stamped goes in"), std::string::npos) << Logs();
    ExpectAllLegacy(true, "twin", false);
    ASSERT_EQ(RunLegacy(""), 0) << output;
    EXPECT_EQ(Logs().find("may be unfinished"), std::string::npos) << Logs();
    ExpectAllLegacy(true);
  }
}

// A colleague checks the native side in anew between a run killed after its own check-in and the
// rerun: the stamped file the run kept no longer proves the side unchanged, so nothing is checked
// in over the colleague's file, the drawing is named and the kept file moved aside; the other
// drawing goes through.
TEST_F(LegacyRerun, AColleaguesCheckInAfterTheKillIsNeverOverwritten) {
  SeedBoth();
  Fresh();
  ASSERT_TRUE(Killed(RunLegacy("CORVANE_DS_FAULT=kill@aaApi_SetDocumentState:4"))) << output;
  const std::string theirs = "the colleague's design file";
  {
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource((base / "ds").string(), false, &error)) << error;
    ASSERT_TRUE(pwc::SetCurrentUser("other", false, &error)) << error;
    const long long id = DsReader(base / "ds").Get(kNativeFolder, kNumbers[0]).id;
    const std::string folder = kNativeFolder;
    const LONG project = aaApi_GetProjectIdByNamePath(std::wstring(folder.begin(), folder.end()).c_str());
    const std::string work = (base / "colleague").string();
    fs::create_directories(work);
    wchar_t out[512] = {};
    ASSERT_TRUE(aaApi_CheckOutDocument(project, static_cast<LONG>(id), std::wstring(work.begin(), work.end()).c_str(),
                                       out, 511));
    WriteText(pwc::ToUtf8(out), theirs);
    ASSERT_TRUE(aaApi_CheckInDocument(project, static_cast<LONG>(id)));
    pwc::CloseDatasource();
  }
  ASSERT_EQ(RunLegacy(""), 0) << output;
  DsReader ds(base / "ds");
  Doc native = ds.Get(kNativeFolder, kNumbers[0]);
  EXPECT_EQ(native.content, theirs);
  EXPECT_EQ(native.atts["REVISION_STATUS"], "SUPERSEDED");
  EXPECT_NE(Logs().find(std::string("\\") + kNumbers[0] + " may be unfinished: check it"), std::string::npos) << Logs();
  // The kept file is moved aside, where the user finds it.
  std::error_code ec;
  int kept = 0;
  for (const auto& entry : fs::recursive_directory_iterator(C("Temp/legacyOnly/pending/aside"), ec))
    if (entry.path().extension() == ".stamped") ++kept;
  EXPECT_EQ(kept, 1);
  for (bool published : {false, true})
    EXPECT_EQ(ds.Get(published ? kPublishedFolder : kNativeFolder, kNumbers[1]).atts["REVISION_STATUS"],
              "LEGACY USE ONLY");
}

// A pending record that names another datasource (as one kept for a copy of this datasource would)
// proves nothing here: a kept stamped file is not checked in (the drawing named, the file moved
// aside, the design file stamped once), and a published side superseded without its version is not
// taken as this run's to go on with (passed over as superseded).
TEST_F(LegacyRerun, ARecordNamingAnotherDatasourceProvesNothing) {
  SeedBoth();
  struct Case {
    const char* kill;     // where the first run is killed: the first drawing's side left half made
    const char* suffix;   // the record that is made to name another datasource
  } cases[] = {
      {"kill@aaApi_SetDocumentState:4", ".proof"},     // its native side stamped and checked in
      {"kill@aaApi_NewDocumentVersion:1", ".begun"},   // its published side superseded, no version
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kill);
    Fresh();
    fs::remove_all(home / "logs");
    ASSERT_TRUE(Killed(RunLegacy(std::string("CORVANE_DS_FAULT=") + k.kill))) << output;
    int rewritten = 0;
    for (const auto& entry : fs::directory_iterator(C("Temp/legacyOnly/pending"))) {
      if (entry.path().extension() != k.suffix) continue;
      std::string text = ReadText(entry.path());
      const size_t at = text.find("datasource=");
      if (at != std::string::npos) text.replace(at, text.find('\n', at) - at, "datasource=/elsewhere/ds");
      WriteText(entry.path(), text);
      ++rewritten;
    }
    ASSERT_EQ(rewritten, 1);
    ASSERT_EQ(RunLegacy(""), 0) << output;
    DsReader ds(base / "ds");
    if (std::string(k.suffix) == ".proof") {
      Doc native = ds.Get(kNativeFolder, kNumbers[0]);
      EXPECT_EQ(StampCells(native.content), 1) << "the design file is not stamped once";
      EXPECT_EQ(native.atts["REVISION_STATUS"], "SUPERSEDED");
      EXPECT_NE(Logs().find(std::string("\\") + kNumbers[0] + " may be unfinished: check it"), std::string::npos)
          << Logs();
    } else {
      Doc pub = ds.Get(kPublishedFolder, kNumbers[0]);
      EXPECT_EQ(pub.atts["REVISION_STATUS"], "SUPERSEDED");
      EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE active_id = ?1", {std::to_string(pub.id)})[0][0], "0");
      EXPECT_NE(ReadText(base / "run.transcript").find(std::string(kNumbers[0]) + " rev status is SUPERSEDED, skipped"),
                std::string::npos)
          << ReadText(base / "run.transcript");
    }
    for (bool published : {false, true})
      EXPECT_EQ(ds.Get(published ? kPublishedFolder : kNativeFolder, kNumbers[1]).atts["REVISION_STATUS"],
                "LEGACY USE ONLY");
  }
}

// Cancel pressed at each step of the first drawing and confirmed: the drawing in hand is
// finished, the run stops before the next one, and the next run does that one. A third run
// passes both over and changes nothing.
TEST_F(LegacyRerun, CancelAtEachStepFinishesTheDrawingInHand) {
  SeedBoth();
  for (const char* step :
       {"Creating\\n660-M-12345/2", "Creating Published Version..Checking out", "Processed Pub Version..Checking in",
        "Processing Native Version", "Checking Out Native Version", "Checking In Native Version"}) {
    SCOPED_TRACE(step);
    Fresh();
    ASSERT_EQ(RunLegacy("",
                        "box | caption=Corvane Legacy Version | text~Legacy Version selected for 2 documents | press=OK\n"
                        "progress | text~" + std::string(step) + " | press=Cancel\n"
                        "box | text~Do you really want to cancel the Legacy | press=Yes\n"),
              0)
        << output << ReadText(base / "run.transcript");
    {
      DsReader ds(base / "ds");
      for (const char* folder : {kNativeFolder, kPublishedFolder}) {
        EXPECT_EQ(ds.Get(folder, kNumbers[0]).atts["REVISION_STATUS"], "LEGACY USE ONLY");
        EXPECT_EQ(ds.Get(folder, kNumbers[1]).atts["REVISION_STATUS"], "APPROVED");
      }
    }
    ASSERT_EQ(RunLegacy(""), 0) << output;
    EXPECT_NE(ReadText(base / "run.transcript").find("1 files processed, 1 files skipped"), std::string::npos)
        << ReadText(base / "run.transcript");
    ExpectAllLegacy(true);
  }
  ASSERT_EQ(RunLegacy(""), 0) << output;
  EXPECT_NE(ReadText(base / "run.transcript").find("0 files processed, 2 files skipped"), std::string::npos);
  ExpectAllLegacy(true);
}

// A second run while the first works (its stamping program waits for a file) is refused with a
// box and leaves the first run's work folder alone; the first finishes both drawings.
TEST_F(LegacyRerun, SecondRunAtOnceIsRefusedWhileTheFirstWorks) {
  SeedBoth();
  Fresh();
  const fs::path program = base / "drive_c" / "Program Files" / "Bentley" / "Program" / "MicroStation";
  fs::rename(program / "ustation.exe", program / "ustation.real");
  WriteText(program / "ustation.exe", "#!/bin/sh\ntouch '" + (base / "started").string() + "'\nwhile [ ! -e '" +
                                          (base / "go").string() + "' ]; do sleep 0.05; done\nexec '" +
                                          (program / "ustation.real").string() + "' \"$@\"\n");
  fs::permissions(program / "ustation.exe", fs::perms::owner_all);
  const std::string first =
      HostLine("run 'Create Legacy Version' " + OnDocs({std::string(kNativeFolder) + "\\" + kNumbers[0],
                                                         std::string(kNativeFolder) + "\\" + kNumbers[1]}),
               "box | caption=Corvane Legacy Version | text~Legacy Version selected for 2 documents | press=OK\n"
               "box | caption=Corvane Legacy Version | text~2 files processed, 0 files skipped | press=OK\n",
               Designer(), "", "first");
  const pid_t pid = corvane_test::StartShell(first, base / "first.out");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  // The first run is stamping its first file.
  const bool started =
      corvane_test::WaitForFileOrEnd(pid, base / "started", ended, status, "the first run stamping its first file");
  int code = -1;
  std::vector<std::string> held;
  if (started) {
    code = RunLegacy("", "box | caption=Corvane Legacy Version | text~Another Create Legacy Version run is working in "
                         "| press=OK\n",
                     "second");
    for (auto& e : fs::directory_iterator(C("Temp/legacyOnly")))
      if (e.is_regular_file()) held.push_back(e.path().filename().string());
  }
  WriteText(base / "go", "");
  if (!ended) corvane_test::WaitForEnd(pid, status, "the first Create Legacy Version run");
  ASSERT_TRUE(started) << ReadText(base / "first.out");
  EXPECT_EQ(code, 0) << output;
  const std::string refused = ReadText(base / "second.transcript");
  EXPECT_NE(refused.find("text=Another Create Legacy Version run is working in C:\\Temp\\legacyOnly\\\\nTry again when "
                         "it has finished."),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("Legacy Version selected"), std::string::npos) << refused;
  // The first run's checked-out file and list were still there after the refusal.
  EXPECT_NE(std::find(held.begin(), held.end(), "660-M-12345_2.pdf"), held.end());
  EXPECT_NE(std::find(held.begin(), held.end(), "FileList.txt"), held.end());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(base / "first.out") << ReadText(base / "first.transcript");
  ExpectAllLegacy(true);
}

// The different-folders note: none for a published half in either twin folder of the native
// half, one for a published half elsewhere (found by name).
TEST_F(LegacyRerun, DifferentFoldersNoteOnlyForHalvesReallyApart) {
  struct Case {
    const char* publishedFolder;
    bool noted;
  } cases[] = {{kPublishedFolder, false}, {"Published\\Projects\\Plant\\Native\\Drawings", false},
               {"Projects\\Archive\\Drawings", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.publishedFolder);
    fs::remove_all(base / "ds");
    fs::remove(home / "sys" / "Legacy.log");
    Seed(std::string("columns | Drawings | text | DOC_NO_AKA_DRAWING_NO\n") +
         "folder | Published | env=Drawings | workflow=Published Lifecycle\n"
         "folder | Published\\Projects\\Plant\\Native\\Drawings\n"
         "folder | Projects\\Archive\\Drawings | workflow=Published Lifecycle\n" +
         Pair(kNumbers[0], k.publishedFolder));
    ASSERT_EQ(Run("Create Legacy Version", std::string(kNativeFolder) + "\\" + kNumbers[0],
                  "box | caption=Corvane Legacy Version | text~Legacy Version selected for 1 documents | press=OK\n"
                  "box | caption=Corvane Legacy Version | text~1 files processed, 0 files skipped | press=OK\n"),
              0)
        << output << Transcript();
    const bool noted =
        Transcript().find("660-M-12345/2 Warning, processed native & published documents in different folders\\n") !=
        std::string::npos;
    EXPECT_EQ(noted, k.noted) << Transcript();
    EXPECT_EQ(LegacyLog().find("(published & native in different folders)") !=
                  std::string::npos,
              k.noted);
    DsReader ds(base / "ds");
    EXPECT_EQ(ds.Get(k.publishedFolder, kNumbers[0]).atts["REVISION_STATUS"], "LEGACY USE ONLY");
  }
}

}  // namespace
}  // namespace volumes_test
