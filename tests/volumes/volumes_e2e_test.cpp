// "Create Volumes" and the as-built markup upload end to end: pwexplorer runs the items on a
// seeded pair with a UI script; the datasource is read back from its SQLite file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "common/fault_sweep.h"
#include "volumes_fixture.h"

namespace volumes_test {
namespace {

const char kItem[] = "Create Volumes";
const std::string kOldNative = std::string(kNativeFolder) + "\\660-M-12345/2";
const std::string kSet = "660-M-12345/3_DOCSET";

std::string VolumeName(int k) { return "660-M-12345VOL0" + std::to_string(k) + "/3"; }

// The picked files of three volumes (PDFs and native .doc files) in a lower-case folder with
// '_' in its name.
class CreateVolumes : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int k = 1; k <= 4; ++k) {
      MakePdf(C("up_load/660-M-12345VOL0" + std::to_string(k) + "_3.pdf"), "VOLUME " + std::to_string(k));
      WriteText(C("up_load/660-M-12345VOL0" + std::to_string(k) + "_3.doc"), "native volume " + std::to_string(k));
    }
  }

  static std::string Pick(const char* ext, std::vector<int> volumes = {1, 2, 3}) {
    std::string step = "file | title=CORVANE Volumes";
    for (int k : volumes) step += " | path=C:\\up_load\\660-M-12345VOL0" + std::to_string(k) + "_3." + ext;
    return step + " | press=OK\n";
  }
  static std::string Generate() {
    return "dialog | title~Create-Volumes | Rev Date=05/11/2009 | Returned Transmittal No=T-100 | press=Generate\n";
  }
  static std::string PickBoth(std::vector<int> volumes = {1, 2, 3}) {
    return "dialog | title~Create-Volumes | press=Select Native Files\n" + Pick("doc", volumes) +
           "dialog | title~Create-Volumes | press=Select Published Files\n" + Pick("pdf", volumes);
  }
};

TEST_F(CreateVolumes, ThreeVolumesMakeBothSidesSetsAndRetireTheOldPair) {
  Seed(OldPair());
  ASSERT_EQ(Run(kItem, kOldNative,
                PickBoth() +
                    "dialog | title~Create-Volumes | New Rev~3 | TITLE4=[copy from previous revision] VOL %VOL% OF 3 "
                    "| Rev Date=05/11/2009 | Returned Transmittal No=T-100 | press=Generate\n"
                    "box | caption=Corvane Create Volumes | text=3 Volumes Created\\nNative format uploaded\\n"
                    "Published (pdf) format uploaded\\n | press=OK\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  for (int k = 1; k <= 3; ++k) {
    const std::string name = VolumeName(k), file = "660-M-12345VOL0" + std::to_string(k) + "_3";
    Doc native = ds.Get(kNativeFolder, name), published = ds.Get(kPublishedFolder, name);
    ASSERT_NE(native.id, 0) << name;
    ASSERT_NE(published.id, 0) << name;
    EXPECT_EQ(native.fileName, file + ".DOC");
    EXPECT_EQ(published.fileName, file + ".PDF");
    EXPECT_EQ(native.content, "native volume " + std::to_string(k));
    EXPECT_EQ(published.content, ReadText(C("up_load/" + file + ".pdf")));
    EXPECT_EQ(native.state, "7.Published");
    EXPECT_EQ(published.state, "2.Distribute");
    // Both sides carry the presets once: the old TITLE4 followed by the volume suffix.
    for (Doc* d : {&native, &published}) {
      EXPECT_EQ(d->atts["TITLE4"], "OLD VOL " + std::to_string(k) + " OF 3") << name;
      EXPECT_EQ(d->atts["TITLE1"], "PUMP HOUSE");
      EXPECT_EQ(d->atts["REVISION_DATE"], "2009-11-05");
      EXPECT_EQ(d->atts["TRANSMITTAL_NO"], "T-100");
      EXPECT_EQ(d->atts["REVISION_NO"], "3");
      EXPECT_EQ(d->atts["SHEET_VOLUME_NO"], "VOL0" + std::to_string(k));
    }
    EXPECT_EQ(native.atts["DOCUMENT_NATURE"], "Native");
    EXPECT_EQ(published.atts["DOCUMENT_NATURE"], "Published");
  }
  const std::vector<std::string> volumes = {VolumeName(1), VolumeName(2), VolumeName(3)};
  EXPECT_EQ(ds.SetMembers(kNativeFolder, kSet), volumes);
  EXPECT_EQ(ds.SetMembers(kPublishedFolder, kSet), volumes);
  // The exact state names, though the native workflow lists "(Published)" first.
  EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "8.Previous Revision");
  EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "8.Previous Revision (Published)");
  // The last file taken is the next pick's starting point.
  EXPECT_EQ(ReadText(home / "sys" / "createvols.set"), "C:\\UP_LOAD\\660-M-12345VOL03_3.PDF");
}

