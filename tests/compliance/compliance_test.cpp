// The compliance run's pieces in process: the job file for each language and mode, the report
// line's fields, the bounded summary and the batch-log reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/temp_prefix.h"
#include "production/compliance.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "winapi/winapi.h"

namespace {

// Reads in binary so that CR LF and LF stay distinct in the comparisons. A file that cannot be
// opened gives an empty string, so a missing result shows as a failed comparison in the calling
// test.
std::string Read(const std::string& winPath) {
  std::ifstream in(win::MapPath(winPath), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder comes first because std::ofstream creates no directories. The stream is a temporary
// that closes at the end of the statement, so the bytes are on disk before the code under test
// reads them.
void Write(const std::string& winPath, const std::string& bytes) {
  win::CreateFolderTree(SplitPath(winPath).drive + SplitPath(winPath).folder);
  std::ofstream(win::MapPath(winPath), std::ios::binary) << bytes;
}

const char kHead[] = "#\n#created by Corvane\n#\nJobName  = Corvane\nReportName  = Corvane\nUserName  = API Report\n";

// The settings expected after the template's lines. Only ReportAllErrors depends on the language,
// and nothing here depends on certify mode; the paths are those the test passes to WriteRepJob.
std::string Tail(bool german) {
  return std::string("TextOutputDir  = C:\\out\\\nCSVOutputDir  = C:\\out\\\n") + "ReportAllErrors  = " + (german ? "1" : "0") +
         "\nReportErrorSummary = 1\nReportFeatureSummary = 0\nReportWatermarks = 0\n"
         "SQLInfoTable  = SELECT * FROM <TABLE>;\nSQLDesignFiles  = SELECT * FROM <TABLE>;\n"
         "SQLAllErrors  = SELECT * FROM <TABLE>;\nSQLErrorSummary  = SELECT * FROM <TABLE>;\n"
         "SQLFeatureSummary = SELECT * FROM <TABLE>;\nSQLWatermarks  = SELECT * FROM <TABLE>;\n"
         "SQLSearchReplace = SELECT * FROM <TABLE>;\nSQLMatchList  = SELECT * FROM <TABLE>;\n"
         "SQLMatchSummary  = SELECT * FROM <TABLE>;\n"
         "ScanType  = Cells, Linear, Shapes, Text & Dimensions\nAllowRanges  = 1\nClipByShape  = 0\n"
         "ClipByFence  = 0\nShapeFeature  =\nUseRefAttachScale = 0\nUseRefClipping  = 1\n"
         "ApplyGlobalScale = 1\nDefaultGlobalScale = 1.000000\nUpdateWatermarks = 1\nCertifyRefFiles  = 0\n"
         "CertifyGfxSettings = 0\nDefaultLevelMode = 1\nDGN   = C:\\out\\a.dgn ? <ALL>\n";
}

TEST(Compliance, JobFileForEachLanguageAndMode) {
  corvane_test::ScopedPrefix prefix;
  SysDir = "C:\\Corvane\\sys\\";
  win::CreateFolderTree("C:\\out");
  // One line of both groups, one of each, one of neither, CR LF ends.
  Write("C:\\Corvane\\sys\\civil.repjob",
        "FeatureTables = C:\\std\\civil.std\r\nReportDatasource = x\r\nWaterMarkCell = STAMP\r\n"
        "ScanType = none\r\nTargetCell FeatureTables both\r\n");
  struct Case {
    bool german;
    int certify;
    // What the template contributes between kHead and Tail, in template order. WaterMarkCell is
    // taken only when certifying and ScanType never; the line that fits both groups appears once
    // without certify and twice in a row with it.
    std::string middle;
  } cases[] = {
      {false, 0, "FeatureTables = C:\\std\\civil.std\nReportDatasource = x\nTargetCell FeatureTables both\n"},
      {true, 0, "FeatureTables = C:\\std\\civil.std\nReportDatasource = x\nTargetCell FeatureTables both\n"},
      {false, 1,
       "FeatureTables = C:\\std\\civil.std\nReportDatasource = x\nWaterMarkCell = STAMP\n"
       "TargetCell FeatureTables both\nTargetCell FeatureTables both\n"},
      {true, 1,
       "FeatureTables = C:\\std\\civil.std\nReportDatasource = x\nWaterMarkCell = STAMP\n"
       "TargetCell FeatureTables both\nTargetCell FeatureTables both\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.german ? "German" : "English") + (c.certify ? ", certify" : ""));
    setenv("CORVANE_LANG", c.german ? "de_DE" : "en_GB", 1);
    // WriteRepJob takes the template name and the mode from these globals, not from its arguments,
    // so both must be set before each call.
    ReportJobName = "civil";
    CertifyMode = c.certify;
    EXPECT_EQ(WriteRepJob("C:\\out\\batch.repjob", "C:\\out\\a.dgn", "C:\\out\\"), 1);
    EXPECT_EQ(Read("C:\\out\\batch.repjob"), kHead + c.middle + Tail(c.german));
  }
  // No template: the six opening lines only.
  ReportJobName = "missing";
  // batch.repjob still holds the last case's full job here, so finding kHead alone also shows that
  // the file is replaced, not appended to.
  EXPECT_EQ(WriteRepJob("C:\\out\\batch.repjob", "C:\\out\\a.dgn", "C:\\out\\"), 0);
  EXPECT_EQ(Read("C:\\out\\batch.repjob"), kHead);
  // An empty name takes default.repjob.
  Write("C:\\Corvane\\sys\\default.repjob", "FeatureTables = D\n");
  // The loop ended in certify mode with German set. Both are reset, as German would give
  // ReportAllErrors = 1 and not match Tail(false).
  ReportJobName.clear();
  CertifyMode = 0;
  setenv("CORVANE_LANG", "en_GB", 1);
  EXPECT_EQ(WriteRepJob("C:\\out\\batch.repjob", "C:\\out\\a.dgn", "C:\\out\\"), 1);
  EXPECT_EQ(Read("C:\\out\\batch.repjob"), kHead + std::string("FeatureTables = D\n") + Tail(false));
  unsetenv("CORVANE_LANG");
}

// In the status, commas become semicolons, the tab becomes a blank and the line end is dropped, so
// "C \t40" turns into "C  40" with two blanks.
TEST(Compliance, ReportLineKeepsItsFields) {
  corvane_test::ScopedPrefix prefix;
  win::CreateFolderTree("c:\\temp");
  AppendReportLine("A:B:C,D", "A,B,C \t40 passed, 10 errors, compliance 75%\n");
  const std::string line = Read("c:\\temp\\DGNreport.csv");
  // A comma the name keeps is quoted (the report's one writer), so the line keeps its 31 fields.
  EXPECT_EQ(line, "\"A:B:C,D\",A;B;C  40 passed; 10 errors; compliance 75%,,,,,,,,,,,,,,,,,,,,,,,,,,,,,.\r\n");
}

// Each status is 99 bytes (60 + 2 + 37), so 300 of them come to 29,700 bytes and cannot all fit.
TEST(Compliance, SummaryStaysWithinItsBuffer) {
  ClearSummary();
  const std::string status = std::string(60, 'n') + " \t40 passed, 10 errors, compliance 75%\n";
  for (int i = 0; i < 300; ++i) AddToSummary(status);
  const std::string text = SummaryText();
  EXPECT_LT(text.size(), ComplianceMessageSize);
  // Integer division counts the whole lines kept: 82 lines would be 8118 bytes and leave "218
  // more".
  const int kept = static_cast<int>(ComplianceMessage.size() / status.size());
  EXPECT_NE(text.find("... and " + std::to_string(300 - kept) + " more (see the log)\n"), std::string::npos) << text;
  // Clearing must also forget the lines left out, or the single status below would still be
  // followed by a "more" line.
  ClearSummary();
  AddToSummary(status);
  EXPECT_EQ(SummaryText(), status);
}

// The message starts at "ERROR:", without the text before it on the line, and holds the first such
// line only; "ERROR: later" is not added.
TEST(Compliance, BatchLogErrorReachesTheCaller) {
  corvane_test::ScopedPrefix prefix;
  win::CreateFolderTree("c:\\temp");
  CheckerBatchLogPath = "C:\\logs\\batch report.log";
  Write(CheckerBatchLogPath, "started\r\nlicence: ERROR: Password and user do not match\r\nERROR: later\r\n");
  std::string message;
  bool password = false;
  EXPECT_EQ(ReadCheckerBatchLog(message, password), 1);
  EXPECT_TRUE(password);
  EXPECT_EQ(message, "ERROR: Password and user do not match\n");
  // message and password still hold the first log's results, so this call shows that both are set
  // afresh.
  Write(CheckerBatchLogPath, "ERROR: no drawing\r\n");
  EXPECT_EQ(ReadCheckerBatchLog(message, password), 1);
  EXPECT_FALSE(password);
  EXPECT_EQ(message, "ERROR: no drawing\n");
  Write(CheckerBatchLogPath, "all well\r\n");
  EXPECT_EQ(ReadCheckerBatchLog(message, password), 0);
}

}  // namespace
