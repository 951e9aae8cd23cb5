// The legacy stamping worker and its starter, in process, against the stand-ins and real gs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include <filesystem>
#include <fstream>

#include "common/bounded_wait.h"
#include "common/temp_prefix.h"
#include "production/stampjob.h"
#include "shell/environment.h"
#include "shell/log.h"

namespace fs = std::filesystem;

namespace {

const char kPdf[] =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

std::string Shell(const std::string& command) {
  std::string out;
  corvane_test::RunShell(command, &out);   // bounded: common/bounded_wait.h
  return out;
}

class StampJobTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    c = root + "/drive_c";
    fs::create_directories(c + "/Home/sys");
    fs::create_directories(c + "/Home/bin");
    fs::create_directories(c + "/Work dir");
    fs::create_directories(c + "/Bentley/mdlapps");
    fs::create_directories(c + "/Bentley/mdlsys/asneeded");
    fs::copy_file(USTATION, c + "/Bentley/ustation.exe");
    fs::copy_file(INKWARDEN, c + "/Home/sys/inkwarden.exe");
    fs::copy_file(GSWIN32C, c + "/Home/bin/gswin32c.exe");
    Write("Home/sys/empty.dgn", "seed drawing");
    // The seed image is a real blank page, as the installation lays it out.
    Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r100 -g850x1100 '-sOutputFile=" + c +
          "/Home/sys/empty.tif' -c showpage 2>&1");
    Write("Home/sys/revquash.ma", "REVQUASH design application");
    Write("Home/sys/sheetaid3.dll", "support library");
    Write("Home/sys/CancelText.txt", "; legacy\nLEGACY USE ONLY\nNot for construction\nJ. Smith\n2026-12-16\n");
    HomeDir = "C:\\Home\\";
    fs::create_directories(c + "/Home/logs");
    CreateLogFile("LEGACY_TEST");
    TempDir = "C:\\Work dir\\";
    UstnPath = "C:\\Bentley\\ustation.exe";
    unsetenv("CORVANE_FAULT");
    std::memset(&job, 0, sizeof job);
    std::snprintf(job.ListFile, sizeof job.ListFile, "C:\\Work dir\\FileList.txt");
    std::snprintf(job.Title, sizeof job.Title, "LEGACY USE ONLY");
    std::snprintf(job.Subtitle, sizeof job.Subtitle, "Not for construction");
    std::snprintf(job.AuthBy, sizeof job.AuthBy, "J. Smith");
    std::snprintf(job.Date, sizeof job.Date, "2026-12-16");
    job.ProgressFrom = 10;
    job.ProgressTo = 50;
    job.FileCount = 1;
  }
  void TearDown() override {
    unsetenv("CORVANE_FAULT");
    TempPrefixTest::TearDown();
  }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(c + "/" + rel).parent_path());
    std::ofstream(c + "/" + rel, std::ios::binary) << bytes;
  }
  std::string ReadC(const std::string& rel) {
    std::ifstream in(c + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A shell script as a program at C:\bin\<name>.
  void Script(const std::string& name, const std::string& body) {
    Write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(c + "/bin/" + name, fs::perms::owner_all);
  }
  // A scanned drawing of two pages: Ghostscript's G4 TIFF at 200 dpi.
  std::string TwoPageTiff() {
    Write("two.ps", "/Helvetica findfont 30 scalefont setfont 72 600 moveto (SHEET 1) show showpage\n"
                    "/Helvetica findfont 30 scalefont setfont 72 600 moveto (SHEET 2) show showpage\n");
    Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r200 '-sOutputFile=" + c + "/two.tif' '" + c +
          "/two.ps' 2>&1");
    return ReadC("two.tif");
  }
  std::string c;
  CancelRevJob job;
};

TEST(NextRevPathTest, AdvancesTheRevisionByTheNumericRule) {
  struct Case {
    const char* in;
    int result;
    const char* out;
  } cases[] = {
      {"C:\\w\\ABC_3.TIF", 1, "C:\\w\\ABC_4.TIF"},
      {"C:\\w\\ABC_3.PDF", 1, "C:\\w\\ABC_4.PDF"},
      {"C:\\w\\NOREV.PDF", 0, "C:\\w\\NOREV.PDF"},
  };
  for (const Case& k : cases) {
    std::string path = k.in;
    EXPECT_EQ(NextRevPath(path), k.result) << k.in;
    EXPECT_EQ(path, k.out) << k.in;
  }
}