// The demo datasource (the default one the shell opens) has a revision pair Create Volumes runs
// on: its native drawing holds the attributes the command reads first.
TEST_F(CreateVolumes, TheDemoDatasourcesPairMakesItsVolume) {
  SeedFile(CORVANE_SOURCE_DIR "/platform/pwadmin/demo.seed");
  MakePdf(C("up_load/NB12-E-100VOL01_1.pdf"), "VOLUME 1");
  ASSERT_EQ(Run(kItem, std::string(kNativeFolder) + "\\NB12-E-100/0",
                "dialog | title~Create-Volumes | press=Select Published Files\n"
                "file | title=CORVANE Volumes | path=C:\\up_load\\NB12-E-100VOL01_1.pdf | press=OK\n" +
                    Generate() + "box | caption=Corvane Create Volumes | text~1 Volumes Created | press=OK\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  Doc published = ds.Get(kPublishedFolder, "NB12-E-100VOL01/1");
  EXPECT_EQ(published.content, ReadText(C("up_load/NB12-E-100VOL01_1.pdf"))) << Logs();
  EXPECT_EQ(published.atts["TITLE2"], "SINGLE LINE DIAGRAM");
}

TEST_F(CreateVolumes, MissingNativeFilesGetTheSeedAndTheSummarySaysSo) {
  Seed(OldPair());
  for (int k = 1; k <= 3; ++k) fs::remove(C("up_load/660-M-12345VOL0" + std::to_string(k) + "_3.doc"));
  ASSERT_EQ(Run(kItem, kOldNative,
                // A count of 0 with three lines in the list: the list decides.
                "dialog | title~Create-Volumes | press=Select Published Files\n" + Pick("pdf") +
                    "dialog | title~Create-Volumes | Count=0 | Rev Date=05/11/2009 | Returned Transmittal No=T-100 | "
                    "press=Generate\n"
                    "box | caption=Corvane Create Volumes | text=3 Volumes Created\\nNo Native format exists\\n"
                    "Published (pdf) format uploaded\\n | press=OK\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  Doc native = ds.Get(kNativeFolder, VolumeName(2));
  EXPECT_EQ(native.fileName, "660-M-12345VOL02_3.DOC");
  EXPECT_EQ(native.content, ReadText(home / "sys" / "No_native.DOC"));
  EXPECT_EQ(native.atts["TITLE4"], "OLD VOL 2 OF 0");
}

TEST_F(CreateVolumes, GenerateWithoutAPickIsRefusedAndAnEarlierListIsNotUsed) {
  Seed(OldPair());
  // What an earlier run left in the work folder.
  WriteText(C("Temp/createVolumes/publishedfiles.txt"),
            "C:\\UP_LOAD\\660-M-12345VOL01_3.PDF\nC:\\UP_LOAD\\660-M-12345VOL02_3.PDF\n");
  DsReader before(base / "ds");
  const long long documents = before.DocumentCount();
  ASSERT_EQ(Run(kItem, kOldNative,
                Generate() + "box | caption=Corvane | text~No published files selected | press=OK\n"
                             "dialog | title~Create-Volumes | press=Cancel\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  EXPECT_EQ(ds.DocumentCount(), documents);
  EXPECT_FALSE(fs::exists(C("Temp/createVolumes/publishedfiles.txt")));
  EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
}

TEST_F(CreateVolumes, AMisnamedPickIsRefusedAndLeavesTheListEmpty) {
  Seed(OldPair());
  ASSERT_EQ(Run(kItem, kOldNative,
                "dialog | title~Create-Volumes | press=Select Published Files\n" + Pick("pdf", {1, 3, 4}) +
                    "box | caption=Corvane | text=File format error:\\n660-M-12345VOL02_*1.PDF expected\\n"
                    "660-M-12345VOL03_3.PDF selected | press=OK\n"
                    "dialog | title~Create-Volumes | PUBLISHED=No published files exist | Handover=1 | "
                    "Wkflow (N)~7.Published | Wkflow (P)~2.Distribute | E'priseStatus~APPROVED | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(ReadText(C("Temp/createVolumes/publishedfiles.txt")), "");
  EXPECT_NE(Logs().find("\n\tERR Vol filename 660-M-12345VOL03_3 expected 660-M-12345VOL02_*1\n"), std::string::npos);
}

TEST_F(CreateVolumes, EmptyMandatoryFieldsTurnRedAndAnImpossibleDateIsRefused) {
  Seed(OldPair());
  ASSERT_EQ(Run(kItem, kOldNative,
                "dialog | title~Create-Volumes | press=Select Published Files\n" + Pick("pdf") +
                    // Leaving the count edit rewrites the TITLE4 suffix.
                    "dialog | title~Create-Volumes | Count=4 | TITLE4=[copy from previous revision] VOL %VOL% OF 4 "
                    "| press=Generate\n"
                    "dialog | title~Create-Volumes | Rev Date.colour=RGB(255,123,123) | "
                    "Returned Transmittal No.colour=RGB(255,123,123) | Rev Date=31/02/2010 | press=Generate\n"
                    "dialog | title~Create-Volumes | Rev Date.colour= | "
                    "Returned Transmittal No.colour=RGB(255,123,123) | Returned Transmittal No=T-1 | press=Generate\n"
                    "box | caption=Corvane | text=Incorrect format for Revision date, pls use dd/mm/yyyy | press=OK\n"
                    "dialog | title~Create-Volumes | press=Cancel\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  EXPECT_EQ(ds.Get(kNativeFolder, VolumeName(1)).id, 0);
}

TEST_F(CreateVolumes, ExistingDocumentsAreSkippedAndACopyFailingOnceIsRetried) {
  // Volume 1's native and volume 3's published document stand whole already (in their states);
  // volume 1's native holds values other than this run's.
  Seed(OldPair() +
       "document | Projects\\Plant\\Native\\Drawings | 660-M-12345VOL01/3 | file=660-M-12345VOL01_3.DOC "
       "| state=7.Published\n"
       "attr | TITLE4 | EARLIER\n"
       "document | Projects\\Plant\\Published\\Native\\Drawings | 660-M-12345VOL03/3 | file=660-M-12345VOL03_3.PDF "
       "| state=2.Distribute\n");
  // Copy calls: volume 2 native (1), volume 2 published (2, fails, retried as 3), volume 3 native (4).
  ASSERT_EQ(Run(kItem, kOldNative,
                PickBoth() + Generate() +
                    "box | caption=Corvane Upload Volumes | text~NATIVE files 660-M-12345VOL01/3 SKIPPED | press=OK\n"
                    "box | caption=Corvane | text~Copy document failed - Retrying\\naaApi_CopyDocument call 2 failed"
                    " | press=OK\n"
                    "box | caption=Corvane Upload Volumes | text~file 660-M-12345VOL03/3 SKIPPED - already exists in "
                    "Pub | press=OK\n"
                    "box | caption=Corvane Create Volumes | text~WARNING: Some Volumes Skipped\\n2 Volumes Created\\n"
                    "WARNING: Native document " + std::string(kNativeFolder) + "\\" + VolumeName(1) +
                    " holds values other than this run's (TITLE1, TITLE2, TITLE4, | press=OK\n",
                "--fault fail@aaApi_CopyDocument:2"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  // Volume 1 is not finished with the native standing there: it stays as it was.
  EXPECT_EQ(ds.Get(kPublishedFolder, VolumeName(1)).id, 0);
  EXPECT_EQ(ds.Get(kNativeFolder, VolumeName(1)).atts["TITLE4"], "EARLIER");
  EXPECT_EQ(ds.Get(kNativeFolder, VolumeName(2)).atts["TITLE4"], "OLD VOL 2 OF 3");
  EXPECT_EQ(ds.Get(kPublishedFolder, VolumeName(2)).atts["TITLE4"], "OLD VOL 2 OF 3");
  // The document found whole joins the set beside the new ones.
  EXPECT_EQ(ds.SetMembers(kNativeFolder, kSet), (std::vector<std::string>{VolumeName(2), VolumeName(3)}));
  EXPECT_EQ(ds.SetMembers(kPublishedFolder, kSet), (std::vector<std::string>{VolumeName(2), VolumeName(3)}));
  EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
  EXPECT_EQ(Transcript().find("NATIVE files 660-M-12345VOL02"), std::string::npos);
}

// An end at a published copy: the box names every document the run made, the published copy
// included once it is made, and the old revision keeps its states.
TEST_F(CreateVolumes, AnEndAtAPublishedCopyNamesWhatWasMade) {
  struct Case {
    const char* fault;
    std::string made;   // the box's list after "This run created:"
    int volume;         // the volume whose published copy ended the run
    bool copied;        // whether that copy is there
    std::string box;    // the boxes before the run's own
    std::string fatal;  // the run's own box's first line
  } cases[] = {
      // Copy calls: v1 native (1), v1 published (2), v2 native (3), v2 published (4) and its retry (5).
      {"fail@aaApi_CopyDocument:4,5",
       "Native document 660-M-12345VOL01/3\\nNative set 660-M-12345/3_DOCSET\\nPublished document "
       "660-M-12345VOL01/3\\nPublished set 660-M-12345/3_DOCSET\\nNative document 660-M-12345VOL02/3",
       2, false, "box | caption=Corvane | text~Copy document failed - Retrying | press=OK\n", "cant copy Pubdoc - FATAL"},
      // The copy is made, the write of its record (the 2nd record written) fails.
      {"fail@aaApi_UpdateEnvAttr:2",
       "Native document 660-M-12345VOL01/3\\nNative set 660-M-12345/3_DOCSET\\nPublished document "
       "660-M-12345VOL01/3",
       1, true, "box | caption=Corvane | text~Update att ERR | press=OK\n", "cant write pubdoc code - FATAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(base / "ds");
    Seed(OldPair());
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth() + Generate() + c.box + "box | caption=Corvane Upload Volumes | text=" + c.fatal +
                      "\\n\\nThe new revision is incomplete; nothing was undone.\\nThis run created:\\n" + c.made +
                      " | press=OK\n",
                  std::string("--fault ") + c.fault),
              0)
        << output << Transcript();
    DsReader ds(base / "ds");
    EXPECT_NE(ds.Get(kNativeFolder, VolumeName(c.volume)).id, 0);
    EXPECT_EQ(ds.Get(kPublishedFolder, VolumeName(c.volume)).id != 0, c.copied);
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
    EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "2.Distribute");
  }
}

// A set that cannot be made, joined or moved to its state leaves the revision incomplete: the
// summary names what failed and says the old documents keep their states, which they do.
TEST_F(CreateVolumes, ASetThatFailsLeavesTheOldRevisionInItsStates) {
  struct Case {
    const char* fault;
    const char* warning;
  } cases[] = {
      // Set calls: the native set (1), the published set (2).
      {"fail@aaApi_CreateFlatSet:1,2,3,4", "WARNING: Native set 660-M-12345/3_DOCSET could not be made\\n"},
      // Members: v2 native (1), v2 published (2).
      {"fail@aaApi_AddFlatSetMember:1",
       "WARNING: Native document 660-M-12345VOL02/3 not added to set 660-M-12345/3_DOCSET\\n"},
      {"fail@aaApi_AddFlatSetMember:2",
       "WARNING: Published document 660-M-12345VOL02/3 not added to set 660-M-12345/3_DOCSET\\n"},
      // States: v1 native (1), the native set (2), v1 published (3), the published set (4).
      {"fail@aaApi_SetDocumentState:4",
       "WARNING: Published set 660-M-12345/3_DOCSET not set to \"2.Distribute\"\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(base / "ds");
    Seed(OldPair());
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth({1, 2}) + Generate() + "box | caption=Corvane Create Volumes | text~" + c.warning +
                      " | press=OK\n",
                  std::string("--fault ") + c.fault),
              0)
        << output << Transcript();
    EXPECT_NE(Transcript().find("WARNING: the new revision is incomplete: the old documents keep their states\\n"),
              std::string::npos)
        << Transcript();
    DsReader ds(base / "ds");
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
    EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "2.Distribute");
  }
}

TEST_F(CreateVolumes, AnOldNativeHeldByAnotherUserStaysTheirsAndTheSummaryWarns) {
  Seed(OldPair(" | holder=other"));
  ASSERT_EQ(Run(kItem, kOldNative,
                PickBoth() + Generate() +
                    "box | caption=Corvane Create Volumes | text~3 Volumes Created\\nWARNING: unable to set old native "
                    "document to \"8.Previous\" state\\nNative format | press=OK\n"),
            0)
      << output << Transcript();
  DsReader ds(base / "ds");
  Doc old = ds.Get(kNativeFolder, "660-M-12345/2");
  EXPECT_EQ(old.holder, "other");
  EXPECT_EQ(old.state, "7.Published");
  EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "8.Previous Revision (Published)");
  EXPECT_NE(Logs().find("\tWorkflow setting - document held by another user - cant set state \n"), std::string::npos);
}

// A volume whose file did not upload is taken back, the old revision keeps its states, and the
// summary names only what went in; a rerun completes the revision, and a rerun after that
// creates nothing and says so.
TEST_F(CreateVolumes, AFailedUploadTakesTheVolumeBackAndARerunCompletesTheRevision) {
  auto local = [](int k, const char* ext) {
    return "C:\\Temp\\createVolumes\\660-M-12345VOL0" + std::to_string(k) + "_3." + ext;
  };
  auto removed = [&](int k, bool published) {
    return "WARNING: file not uploaded: " + local(k, published ? "PDF" : "DOC") + "\\n" +
           (published ? "Published" : "Native") + " document " + VolumeName(k) + " removed\\n";
  };
  auto skipBox = [](int k) {
    return "box | caption=Corvane Upload Volumes | text~file " + VolumeName(k) + " SKIPPED | press=OK\n";
  };
  const std::string nativeSkipBox =
      "box | caption=Corvane Upload Volumes | text~NATIVE files 660-M-12345VOL01/3 SKIPPED | press=OK\n";
  const std::string incomplete = "WARNING: the new revision is incomplete: the old documents keep their states\\n";
  const std::string bothFormats = "Native format uploaded\\nPublished (pdf) format uploaded\\n";
  std::string allRemoved;
  for (int k = 1; k <= 3; ++k) allRemoved += removed(k, false) + removed(k, true);
  struct Case {
    const char* fail;   // file changes: v1 native (1), v1 published (2), v2 native (3), ...
    int failures;
    std::string summary;
    bool native1, published1;   // what volume 1 keeps after the failed run
    std::string rerunBoxes, rerunSummary;
  } cases[] = {
      {"aaApi_ChangeDocumentFile:2", 1,
       "WARNING: Some Volumes Skipped\\n2 Volumes Created\\n" + removed(1, true) + incomplete + bothFormats, true,
       false, nativeSkipBox + skipBox(2) + skipBox(3),
       "WARNING: Some Volumes Skipped\\n1 Volumes Created\\nPublished (pdf) format uploaded\\n"},
      // The old native stands in for volume 1's published copy; a volume without its native is not
      // counted created, and is once the rerun has made its native.
      {"aaApi_ChangeDocumentFile:1", 1,
       "WARNING: Some Volumes Skipped\\n2 Volumes Created\\n" + removed(1, false) + incomplete + bothFormats, false,
       true, skipBox(1) + skipBox(2) + skipBox(3),
       "WARNING: Some Volumes Skipped\\n1 Volumes Created\\nNative format uploaded\\n"},
      // Every file fails: no line claims an upload.
      {"aaApi_ChangeDocumentFile:1,2,3,4,5,6", 6,
       "WARNING: Some Volumes Skipped\\n0 Volumes Created\\n" + allRemoved + incomplete, false, false, "",
       "3 Volumes Created\\n" + bothFormats},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    fs::remove_all(base / "ds");
    Seed(OldPair());
    std::string boxes;
    for (int k = 0; k < c.failures; ++k)
      boxes += "box | caption=Corvane | text~Unable to upload file to doc in | press=OK\n";
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth() + Generate() + boxes + "box | caption=Corvane Create Volumes | text=" + c.summary +
                      " | press=OK\n",
                  std::string("--fault fail@") + c.fail),
              0)
        << output << Transcript();
    {
      DsReader ds(base / "ds");
      EXPECT_EQ(ds.Get(kNativeFolder, VolumeName(1)).id != 0, c.native1);
      EXPECT_EQ(ds.Get(kPublishedFolder, VolumeName(1)).id != 0, c.published1);
      EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
      EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "2.Distribute");
      // No new document was left holding a file that is not its own.
      for (int k = 1; k <= 3; ++k) {
        const std::string file = "up_load/660-M-12345VOL0" + std::to_string(k) + "_3.";
        Doc n = ds.Get(kNativeFolder, VolumeName(k)), p = ds.Get(kPublishedFolder, VolumeName(k));
        if (n.id) {
          EXPECT_EQ(n.content, ReadText(C(file + "doc"))) << k;
        }
        if (p.id) {
          EXPECT_EQ(p.content, ReadText(C(file + "pdf"))) << k;
        }
      }
    }
    // The rerun makes what is missing and retires the old revision.
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth() + Generate() + c.rerunBoxes + "box | caption=Corvane Create Volumes | text=" +
                      c.rerunSummary + " | press=OK\n"),
              0)
        << output << Transcript();
    DsReader ds(base / "ds");
    for (int k = 1; k <= 3; ++k) {
      const std::string file = "up_load/660-M-12345VOL0" + std::to_string(k) + "_3.";
      Doc n = ds.Get(kNativeFolder, VolumeName(k)), p = ds.Get(kPublishedFolder, VolumeName(k));
      EXPECT_EQ(n.content, ReadText(C(file + "doc"))) << k;
      EXPECT_EQ(p.content, ReadText(C(file + "pdf"))) << k;
      EXPECT_EQ(n.state, "7.Published") << k;
      EXPECT_EQ(p.state, "2.Distribute") << k;
      EXPECT_EQ(p.atts["TITLE4"], "OLD VOL " + std::to_string(k) + " OF 3") << k;
    }
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "8.Previous Revision");
    EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "8.Previous Revision (Published)");
    // The rerun's volumes join the sets the failed run made.
    const std::vector<std::string> all = {VolumeName(1), VolumeName(2), VolumeName(3)};
    for (const char* folder : {kNativeFolder, kPublishedFolder}) {
      std::vector<std::string> members = ds.SetMembers(folder, kSet);
      std::sort(members.begin(), members.end());
      EXPECT_EQ(members, all) << folder;
      EXPECT_EQ(ds.Query("SELECT count(*) FROM sets WHERE name = ?1", {kSet})[0][0], "2");
    }
  }
  // Everything stands: a third run creates nothing and claims no upload.
  ASSERT_EQ(Run(kItem, kOldNative,
                PickBoth() + Generate() + nativeSkipBox + skipBox(1) + skipBox(2) + skipBox(3) +
                    "box | caption=Corvane Create Volumes | text=WARNING: Some Volumes Skipped\\n0 Volumes Created\\n"
                    " | press=OK\n"),
            0)
      << output << Transcript();
}

