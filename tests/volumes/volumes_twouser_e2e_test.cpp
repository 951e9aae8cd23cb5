// "Create Volumes" beside colleagues: a run that waits at a box while a colleague works on the
// documents it made, and runs stopped after each creation whose documents a colleague then edits,
// checks out and in, or holds, beside a colleague's draft of a volume's name. Whatever the run did
// not provably make stays as the colleague left it; what it did make is whole or gone.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "colleague.h"
#include "common/terminal.h"
#include "volumes_fixture.h"

namespace volumes_test {
namespace {

const std::string kOldNative = std::string(kNativeFolder) + "\\660-M-12345/2";
const char kSet[] = "660-M-12345/3_DOCSET";

std::string VolumeName(int k) { return "660-M-12345VOL0" + std::to_string(k) + "/3"; }

// A turn at the terminal: its text, what happens meanwhile, the keys (common/terminal.h).
using corvane_test::Turn;

class VolumesBesideColleagues : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int k = 1; k <= 2; ++k) {
      const std::string file = "up_load/660-M-12345VOL0" + std::to_string(k) + "_3.";
      MakePdf(C(file + "pdf"), "VOLUME " + std::to_string(k));
      WriteText(C(file + "doc"), "native volume " + std::to_string(k));
    }
  }

  // Runs pwexplorer as designer at a terminal (`options` before the command) through the turns,
  // then answers every box after them with its default; what it showed. The test fails when a
  // turn's text never shows, the run does not end (both bounded: common/terminal.h) or does not
  // end with 0.
  std::string AtTerminal(const std::string& options, const std::vector<Turn>& turns) {
    const std::string line =
        "exec " + ExplorerLine(Designer(options) + " run 'Create Volumes' " + OnDocs({kOldNative}));
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      unsetenv("CORVANE_UI_TRANSCRIPT");
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    // The boxes after the turns: each prompt ends in "]: " and takes its default.
    std::string out;
    const bool conversed = corvane_test::Converse(master, turns, out, {"]: ", "\n"});
    close(master);
    if (!conversed) kill(pid, SIGKILL);
    int status = 0;
    corvane_test::WaitForEnd(pid, status, "Create Volumes at the terminal");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
  }

  // The dialog answered for volume 1's files, up to Generate.
  static std::vector<Turn> PickVolumeOne() {
    const std::string dialog = "Set with name=value, or press a button";
    const std::string paths = "(empty: Cancel): ";
    return {{dialog, "Select Native Files\n"},
            {paths, "C:\\up_load\\660-M-12345VOL01_3.doc\n"},
            {dialog, "Select Published Files\n"},
            {paths, "C:\\up_load\\660-M-12345VOL01_3.pdf\n"},
            {dialog, "Rev Date=05/11/2009\n"},
            {dialog, "Returned Transmittal No=T-100\n"},
            {dialog, "Generate\n"}};
  }

  // Set member rows whose document is gone.
  std::string DanglingMembers() {
    DsReader ds(base / "ds");
    return ds.Query("SELECT count(*) FROM set_members m LEFT JOIN documents d ON d.id = m.document_id "
                    "WHERE d.id IS NULL")[0][0];
  }
};

