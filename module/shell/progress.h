// The modeless progress window and the cancel prompt. Long commands set ProgressPercent and
// ProgressText, send WM_PROGRESS_UPDATE to the window (which repaints at once) and call
// ConfirmCancel between items.
#pragma once

#include <string>

#include "mfc/afxwin.h"

// 0 to 100; 99 means the work is finished and the window waits (the button reads "Done").
extern int ProgressPercent;
// The status line; it may hold "\n". Shown cut to 511 characters.
extern std::string ProgressText;
// Set by the Cancel button; cleared when the window is shown and when ConfirmCancel reads it.
extern int ProgressCancelled;

constexpr UINT WM_PROGRESS_UPDATE = WM_USER + 1;

// printf-style setter of ProgressText.
void SetProgressText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Dialog template 136.
constexpr UINT IDD_PROGRESS = 136;
constexpr int IDC_PROGRESS_BAR = 1025;
constexpr int IDC_PROGRESS_STATUS = 1027;

class rProgressDialog : public CDialog {
 public:
  explicit rProgressDialog(CWnd* parent = nullptr);
  ~rProgressDialog() override;

  CButton m_Cancel;         // control 2
  CStatic m_Status;         // control 1027
  CProgressCtrl m_Progress; // control 1025
  CString m_StatusText;     // exchanged with 1027

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override;
  void OnShowWindow(BOOL show, UINT status) override;

 private:
  void PullGlobals();
};

// The one process-wide progress window object most commands use.
extern rProgressDialog SharedProgressDialog;

// The shared window's three steps, used by every command that shows it. OpenSharedProgress creates
// the window when it does not exist, gives it the title (when one is given), shows it and pushes
// ProgressPercent / ProgressText to it; UpdateSharedProgress pushes them again; CloseSharedProgress
// destroys the window. Each does nothing harmful when the window is not there.
void OpenSharedProgress(const char* title = nullptr);
void UpdateSharedProgress();
void CloseSharedProgress();
// ProgressPercent = percent, then UpdateSharedProgress.
void SetSharedProgress(int percent);

// 1 when the user confirmed stopping after a Cancel press, else 0.
int ConfirmCancel(const char* what);

// A command's own progress window, created hidden and destroyed with the object. Set and Update
// push ProgressPercent / ProgressText to it.
class ProgressWindow {
 public:
  ProgressWindow() { window_.Create(IDD_PROGRESS, nullptr); }
  ~ProgressWindow() { Close(); }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  void Show() {
    if (window_.GetSafeHwnd()) {
      window_.ShowWindow(SW_SHOWNORMAL);
      window_.UpdateWindow();
    }
  }
  void Set(int percent, const std::string& text) {
    ProgressPercent = percent;
    ProgressText = text;
    Update();
  }
  void Update() {
    if (window_.GetSafeHwnd()) SendNotifyMessage(window_.GetSafeHwnd(), WM_PROGRESS_UPDATE, 0, 0);
  }
  void Hide() {
    if (window_.GetSafeHwnd()) window_.ShowWindow(SW_HIDE);
  }
  void Close() {
    if (window_.GetSafeHwnd()) window_.DestroyWindow();
  }

 private:
  rProgressDialog window_;
};

// Small wrappers of a function-local progress window (used by the markup upload).
rProgressDialog* CreateProgressBar(const char* title, const char* statusText);
void UpdateProgressBar(rProgressDialog* dialog, int percent, const char* statusText);
void DeleteProgressBar(rProgressDialog* dialog, unsigned delayMs);