// A run that ended after volume 1's native stood whole (Rev Date 05/11/2009, Transmittal T-100),
// then a run with the same or other values: volume 1 is finished from that native only when it
// carries this run's values; otherwise it stays as it stands, named with what differs, and the old
// revision keeps its states. Every volume the second run makes carries its own values.
TEST_F(CreateVolumes, AVolumeIsFinishedOnlyWithItsOwnRunsValues) {
  const std::string nativeSkipBox =
      "box | caption=Corvane Upload Volumes | text~NATIVE files 660-M-12345VOL01/3 SKIPPED | press=OK\n";
  const std::string formats = "Native format uploaded\\nPublished (pdf) format uploaded\\n";
  const struct {
    const char* date;
    const char* transmittal;
    std::string stored;    // the date as the record holds it
    std::string summary;   // the second run's
    bool finished;         // whether volume 1 gets its published document
  } cases[] = {
      {"05/11/2009", "T-100", "2009-11-05", "WARNING: Some Volumes Skipped\\n3 Volumes Created\\n" + formats, true},
      {"20/01/2010", "T-200", "2010-01-20",
       "WARNING: Some Volumes Skipped\\n2 Volumes Created\\nWARNING: Native document " + std::string(kNativeFolder) +
           "\\" + VolumeName(1) +
           " holds values other than this run's (REVISION_DATE, TRANSMITTAL_NO): not finished, check it\\n"
           "WARNING: the new revision is incomplete: the old documents keep their states\\n" + formats,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transmittal);
    fs::remove_all(base / "ds");
    Seed(OldPair());
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth() + Generate() +
                      "box | caption=Corvane | text~Copy document failed - Retrying | press=OK\n"
                      "box | caption=Corvane Upload Volumes | text~cant copy Pubdoc - FATAL | press=OK\n",
                  "--fault fail@aaApi_CopyDocument:2,3"),
              0)
        << output << Transcript();
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth() + "dialog | title~Create-Volumes | Rev Date=" + c.date + " | Returned Transmittal No=" +
                      c.transmittal + " | press=Generate\n" + nativeSkipBox +
                      "box | caption=Corvane Create Volumes | text=" + c.summary + " | press=OK\n"),
              0)
        << output << Transcript();
    DsReader ds(base / "ds");
    Doc first = ds.Get(kNativeFolder, VolumeName(1)), firstPublished = ds.Get(kPublishedFolder, VolumeName(1));
    EXPECT_EQ(first.atts["TRANSMITTAL_NO"], "T-100");
    ASSERT_EQ(firstPublished.id != 0, c.finished);
    if (c.finished) {
      EXPECT_EQ(firstPublished.atts["TRANSMITTAL_NO"], "T-100");
      EXPECT_EQ(firstPublished.atts["TITLE4"], "OLD VOL 1 OF 3");
    }
    for (int k = 2; k <= 3; ++k)
      for (const char* folder : {kNativeFolder, kPublishedFolder}) {
        Doc d = ds.Get(folder, VolumeName(k));
        EXPECT_EQ(d.atts["REVISION_DATE"], c.stored) << folder << k;
        EXPECT_EQ(d.atts["TRANSMITTAL_NO"], c.transmittal) << folder << k;
      }
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, c.finished ? "8.Previous Revision" : "7.Published");
  }
}

