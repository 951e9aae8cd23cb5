// "Process Transmittal": copies a transmittal folder's drawing files into a work folder, sorts
// them into a list of native files and a list of published (PDF) files, and shows the two lists;
// choosing a published file opens it with its associated program. Nothing in the datasource
// changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mfc/afxwin.h"
#include "production/commands.h"   // the command entries
#include "winapi/process.h"

// The viewer the dialog opened last: null until one was opened. Only this handle is ever used
// to end it, so a process that took over its number after it ended is never touched.
extern win::ProcessHandle ViewerProcess;

// The list files in TempDir.
constexpr char kNativeFilesName[] = "NativeFiles.txt";
constexpr char kPublishedFilesName[] = "PublishedFiles.txt";

// Whether a file name from the datasource may become a path in the work folder: no folder
// separator, no "..", no control character.
bool TransmittalFileNameSafe(std::string_view fileName);

// One line of a list file as the dialog shows it: at most 256 characters, up to two trailing
// control characters cut. Empty: the line is passed over.
std::string TransmittalListEntry(std::string line);

// The entries of a list file, in file order (see TransmittalListEntry); false when it cannot be
// opened.
bool ReadTransmittalList(std::string_view path, std::vector<std::string>& entries);

constexpr UINT IDD_TRANSMITTAL = 143;
constexpr int IDC_TRANSMITTAL_NATIVE = 1058;
constexpr int IDC_TRANSMITTAL_PUBLISHED = 1059;

class RTransmittalDialog : public CDialog {
 public:
  explicit RTransmittalDialog(CWnd* parent = nullptr);
  ~RTransmittalDialog() override;

  CListBox m_NativeList;      // 1058
  CListBox m_PublishedList;   // 1059

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnPublishedSelChange();

 private:
  // Adds the entries of the list file to the list box; false when the file cannot be opened.
  bool FillList(const char* fileName, const char* logLabel, CListBox& list);
};