// The run's new native does not take its file, and the run waits at the error box. Meanwhile a
// colleague edits that document, checks it out and in, or holds it: when the box is answered the
// run's take-back leaves it as the colleague left it and names it with its folder. Another user's
// run of the command meanwhile skips it; then it stays unchanged since the run made it, and the
// take-back deletes it. No set keeps a member row of a deleted document.
TEST_F(VolumesBesideColleagues, ALiveRunsTakeBackLeavesWhatAColleagueTouched) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool kept;   // the run's new native is still there afterwards
    std::function<void(const Doc&)> check = nullptr;
  };
  const std::string native = VolumeName(1);
  auto act = [&](ColleagueAct a) { return [this, a, native] { ColleagueDoes(a, base / "ds", kNativeFolder, native); }; };
  const Case cases[] = {
      {"a colleague edits it", act(ColleagueAct::EditText), true,
       [&](const Doc& d) {
         DsReader ds(base / "ds");
         EXPECT_EQ(ds.Query("SELECT coalesce(description, '') FROM documents WHERE id = ?1",
                            {std::to_string(d.id)})[0][0],
                   "the colleague's work");
       }},
      {"a colleague checks it out and in", act(ColleagueAct::CheckOutAndIn), true,
       [](const Doc& d) { EXPECT_EQ(d.content, "the colleague's work"); }},
      {"a colleague holds it", act(ColleagueAct::HoldIt), true, [](const Doc& d) { EXPECT_EQ(d.holder, "other"); }},
      {"another user runs the command",
       [&] {
         std::string anyBox;
         for (int k = 0; k < 10; ++k) anyBox += "box | press=OK\n";
         std::string picks;
         for (const char* ext : {"doc", "pdf"})
           picks += std::string("dialog | title~Create-Volumes | press=Select ") + (ext[0] == 'd' ? "Native" : "Published") +
                    " Files\nfile | title=CORVANE Volumes | path=C:\\up_load\\660-M-12345VOL01_3." + ext + " | press=OK\n";
         // At a workstation of their own: another TEMP.
         fs::create_directories(C("TempB"));
         EXPECT_EQ(RunHost("run 'Create Volumes' " + OnDocs({kOldNative}),
                           picks + "dialog | title~Create-Volumes | Rev Date=05/11/2009 | Returned Transmittal No=T-100 "
                                   "| press=Generate\n" + anyBox,
                           "--user other", "TEMP='C:\\TempB' "),
                   0)
             << output;
         // It left the run's new native as it was.
         EXPECT_EQ(DsReader(base / "ds").Get(kNativeFolder, VolumeName(1)).state, "1.Create");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "ds");
    fs::remove_all(C("Temp"));
    fs::create_directories(C("Temp"));
    Seed(OldPair());
    std::vector<Turn> turns = PickVolumeOne();
    turns.push_back({"Unable to upload file to doc in Native folder", "", nullptr});
    turns.push_back({"]: ", "\n", c.meanwhile});
    const std::string out = AtTerminal("--fault fail@aaApi_ChangeDocumentFile:1", turns);
    const size_t summary = out.find("[Corvane Create Volumes]");
    ASSERT_NE(summary, std::string::npos) << out;
    const std::string named = "Projects\\Plant\\Native\\Drawings\\" + native + " may be unfinished: check it";
    DsReader ds(base / "ds");
    const Doc doc = ds.Get(kNativeFolder, native);
    EXPECT_EQ(doc.id != 0, c.kept);
    if (c.kept) {
      EXPECT_NE(out.find(named, summary), std::string::npos) << out;
      EXPECT_EQ(out.find("Native document " + native + " removed", summary), std::string::npos) << out;
      if (c.check && doc.id) c.check(doc);
    } else {
      EXPECT_NE(out.find("Native document " + native + " removed", summary), std::string::npos) << out;
    }
    EXPECT_EQ(DanglingMembers(), "0");
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
  }
}

// What a document of the two folders holds, as a colleague would see it changed.
std::string Holds(DsReader& ds, const std::string& folder, const std::string& name) {
  const Doc d = ds.Get(folder, name);
  if (!d.id) return "absent";
  const auto row = ds.Query("SELECT coalesce(description, '') FROM documents WHERE id = ?1", {std::to_string(d.id)});
  std::string text = d.fileName + " | " + d.state + " | held by '" + d.holder + "' | desc '" + row[0][0] + "' | " +
                     std::to_string(d.content.size()) + " bytes";
  for (const auto& [att, value] : d.atts)
    if (att != "A_ATTRNO") text += " | " + att + "=" + value;
  return text;
}

