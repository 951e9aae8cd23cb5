// "Populate from EDF to PW": fills the selected drawings' attributes from their title blocks,
// read through sheetprobe reports (edfreaders.h), after an options dialog that doubles as the
// confirmation; a closing dialog offers the log.
#pragma once

#include <cstdint>
#include <string>

#include "attributes/commands.h"   // the command entries
#include "attributes/edfreaders.h"
#include "mfc/afxwin.h"

// The three optional updates, each 0 or 1; set by the options dialog's OK and kept across
// sessions in "PopfromEDF.SET" beside the work folder.
struct PopFromEdfOptionsRecord {
  int UpdateTitle2 = 0;
  int UpdateRevComment = 0;
  int UpdateAuthPerson = 0;
};
extern PopFromEdfOptionsRecord PopFromEdfOptions;
extern std::string PopFromEdfSetPath;
extern std::string PopFromEdfCaption;   // at most 511 characters
extern std::string PopFromEdfMessage;   // at most 511 characters
extern EdfTitleValuesRecord EdfTitleValues;


constexpr UINT IDD_POP_FROM_EDF = 151;
constexpr UINT IDD_POP_FROM_EDF_DONE = 155;
constexpr int IDC_POP_UPDATE_TITLE2 = 1120;
constexpr int IDC_POP_MESSAGE = 1121;
constexpr int IDC_POP_UPDATE_REVCOMMENT = 1122;
constexpr int IDC_POP_UPDATE_AUTHPERSON = 1123;
constexpr int IDC_POP_DONE_TEXT = 1123;

// The options dialog: the list of drawings with the overwrite warning, and three check boxes
// whose last values are read from and written to PopFromEdfSetPath.
class rPopFromEdfDialog : public CDialog {
 public:
  explicit rPopFromEdfDialog(CWnd* parent = nullptr);
  CStatic m_Message;
  CButton m_UpdateTitle2;
  CButton m_UpdateRevComment;
  int m_UpdateTitle2Value = 0;
  int m_UpdateRevCommentValue = 0;
  int m_UpdateAuthPersonValue = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnOK() override;
};

// The closing dialog: shows ProgressText; "Show Log" closes it and opens the log in Notepad.
class rPopFromEdfDoneDialog : public CDialog {
 public:
  explicit rPopFromEdfDoneDialog(CWnd* parent = nullptr);
  CString m_Text;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnShowLog();
};
