/*
 * Shows progress windows fed by process-wide values. A command changes the percent and text, then
 * sends WM_PROGRESS_UPDATE; the window copies both into its controls and repaints. A Cancel press
 * only leaves a flag behind, so a running command stops only if it asks ConfirmCancel between
 * items. The windows all read the same values, so two open at once show the same progress.
 */
#include "shell/progress.h"

#include <cstdarg>
#include <cstdio>

#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

int ProgressPercent = 0;
std::string ProgressText;
int ProgressCancelled = 0;

void SetProgressText(const char* format, ...) {
  if (!format) {
    ProgressText.clear();
    return;
  }
  va_list ap;
  va_start(ap, format);
  ProgressText = win::FormatTextV(format, ap);
  va_end(ap);
}

namespace {

// The template of the progress window: caption, a fixed static, the status static, the bar and
// the Cancel button; not visible when created.
const bool kTemplateRegistered = [] {
  RegisterDialogTemplate({IDD_PROGRESS,
                          L"Tabulon",
                          {
                              {65535, ControlKind::Static, L"Corvane from Brackwyn", "banner", 0},
                              {IDC_PROGRESS_STATUS, ControlKind::Static, L"Static", "status", kCtlStatus},
                              {IDC_PROGRESS_BAR, ControlKind::Progress, L"", "progress", 0},
                              {IDCANCEL, ControlKind::Button, L"Cancel", "Cancel", kCtlDefault},
                          }});
  return true;
}();

// The display text: widened and cut to 511 characters.
CString DisplayText() {
  std::wstring w = win::Widen(ProgressText);
  if (w.size() > 511) w.resize(511);
  return CString(std::move(w));
}

}  // namespace

// Defined below kTemplateRegistered, so static initialisation has registered the template before
// this object is built.
rProgressDialog SharedProgressDialog;

rProgressDialog::rProgressDialog(CWnd* parent) : CDialog(IDD_PROGRESS, parent) { (void)kTemplateRegistered; }

// Destroys the window here, while the control members attached to it still exist.
rProgressDialog::~rProgressDialog() { DestroyWindow(); }

void rProgressDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDCANCEL, m_Cancel);
  DDX_Control(dx, IDC_PROGRESS_STATUS, m_Status);
  DDX_Control(dx, IDC_PROGRESS_BAR, m_Progress);
  DDX_Text(dx, IDC_PROGRESS_STATUS, m_StatusText);
}

// SetPos acts on the control itself, so the controls must already be attached by an UpdateData
// call; the status text reaches its control only through the UpdateData here.
void rProgressDialog::PullGlobals() {
  m_StatusText = DisplayText();
  m_Progress.SetPos(ProgressPercent);
  UpdateData(FALSE);
}

void rProgressDialog::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  SetWindowText(CString(("Corvane Version " + ModuleVersion).c_str()));
  // A press left over from an earlier run must not cancel this one.
  ProgressCancelled = 0;
  UpdateData(FALSE);  // attaches the controls
  m_Progress.SetRange(0, 100);
  PullGlobals();
}

LRESULT rProgressDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS_UPDATE && m_hWnd) {
    // An update can arrive before the window was first shown, so the controls are attached before
    // PullGlobals uses them.
    UpdateData(FALSE);
    PullGlobals();
    RedrawWindow();
    if (ProgressPercent == 99) {
      m_Cancel.SetWindowText(L"Done");
      UpdateData(FALSE);
      RedrawWindow();
    }
  }
  return CDialog::DefWindowProc(message, wParam, lParam);
}

void rProgressDialog::OnCancel() {
  ProgressCancelled = 1;
  CDialog::OnCancel();
}

int ConfirmCancel(const char* what) {
  if (!ProgressCancelled) return 0;
  // Cleared before the question, so one press asks once and a "No" lets the work go on.
  ProgressCancelled = 0;
  // At 99 the button reads "Done", so a press then is no request to stop.
  if (ProgressPercent == 99) return 0;
  std::string w = what ? what : "";
  std::string text = "Do you really want to cancel the " + w;
  // "Report", in any letter case, gets no warning about checked-out documents; "import", say,
  // does.
  if (!win::EqualNoCase(w, "Report")) text += " ?\nDocuments may be left checked-out";
  return MessageBox(nullptr, text.c_str(), "Corvane FieldFill", MB_YESNO) == IDNO ? 0 : 1;
}

void OpenSharedProgress(const char* title) {
  if (!SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.Create(IDD_PROGRESS, nullptr);
  if (!SharedProgressDialog.GetSafeHwnd()) return;
  if (title) SharedProgressDialog.SetWindowText(CString(title));
  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  SharedProgressDialog.UpdateWindow();
  UpdateSharedProgress();
}

// For a window of the calling thread, SendNotifyMessage runs the window procedure before it
// returns, so the bar moves even while a long command pumps no messages.
void UpdateSharedProgress() {
  if (SharedProgressDialog.GetSafeHwnd())
    SendNotifyMessage(SharedProgressDialog.GetSafeHwnd(), WM_PROGRESS_UPDATE, 0, 0);
}

void CloseSharedProgress() {
  if (SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.DestroyWindow();
}

void SetSharedProgress(int percent) {
  ProgressPercent = percent;
  UpdateSharedProgress();
}

rProgressDialog* CreateProgressBar(const char* title, const char* statusText) {
  // One object serves every call, so the returned pointer must not be deleted; DeleteProgressBar
  // destroys only its window.
  static rProgressDialog dialog;
  WriteLog("Create progressbar \n");
  ProgressText = statusText ? statusText : "";
  dialog.Create(IDD_PROGRESS, nullptr);
  dialog.SetWindowText(CString(title ? title : ""));
  dialog.ShowWindow(SW_SHOWNORMAL);
  SendNotifyMessage(dialog.m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
  return &dialog;
}

void UpdateProgressBar(rProgressDialog* dialog, int percent, const char* statusText) {
  ProgressText = statusText ? statusText : "";
  ProgressPercent = percent;
  WriteLog("Upate progressbar %d percent \n\t%s\n", percent, ProgressText.c_str());
  if (dialog) SendNotifyMessage(dialog->m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
}

void DeleteProgressBar(rProgressDialog* dialog, unsigned delayMs) {
  WriteLog("Delete progressbar \n");
  if (dialog) dialog->DestroyWindow();
  // The wait comes after the window is gone and holds up the caller, even when dialog is null.
  win::Sleep(delayMs);
}
