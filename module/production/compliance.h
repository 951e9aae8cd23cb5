// The CAD-standards compliance run: the checker (a design application run in batch) checks each
// design file against a discipline's standard, driven by a job file written from a template; the
// module reads its CSV report, records the compliance in the document's attributes, appends a
// line to "c:\temp\DGNreport.csv" and shows a summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mfc/afxwin.h"
#include "production/commands.h"   // the command entries

// Per-command settings, reset by the dispatcher before every command.
extern std::string ReportJobName;   // the report-job template chosen in the discipline dialog
extern int CertifyMode;             // 1 only for the two watermark checker items

extern std::string CheckerBatchLogPath;
// One status line per checked file; bounded, the rest summed up in one closing line.
extern std::string ComplianceMessage;
constexpr size_t ComplianceMessageSize = 8192;
// Adds a status line while it fits; later ones are counted.
void AddToSummary(const std::string& status);
// The summary as shown: the lines kept and "... and N more (see the log)" for the rest.
std::string SummaryText();
void ClearSummary();

constexpr UINT IDD_DISZIPLIN = 160;
constexpr int IDC_DISZIPLIN_COMBO = 1010;

class rDisziplin : public CDialog {
 public:
  explicit rDisziplin(CWnd* parent = nullptr);
  ~rDisziplin() override;
  CComboBox m_Combo;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnOK() override { OnBnClickedOk(); }
  void OnBnClickedOk();
};

void RunCheckerOnDoc(int32_t projectId, int32_t documentId);
int WriteRepJob(const std::string& jobPath, const std::string& designFile, const std::string& outputFolder);
void ReadCheckerReport(int32_t projectId, int32_t documentId, int32_t attRecordId);
void AppendReportLine(const std::string& firstField, const std::string& secondField);
void SetCheckerBatchLogPath();
int ReadFirstConfigLine(const std::string& path, std::string& line);
int FindFirstMatchingFile(std::string& pattern);
// Reads the checker's batch log; 1 when it holds an "ERROR:" line (message then holds it), and
// passwordError is set when that line says "Password and". It no longer ends the host.
int ReadCheckerBatchLog(std::string& message, bool& passwordError);

// The report line's second field as one field: commas become ';', TAB a blank, line ends go.
std::string ReportField(std::string text);