// A document bearing a volume's name that is not in the volume's state (a colleague's draft with
// its own file and record, held or not, on either side) is never taken over: it is skipped as it
// stands, named with its folder in the summary, not counted, and the old revision keeps its states.
// The volume's other side is made as usual (the published copy from the old native).
TEST_F(CreateVolumes, ADocumentOfAVolumesNameIsNeverTakenOver) {
  struct Case {
    const char* what;
    bool published;        // the draft's side
    const char* holder;    // seed field
    std::string warning;   // the summary's line
  } cases[] = {
      {"native draft", false, "",
       "WARNING: Native document Projects\\Plant\\Native\\Drawings\\660-M-12345VOL02/3 already exists in state "
       "'1.Create': skipped, check it\\n"},
      {"native draft held", false, " | holder=other",
       "WARNING: Native document Projects\\Plant\\Native\\Drawings\\660-M-12345VOL02/3 already exists in state "
       "'1.Create', checked out by other: skipped, check it\\n"},
      {"published draft", true, "",
       "WARNING: Published document Projects\\Plant\\Published\\Native\\Drawings\\660-M-12345VOL02/3 already "
       "exists in state '1.Create': skipped, check it\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "ds");
    const char* folder = c.published ? kPublishedFolder : kNativeFolder;
    Seed(OldPair() + "document | " + folder + " | 660-M-12345VOL02/3 | file=DRAFT.DOC | app=Microsoft Word "
         "| state=1.Create | content=the colleague's draft" + c.holder + "\nattr | TITLE1 | THEIR TITLE\n");
    std::string boxes = c.published ? "box | caption=Corvane Upload Volumes | text~file 660-M-12345VOL02/3 SKIPPED | press=OK\n" : "";
    ASSERT_EQ(Run(kItem, kOldNative,
                  PickBoth() + Generate() + boxes + "box | caption=Corvane Create Volumes | text~WARNING: Some Volumes "
                  "Skipped\\n2 Volumes Created\\n" + c.warning +
                      "WARNING: the new revision is incomplete: the old documents keep their states\\n | press=OK\n"),
              0)
        << output << Transcript();
    DsReader ds(base / "ds");
    Doc draft = ds.Get(folder, VolumeName(2));
    EXPECT_EQ(draft.state, "1.Create");
    EXPECT_EQ(draft.fileName, "DRAFT.DOC");
    EXPECT_EQ(draft.content, "the colleague's draft");
    EXPECT_EQ(draft.atts["TITLE1"], "THEIR TITLE");
    EXPECT_EQ(draft.atts.count("TITLE4"), 0u);
    EXPECT_EQ(draft.holder, std::string(c.holder).empty() ? "" : "other");
    EXPECT_EQ(ds.SetMembers(folder, kSet), (std::vector<std::string>{VolumeName(1), VolumeName(3)}));
    if (!c.published) {
      // The published copy of volume 2 comes from the old native.
      EXPECT_EQ(ds.Get(kPublishedFolder, VolumeName(2)).atts["TITLE4"], "OLD VOL 2 OF 3");
    }
    EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");
    EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345/2").state, "2.Distribute");
  }
}

// A pick after a refused Generate checks its names against the template as before.
TEST_F(CreateVolumes, APickAfterARefusedGenerateWorks) {
  Seed(OldPair());
  ASSERT_EQ(Run(kItem, kOldNative,
                "dialog | title~Create-Volumes | press=Select Published Files\n" + Pick("pdf") +
                    "dialog | title~Create-Volumes | Returned Transmittal No=T-100 | press=Generate\n"
                    "dialog | title~Create-Volumes | Doc Name~660-M-12345/2 | press=Select Published Files\n" +
                    Pick("pdf") +
                    "dialog | title~Create-Volumes | Rev Date=05/11/2009 | press=Generate\n"
                    "box | caption=Corvane Create Volumes | text~3 Volumes Created\\n | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(DsReader(base / "ds").Get(kPublishedFolder, VolumeName(3)).id, 0);
}

// The box that names a missing published folder shows its path with one kind of separator.
TEST_F(CreateVolumes, AMissingPublishedFolderIsNamedWithOneSeparator) {
  Seed("folder | Projects\\Plant2\\Native\\Drawings\n"
       "document | Projects\\Plant2\\Native\\Drawings | 660-M-12345/2 | file=660-M-12345_2.dgn | app=MicroStation\n"
       "attr | DRAWING_NO | 660-M-12345/2\n");
  ASSERT_EQ(Run(kItem, "Projects\\Plant2\\Native\\Drawings\\660-M-12345/2",
                "box | caption=Corvane Upload Volumes | text=nUnable to locate project in Published folder\\n"
                "Projects/Plant2/Published/Native/Drawings | press=OK\n"
                "box | caption=CORVANE UPLOAD VOLUMES | text=cant find corresponding published/native folders - FATAL"
                " | press=OK\n"),
            0)
      << output << Transcript();
}

// Fault sweep over one run of two volumes: each injectable client call fails in turn (the N-th
// call of that name, for N = 1, 2, ... until the run goes as a clean one), and the datasource
// is killed after its N-th document. After each: nothing is left checked out, no released
// document holds a file that is not its own, and the old revision is retired only when every
// volume stands complete.
TEST_F(CreateVolumes, AFaultAtAnyStepLeavesNoWrongReleaseAndNoCheckOut) {
  std::string anyBox;
  for (int k = 0; k < 40; ++k) anyBox += "box | press=OK\n";
  const std::string script = PickBoth({1, 2}) + Generate() + anyBox;
  auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    DsReader ds(base / "ds");
    EXPECT_EQ(ds.Query("SELECT count(*) FROM documents WHERE out_user_id IS NOT NULL")[0][0], "0");
    bool complete = true;
    for (int k = 1; k <= 2; ++k) {
      const std::string file = "up_load/660-M-12345VOL0" + std::to_string(k) + "_3.";
      Doc n = ds.Get(kNativeFolder, VolumeName(k)), p = ds.Get(kPublishedFolder, VolumeName(k));
      if (n.id && n.state != "1.Create") {
        EXPECT_EQ(n.content, ReadText(C(file + "doc"))) << k;
      }
      if (p.id && p.state != "1.Create") {
        EXPECT_EQ(p.content, ReadText(C(file + "pdf"))) << k;
      }
      complete = complete && n.state == "7.Published" && p.state == "2.Distribute";
    }
    const bool retired = ds.Get(kNativeFolder, "660-M-12345/2").state != "7.Published" ||
                         ds.Get(kPublishedFolder, "660-M-12345/2").state != "2.Distribute";
    if (retired) {
      EXPECT_TRUE(complete) << "the old revision was retired before its successor was complete";
    }
  };
  Seed(OldPair());
  ASSERT_EQ(Run(kItem, kOldNative, script), 0) << output << Transcript();
  const std::string clean = Transcript();
  ASSERT_NE(clean.find("2 Volumes Created"), std::string::npos) << clean;
  check("clean run");

  // A failed copy is retried once: a copy fails for good when two calls in a row fail.
  for (const char* call : {"aaApi_CopyDocument", "aaApi_ChangeDocumentFile", "aaApi_UpdateEnvAttr",
                           "aaApi_UpdateLinkDataColumnValue"}) {
    const bool pair = std::string(call) == "aaApi_CopyDocument";
    for (int n = 1;; n += corvane_test::SweepStride()) {
      ASSERT_LT(n, 400) << call << " never ran out";
      fs::remove_all(base / "ds");
      Seed(OldPair());
      const std::string fail = std::string(call) + ":" + std::to_string(n) + (pair ? "," + std::to_string(n + 1) : "");
      const int code = Run(kItem, kOldNative, script, "--fault fail@" + fail);
      ASSERT_EQ(code, 0) << fail << "\n" << output << Transcript();
      check(fail);
      if (Transcript() == clean) break;   // the N-th call never came: the sweep of this call is done
    }
  }
  for (int n = 1;; n += corvane_test::SweepStride()) {
    ASSERT_LT(n, 50);
    fs::remove_all(base / "ds");
    Seed(OldPair());
    setenv("CORVANE_DS_FAULT", ("kill@document:" + std::to_string(n)).c_str(), 1);
    const int code = Run(kItem, kOldNative, script);
    unsetenv("CORVANE_DS_FAULT");
    check("killed after document " + std::to_string(n));
    if (code == 0) break;
    // The next run of any command takes back what the killed one left checked out.
    ASSERT_EQ(Run(kItem, kOldNative, "dialog | title~Create-Volumes | press=Cancel\n"), 0) << output << Transcript();
    check("the run after the kill");
  }
}

// A new volume whose file did not upload and which the run's own take-back then cannot delete is
// named as left in what the command shows, its note stays in the run journal, and the next command
// deletes it.
TEST_F(CreateVolumes, AVolumeItsOwnTakeBackCannotDeleteIsNamedAndTheNextCommandDeletesIt) {
  Seed(OldPair());
  ASSERT_EQ(Run(kItem, kOldNative, PickBoth() + Generate() + "defaults\n",
                "--fault 'fail@aaApi_ChangeDocumentFile:1;fail@aaApi_DeleteDocument:1'"),
            0)
      << output << Transcript();
  const std::string label = "Projects\\Plant\\Native\\Drawings\\" + VolumeName(1);
  EXPECT_NE(Transcript().find(label + " may be unfinished: check it"), std::string::npos) << Transcript();
  EXPECT_NE(DsReader(base / "ds").Get(kNativeFolder, VolumeName(1)).id, 0);
  int journals = 0;
  for (const auto& e : fs::directory_iterator(C("Temp/corvane-runs")))
    journals += e.path().filename().string().rfind("run-", 0) == 0;
  EXPECT_EQ(journals, 1);
  ASSERT_EQ(Run(kItem, kOldNative,
                "box | caption=Corvane - work of an ended run | text~deleted " + label +
                    " (made but not finished) | press=OK\n"
                    "dialog | title~Create-Volumes | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(DsReader(base / "ds").Get(kNativeFolder, VolumeName(1)).id, 0);
}

// ---- markups ---------------------------------------------------------------------------------
class UploadMarkups : public VolumesTest {
 protected:
  static std::string Script(const std::vector<std::string>& files, const std::string& boxes) {
    std::string pick = "file | title=CORVANE Load Asbuilt Redline Markups";
    for (const std::string& f : files) pick += " | path=C:\\Markups\\" + f;
    // A native pick in this layout leaves TITLE4 without a volume suffix.
    return "dialog | title~PopFromEDF | press=Select Native Files\n"
           "file | title=CORVANE Volumes | path=C:\\Markups\\" + files[0] + " | press=OK\n"
           "dialog | title~PopFromEDF | press=Select Published Files\n" + pick + " | press=OK\n" +
           "dialog | title~PopFromEDF | Rev Date=01/12/2011 | Returned Transmittal No=T-7 | press=Upload\n" + boxes;
  }
};

TEST_F(UploadMarkups, MarkupsGoBesideTheRevisionFoundAndAreNotMadeTwice) {
  Seed(OldPair());
  MakePdf(C("Markups/660-M-12345_AR_3.pdf"), "AS BUILT");
  MakePdf(C("Markups/660-M-99999_AR_1.pdf"), "NO DRAWING");
  const std::string script = Script(
      {"660-M-12345_AR_3.pdf", "660-M-99999_AR_1.pdf"},
      "box | caption=Corvane Upload As-built Redline Markups | text=660-M-99999_AR_1.PDF previous rev not found in "
      "published- skipped | press=OK\n"
      "box | caption=Corvane Redline Markups | text~1 Redlines Created\\n | press=OK\n");
  ASSERT_EQ(Run("Upload AsBuilt Redlines", kOldNative, script), 0) << output << Transcript();
  DsReader ds(base / "ds");
  // Revision 3 does not exist: the markup goes beside revision 2.
  Doc native = ds.Get(kNativeFolder, "660-M-12345_AR/3"), published = ds.Get(kPublishedFolder, "660-M-12345_AR/3");
  ASSERT_NE(native.id, 0);
  ASSERT_NE(published.id, 0);
  EXPECT_EQ(native.atts["DOCUMENT_NATURE"], "Native");
  EXPECT_EQ(published.atts["DOCUMENT_NATURE"], "Published");
  EXPECT_EQ(published.fileName, "660-M-12345_AR_3.PDF");
  EXPECT_EQ(native.content, ReadText(C("Markups/660-M-12345_AR_3.pdf")));
  EXPECT_EQ(published.content, native.content);
  EXPECT_EQ(native.atts["REVISION_STATUS"], "REDLINE");
  EXPECT_EQ(native.atts["ENTERPRISE_STATUS"], "BEING REVISED");
  EXPECT_EQ(native.atts["TITLE4"], "OLD");
  EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345/2").state, "7.Published");

  const long long documents = ds.DocumentCount();
  ASSERT_EQ(Run("Upload AsBuilt Redlines", kOldNative,
                Script({"660-M-12345_AR_3.pdf"}, "box | caption=Corvane Redline Markups | text~0 Redlines Created\\n"
                                                 " | press=OK\n")),
            0)
      << output << Transcript();
  EXPECT_EQ(DsReader(base / "ds").DocumentCount(), documents);
}

// The prefix compares without regard to case; a markup whose file did not upload is taken back
// whole (both documents), so a rerun makes it; a run that creates nothing says so and claims
// no upload.
TEST_F(UploadMarkups, APrefixOfAnyCaseFindsTheRevisionAndAFailedUploadIsTakenBack) {
  const std::string local = "C:\\Temp\\loadMarkup\\660-M-12345_AR_3.PDF";
  const std::string made = "1 Redlines Created\\nNative format uploaded\\nPublished (pdf) format uploaded\\n";
  struct Case {
    const char* prefix;
    const char* fail;   // file changes: native markup (1), published markup (2)
    std::string summary;
  } cases[] = {
      {"_ar", "", made},
      {"_AR", "--fault fail@aaApi_ChangeDocumentFile:2",
       "WARNING: Some Redlines Skipped\\n0 Redlines Created\\nWARNING: file not uploaded: " + local +
           "\\nPublished markup 660-M-12345_AR/3 removed\\nNative markup 660-M-12345_AR/3 removed\\n"},
      {"_Ar", "--fault fail@aaApi_ChangeDocumentFile:1",
       "WARNING: Some Redlines Skipped\\n0 Redlines Created\\nWARNING: file not uploaded: " + local +
           "\\nNative markup 660-M-12345_AR/3 removed\\n"},
  };
  MakePdf(C("Markups/660-M-12345_AR_3.pdf"), "AS BUILT");
  const std::string markup = ReadText(C("Markups/660-M-12345_AR_3.pdf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.fail);
    fs::remove_all(base / "ds");
    Seed(OldPair());
    auto script = [&](const std::string& summary, bool failing) {
      const std::string boxes = failing ? "box | caption=Corvane | text~Unable to upload file to doc in | press=OK\n" : "";
      return "dialog | title~PopFromEDF | Redline Prefix=" + std::string(c.prefix) + " | press=Select Published Files\n"
             "file | title=CORVANE Load Asbuilt Redline Markups | path=C:\\Markups\\660-M-12345_AR_3.pdf | press=OK\n"
             "dialog | title~PopFromEDF | Rev Date=01/12/2011 | Returned Transmittal No=T-7 | press=Upload\n" +
             boxes + "box | caption=Corvane Redline Markups | text=" + summary + " | press=OK\n";
    };
    const bool failing = *c.fail != 0;
    ASSERT_EQ(Run("Upload AsBuilt Redlines", kOldNative, script(c.summary, failing), c.fail), 0)
        << output << Transcript();
    {
      DsReader ds(base / "ds");
      EXPECT_EQ(ds.Get(kNativeFolder, "660-M-12345_AR/3").id != 0, !failing);
      EXPECT_EQ(ds.Get(kPublishedFolder, "660-M-12345_AR/3").id != 0, !failing);
    }
    // The rerun makes what was taken back, or, when all stands, creates nothing and says so.
    ASSERT_EQ(Run("Upload AsBuilt Redlines", kOldNative, script(failing ? made : "0 Redlines Created\\n", false)), 0)
        << output << Transcript();
    DsReader ds(base / "ds");
    Doc native = ds.Get(kNativeFolder, "660-M-12345_AR/3"), published = ds.Get(kPublishedFolder, "660-M-12345_AR/3");
    EXPECT_EQ(native.content, markup);
    EXPECT_EQ(published.content, markup);
    EXPECT_EQ(native.state, "7.Published");
    EXPECT_EQ(published.state, "2.Distribute");
  }
}

// A second run of a command while the first holds its work folder is refused before anything
// is shown or made.
TEST_F(VolumesTest, ASecondRunWhileTheFirstHoldsTheWorkFolderIsRefused) {
  Seed(OldPair());
  struct Case {
    const char* item;
    const char* folder;
    const char* box;
  } cases[] = {
      {"Create Volumes", "createVolumes",
       "box | caption=CORVANE UPLOAD VOLUMES | text~Another Create Volumes run is working in C:\\Temp\\createVolumes\\"
       " | press=OK\n"},
      {"Upload AsBuilt Redlines", "loadMarkup",
       "box | caption=Corvane Redline Markups | text~Another Upload AsBuilt Redlines run is working in "
       "C:\\Temp\\loadMarkup\\ | press=OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const fs::path folder = C(std::string("Temp/") + c.folder);
    fs::create_directories(folder);
    WriteText(folder / "publishedfiles.txt", "C:\\UP_LOAD\\660-M-12345VOL01_3.PDF\n");
    // The first run's hold, as WorkFolder takes it.
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const int code = Run(c.item, kOldNative, c.box);
    ::close(held);
    ASSERT_EQ(code, 0) << output << Transcript();
    EXPECT_EQ(Transcript().find("dialog"), std::string::npos) << Transcript();
    // The first run's list is left alone.
    EXPECT_EQ(ReadText(folder / "publishedfiles.txt"), "C:\\UP_LOAD\\660-M-12345VOL01_3.PDF\n");
  }
}

TEST_F(UploadMarkups, CancelAtTheTooManyFilesBoxLeavesTheListEmpty) {
  Seed(OldPair());
  std::string pick = "file | title=CORVANE Load Asbuilt Redline Markups";
  for (int k = 1; k <= 257; ++k) pick += " | path=C:\\Markups\\M" + std::to_string(1000 + k) + "_AR_1.pdf";
  ASSERT_EQ(Run("Upload AsBuilt Redlines", kOldNative,
                "dialog | title~PopFromEDF | press=Select Published Files\n" + pick + " | press=OK\n" +
                    "box | caption=File Selection | text=Too many files, only the first 256 files will be selected | "
                    "press=Cancel\n"
                    "dialog | title~PopFromEDF | PUBLISHED=No published files exist | press=Upload\n"
                    "box | caption=Corvane | text~No published files selected | press=OK\n"
                    "dialog | title~PopFromEDF | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(ReadText(C("Temp/loadMarkup/publishedfiles.txt")), "");
}

TEST_F(UploadMarkups, AFolderWithoutDocumentsShowsABox) {
  Seed(OldPair() + "folder | Projects\\Plant\\Empty\n");
  EXPECT_EQ(RunHost("run 'Load redline markup' " + OnFolder("Projects\\Plant\\Empty"),
                    "box | caption=CORVANE Redline Markups | text~No documents in this folder | press=OK\n", Designer()),
            0)
      << output;
}

TEST_F(VolumesTest, InstallPutsTheListsAndSeedsIntoSys) {
  for (const char* f : {"native_workflows.txt", "published_workflows.txt", "enterprise_statuses.txt",
                        "No_native.DOC", "No_native.XLS", "No_native.DGN", "No_native.ZIP"})
    EXPECT_TRUE(fs::is_regular_file(home / "sys" / f)) << f;
  EXPECT_EQ(PdfPages(home / "sys" / "No_published.pdf"), 1);
  int code = 0;
  Shell("/usr/bin/python3 -c 'import sys, zipfile; sys.exit(len(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
            (home / "sys" / "No_native.ZIP").string() + "'",
        code);
  EXPECT_EQ(code, 0) << "the ZIP seed is not an empty archive";
  // A second install keeps what is there.
  WriteText(home / "sys" / "No_published.pdf", "mine");
  std::string build = fs::path(CORVANE_DLL).parent_path().parent_path().string();
  std::string out = Shell("BUILD_DIR='" + build + "' bash '" CORVANE_SOURCE_DIR "/scripts/install'", code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(ReadText(home / "sys" / "No_published.pdf"), "mine");
}

}  // namespace
}  // namespace volumes_test