// Runs stopped right after each document the run makes (killed at the client's next write), a
// colleague then touching every new volume document, and the user's next run of the command: what
// the colleague touched stays exactly as the colleague left it; what no one touched is whole (in its
// state with its own file) or gone. A colleague's draft of volume 2's name beside the targets is
// never changed. The old revision is retired only when every volume stands whole.
TEST_F(VolumesBesideColleagues, RunsStoppedAfterEachCreationNeverLoseAColleaguesWork) {
  struct Point {
    const char* what;
    const char* kill;   // the client's next write after the creation
  } points[] = {
      // The client's first write after each copy: a native's record written (its values staged
      // before touch no document), a published copy marked published. With the draft, volume 2
      // has no native copy: the third record written is its published copy's.
      {"after volume 1's native", "kill@aaApi_UpdateEnvAttr:1"},
      {"after volume 1's published copy", "kill@aaApi_ModifyDocument:1"},
      {"after volume 2's native (the draft: its published copy, marked)", "kill@aaApi_UpdateEnvAttr:3"},
      {"after volume 2's published copy", "kill@aaApi_ModifyDocument:2"},
  };
  const std::string draft = "document | " + std::string(kNativeFolder) +
                            " | 660-M-12345VOL02/3 | file=DRAFT.DOC | app=Microsoft Word | state=1.Create "
                            "| content=the colleague's draft\nattr | TITLE1 | THEIR TITLE\n";
  std::string anyBox;
  for (int k = 0; k < 20; ++k) anyBox += "box | press=OK\n";
  std::string script = corvane_test::kMaybeTakeBackBox;
  for (const char* ext : {"doc", "pdf"}) {
    script += std::string("dialog | title~Create-Volumes | press=Select ") + (ext[0] == 'd' ? "Native" : "Published") +
              " Files\nfile | title=CORVANE Volumes";
    for (int k = 1; k <= 2; ++k) script += " | path=C:\\up_load\\660-M-12345VOL0" + std::to_string(k) + "_3." + ext;
    script += " | press=OK\n";
  }
  script += "dialog | title~Create-Volumes | Rev Date=05/11/2009 | Returned Transmittal No=T-100 | press=Generate\n" +
            anyBox;
  const ColleagueAct acts[] = {ColleagueAct::EditText, ColleagueAct::CheckOutAndIn};
  for (const Point& p : points) {
    for (int variant = 0; variant < 4; ++variant) {
      // 0, 1: the colleague's act on every new document; 2: no one touches them; 3: the colleague's
      // draft beside the targets from the start, no one touches the run's documents.
      const bool withDraft = variant == 3;
      SCOPED_TRACE(std::string(p.what) + ", " + (variant < 2 ? ActName(acts[variant]) : withDraft ? "a draft beside" : "untouched"));
      fs::remove_all(base / "ds");
      fs::remove_all(C("Temp"));
      fs::create_directories(C("Temp"));
      Seed(OldPair() + (withDraft ? draft : ""));
      const int killed = RunHost("run 'Create Volumes' " + OnDocs({kOldNative}), script, Designer(),
                                 std::string("CORVANE_DS_FAULT=") + p.kill + " ");
      ASSERT_TRUE(killed == 128 + SIGKILL || killed == -1) << "exit " << killed << "\n" << output;
      // The documents the run made before it was stopped, and what each holds after the colleague.
      std::map<std::string, std::string> touched, made;
      {
        DsReader ds(base / "ds");
        for (const char* folder : {kNativeFolder, kPublishedFolder})
          for (int k = 1; k <= 2; ++k) {
            const std::string key = std::string(folder) + "\\" + VolumeName(k);
            if (withDraft && k == 2 && std::string(folder) == kNativeFolder) continue;
            if (ds.Get(folder, VolumeName(k)).id) made[key] = folder;
          }
      }
      ASSERT_FALSE(made.empty());
      const std::string draftBefore = [&] {
        DsReader ds(base / "ds");
        return Holds(ds, kNativeFolder, VolumeName(2));
      }();
      if (variant < 2) {
        for (const auto& [key, folder] : made) {
          ColleagueDoes(acts[variant], base / "ds", folder, key.substr(key.rfind('\\') + 1));
          DsReader ds(base / "ds");
          touched[key] = Holds(ds, folder, key.substr(key.rfind('\\') + 1));
        }
      }
      // The user's next run of the command, to its end.
      ASSERT_EQ(RunHost("run 'Create Volumes' " + OnDocs({kOldNative}), script, Designer()), 0) << output;
      DsReader ds(base / "ds");
      EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE out_user_id IS NOT NULL")[0][0], "0");
      EXPECT_EQ(ds.Query("SELECT count(*) FROM set_members m LEFT JOIN documents d ON d.id = m.document_id "
                         "WHERE d.id IS NULL")[0][0],
                "0");
      for (const auto& [key, holds] : touched) {
        const std::string name = key.substr(key.rfind('\\') + 1);
        EXPECT_EQ(Holds(ds, made[key], name), holds) << key << " changed after the colleague's work";
      }
      if (withDraft) {
        EXPECT_EQ(Holds(ds, kNativeFolder, VolumeName(2)), draftBefore) << "the colleague's draft changed";
      }
      bool complete = true;
      for (int k = 1; k <= 2; ++k)
        for (const char* folder : {kNativeFolder, kPublishedFolder}) {
          const bool native = std::string(folder) == kNativeFolder;
          const std::string key = std::string(folder) + "\\" + VolumeName(k);
          if (touched.count(key) || (withDraft && k == 2 && native)) {
            complete = complete && ds.Get(folder, VolumeName(k)).state == (native ? "7.Published" : "2.Distribute");
            continue;
          }
          // Untouched: whole with its own file, or gone.
          const Doc d = ds.Get(folder, VolumeName(k));
          const std::string own = ReadText(C("up_load/660-M-12345VOL0" + std::to_string(k) + "_3." + (native ? "doc" : "pdf")));
          if (d.id) {
            EXPECT_EQ(d.state, native ? "7.Published" : "2.Distribute") << key;
            EXPECT_EQ(d.content, own) << key;
          }
          complete = complete && d.id && d.state == (native ? "7.Published" : "2.Distribute");
        }
      const bool retired = ds.Get(kNativeFolder, "660-M-12345/2").state != "7.Published" ||
                           ds.Get(kPublishedFolder, "660-M-12345/2").state != "2.Distribute";
      EXPECT_EQ(retired, complete) << "the old revision retired: " << retired << ", every volume whole: " << complete;
    }
  }
}

}  // namespace
}  // namespace volumes_test