TEST_F(StampJobTest, RunUntilSentinelExitPaths) {
  Write("Work dir/Finished.txt", "Finished yet?");
  const char* sentinel = "C:\\Work dir\\Finished.txt";
  Script("exit0", "echo stamped $1; exit 0");
  Script("exit1", "exit 1");
  Script("exit7", "exit 7");
  int32_t status = 5;
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\exit0", "a", &status, sentinel, 0), 1);
  EXPECT_EQ(status, 0);
  // What the program prints goes beside the logs (program-output\), as for every hidden program.
  std::string printed;
  for (const auto& e : fs::directory_iterator(c + "/Home/program-output"))
    printed += ReadC("Home/program-output/" + e.path().filename().string());
  EXPECT_EQ(printed, "stamped a\n");
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\exit1", "a", &status, sentinel, 0), 1);
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\exit7", "a", &status, sentinel, 0), 0);
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\missing", "a", &status, sentinel, 0), -1);
  // A command line with an unclosed quote is refused before anything starts.
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\exit0", "\"a", &status, sentinel, 0), -1);
}

TEST_F(StampJobTest, RunUntilSentinelEndsAHangingChild) {
  const char* sentinel = "C:\\Work dir\\Finished.txt";
  setenv("CORVANE_TIMEOUT_SCALE", "0", 1);   // neither the grace nor the time-out is sat out
  // The child removes the sentinel and keeps running: it is ended, status 0.
  Write("Work dir/Finished.txt", "Finished yet?");
  Script("hang", "echo $$ > \"" + c + "/pid\"\nrm -f \"" + c + "/Work dir/Finished.txt\"\nexec sleep 600");
  int32_t status = 5;
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\hang", "", &status, sentinel, 0), 0);
  EXPECT_EQ(status, 0);
  int pid = std::stoi(ReadC("pid"));
  EXPECT_NE(kill(pid, 0), 0) << "the child was ended and reaped";
  // The sentinel stays and the child never ends: the time-out ends it, status -102.
  Write("Work dir/Finished.txt", "Finished yet?");
  Script("forever", "exec sleep 600");
  EXPECT_EQ(RunUntilSentinel("C:\\bin\\forever", "", &status, sentinel, 1), 0);
  EXPECT_EQ(status, -102);
}

// The stamping program itself under its test faults: the starter's result and status for each
// way it ends (a hanging one is ended, a time-out of one unit ends one that keeps the sentinel).
TEST_F(StampJobTest, RunUntilSentinelAgainstTheStampingProgram) {
  Write("Bentley/mdlapps/revquash.ma", "REVQUASH design application");
  Write("Bentley/mdlsys/asneeded/sheetaid3.dll", "support library");
  Write("Work dir/TiffList.txt", "");
  const char* sentinel = "C:\\Work dir\\Finished.txt";
  const std::string parameters = "-wsMS_OTWREG_NOCHECK=1 \"-waREVQUASH\" \"-iDC:\\Work dir\\dgn.dgn\" "
                                 "\"-iFC:\\Work dir\\TiffList.txt\" \"-iLC:\\Work dir\\revquashma.log\"";
  // A program that ends by itself is waited for as long as it takes (its exit, slow on a busy
  // machine, is the event); one that hangs is ended at once (no grace, no time-out to sit out).
  struct Case {
    const char* fault;
    const char* timeoutScale;
    uint32_t limit;
    int result;
    int32_t status;
    bool sentinelLeft;
  } cases[] = {
      {"", "1000", 0, 1, 0, false},
      {"ustation:keepsentinel", "1000", 0, 1, 0, true},         // it ends by itself: its exit code counts
      {"ustation:hang", "0", 0, 0, 0, false},                    // sentinel gone, still running: ended
      {"ustation:keepsentinel;ustation:hang", "0", 1, 0, -102, true},     // neither: the time-out ends it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    setenv("CORVANE_FAULT", k.fault, 1);
    setenv("CORVANE_TIMEOUT_SCALE", k.timeoutScale, 1);
    Write("Work dir/Finished.txt", "Finished yet?");
    int32_t status = 5;
    EXPECT_EQ(RunUntilSentinel(UstnPath.c_str(), parameters.c_str(), &status, sentinel, k.limit), k.result);
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(fs::exists(c + "/Work dir/Finished.txt"), k.sentinelLeft);
  }
}

struct WorkerCase {
  const char* name;
  const char* file;       // listed file in "C:\Docs dir\"
  const char* fault;      // CORVANE_FAULT, or null
  int result;
  const char* error;
  const char* destinationHolds;   // text the listed file holds afterwards; null: unchanged
};

TEST_F(StampJobTest, WorkerTable) {
  const WorkerCase cases[] = {
      {"pdf stamped", "DRG 1_3.pdf", nullptr, 1, "", "LEGACY USE ONLY"},
      {"pdf no stamp", "DRG 1_3.pdf", "ustation:nooutput", 0, "CancelRev failed to create Pdf", nullptr},
      {"pdf without revision", "DRG1.pdf", nullptr, 0, "CancelRev failed to create Pdf", nullptr},
      {"tif stamped", "DRG 2_3.TIF", nullptr, 1, "", "II*"},
      {"tif no stamp", "DRG 2_3.TIF", "ustation:nooutput", 0, "CancelRev failed to create Pdf", nullptr},
      {"doc stamped", "Spec 4_1.doc", nullptr, 1, "", "--- LEGACY STAMP ---\nLEGACY USE ONLY"},
      {"doc no stamp", "Spec 4_1.doc", "ustation:nooutput", 0, "CancelRev failed to create (doc) Pdf", nullptr},
      {"tif without revision", "DRG2.TIF", nullptr, 0, "CancelRev failed to create Pdf", nullptr},
      {"doc without revision", "Spec4.doc", nullptr, 0, "CancelRev failed to create (doc) Pdf", nullptr},
      {"tif that is no image", "DRG 3_3.tif", nullptr, 0, "CancelRev failed to create Pdf", nullptr},
      // A design file is judged by nothing: the working copy goes back, stamped or not.
      {"dgn no stamp", "Plan 5_2.dgn", "ustation:nooutput", 1, "", nullptr},
  };
  for (const WorkerCase& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(c + "/Docs dir");
    const std::string file = k.file;
    const std::string original = file.find(".pdf") != std::string::npos   ? kPdf
                                 : file.find(".TIF") != std::string::npos ? TwoPageTiff()
                                                                          : "original bytes";
    Write(std::string("Docs dir/") + k.file, original);
    Write("Work dir/FileList.txt", std::string("C:\\Docs dir\\") + k.file);
    for (const char* leftover : {"DRG 1_4.PDF", "DRG 2_4.PDF", "DRG 3_4.PDF", "DOCSpec 4_2.PDF"}) fs::remove(c + "/Work dir/" + leftover);
    if (k.fault) setenv("CORVANE_FAULT", k.fault, 1);
    else unsetenv("CORVANE_FAULT");
    EXPECT_EQ(StampJobFiles(job), k.result);
    EXPECT_STREQ(job.ErrorText, k.error);
    const std::string after = ReadC(std::string("Docs dir/") + k.file);
    if (k.destinationHolds) {
      EXPECT_NE(after.find(k.destinationHolds), std::string::npos) << after.substr(0, 200);
    } else {
      EXPECT_EQ(after, original);
    }
    if (k.destinationHolds && std::strcmp(k.destinationHolds, "II*") == 0) {
      // The image comes back as Ghostscript's G4 TIFF at 400 dpi.
      const std::string info = Shell("tiffinfo '" + c + "/Docs dir/" + k.file + "' 2>&1");
      if (info.find("not found") == std::string::npos) {
        EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
        EXPECT_NE(info.find("400, 400"), std::string::npos) << info;
        // Both pages came through the stamping.
        size_t pages = 0;
        for (size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
             at = info.find("TIFF Directory at offset", at + 1))
          ++pages;
        EXPECT_EQ(pages, 2u) << info;
      }
    }
  }
}

// A file the worker has no way to stamp fails the job with its type named, before any program
// runs, and stays as it was; the four stampable types pass in any case.
TEST_F(StampJobTest, FilesOfOtherTypesFailAndStayUnchanged) {
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {{"Sheet_1.xls", "xls"}, {"Spec_1.docx", "docx"}, {"Photo_1.jpg", "jpg"}, {"Photo_1.png", "png"},
               {"Scan_1.tiff", "tiff"},  {"SHEET_1.XLS", "XLS"},  {"Notes_1", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    fs::remove_all(c + "/Docs dir");
    fs::remove(c + "/Work dir/revquashma.log");
    Write(std::string("Docs dir/") + k.file, "original bytes");
    Write("Work dir/FileList.txt", std::string("C:\\Docs dir\\") + k.file);
    EXPECT_FALSE(CanStamp(k.file));
    EXPECT_EQ(StampJobFiles(job), 0);
    EXPECT_EQ(std::string(job.ErrorText), std::string("CancelRev cannot stamp a file of type '") + k.type + "'");
    EXPECT_EQ(ReadC(std::string("Docs dir/") + k.file), "original bytes");
    EXPECT_FALSE(fs::exists(c + "/Work dir/revquashma.log"));   // the stamping program never ran
  }
  for (const char* name : {"a_1.pdf", "A_1.PDF", "b_1.Tif", "c_1.DOC", "d_1.dgn", "C:\\x.y\\E_1.DGN"})
    EXPECT_TRUE(CanStamp(name)) << name;
}

// A revquash.ma that is not the stamping application: the design program stamps nothing, and
// the PDF is not replaced.
TEST_F(StampJobTest, UnmarkedApplicationStampsNothing) {
  Write("Home/sys/revquash.ma", "some other application");
  Write("Docs dir/DRG 1_3.pdf", kPdf);
  Write("Work dir/FileList.txt", "C:\\Docs dir\\DRG 1_3.pdf");
  EXPECT_EQ(StampJobFiles(job), 0);
  EXPECT_STREQ(job.ErrorText, "CancelRev failed to create Pdf");
  EXPECT_EQ(ReadC("Docs dir/DRG 1_3.pdf"), kPdf);
  EXPECT_NE(ReadC("Work dir/revquashma.log").find("not the REVQUASH application"), std::string::npos);
}

// The check-out lies in the work folder: the copies onto itself leave the drawing whole.
TEST_F(StampJobTest, ListedFileInTheWorkFolderIsNotTruncated) {
  Write("Work dir/DRG 1_3.pdf", kPdf);
  Write("Work dir/FileList.txt", "C:\\Work dir\\DRG 1_3.pdf");
  EXPECT_EQ(StampJobFiles(job), 1);
  const std::string after = ReadC("Work dir/DRG 1_3.pdf");
  EXPECT_EQ(after.compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(after.find("LEGACY USE ONLY"), std::string::npos);
}

// A double quote in a stamp line reaches the stamp whole and changes no other argument of the
// design program; a line holding a control character fails the document, which stays as it was.
TEST_F(StampJobTest, StampLineQuoteIsCarriedWholeAControlCharacterFails) {
  Write("Docs dir/DRG 1_3.pdf", kPdf);
  Write("Work dir/FileList.txt", "C:\\Docs dir\\DRG 1_3.pdf");
  std::snprintf(job.AuthBy, sizeof job.AuthBy, "Auth by \"Doc Control\" \"-iDother");
  EXPECT_EQ(StampJobFiles(job), 1) << job.ErrorText;
  EXPECT_STREQ(job.ErrorText, "");
  const std::string after = ReadC("Docs dir/DRG 1_3.pdf");
  EXPECT_NE(after.find("(Auth by \"Doc Control\" \"-iDother) Tj"), std::string::npos) << after.substr(0, 2000);
  EXPECT_NE(after.find("(LEGACY USE ONLY) Tj"), std::string::npos);

  Write("Docs dir/DRG 1_3.pdf", kPdf);
  std::snprintf(job.AuthBy, sizeof job.AuthBy, "Auth by\x1b Doc Control");
  EXPECT_EQ(UnfitStampLine(job), "Auth by\x1b Doc Control");
  EXPECT_EQ(StampJobFiles(job), 0);
  EXPECT_STREQ(job.ErrorText, "CancelRev stamp text holds a control character");
  EXPECT_EQ(ReadC("Docs dir/DRG 1_3.pdf"), kPdf);
}

}  // namespace
