#include "shell/workfolder.h"

#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "mfc/afxwin.h"
#include "winapi/winapi.h"

namespace {

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace

bool WorkFolder::Enter(std::string_view name, std::string_view fallback, bool empty) {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) return EnterFolder(WithSlash(temp) + std::string(name) + "\\", empty);
  if (!fallback.empty()) return EnterFolder(fallback, empty);
  // TempDir as found is not the command's own: held, never emptied.
  return lock_.Acquire(TempDir) != win::FolderLock::Result::Busy;
}

bool WorkFolder::EnterFolder(std::string_view folder, bool empty) {
  TempDir = WithSlash(folder);
  win::CreateFolderTree(WithoutSlash(TempDir));
  if (lock_.Acquire(TempDir) == win::FolderLock::Result::Busy) return false;
  if (empty) EmptyFolder(TempDir);
  return true;
}

int RefuseSecondRun(const char* logName, const char* commandTitle, const char* caption) {
  CreateLogFile(logName);
  WriteLog("\n\tANOTHER %s RUN IS USING %s\nterminated\n", win::Upper(commandTitle).c_str(), TempDir.c_str());
  const std::string text = std::string("Another ") + commandTitle + " run is working in " + TempDir +
                           "\nTry again when it has finished.";
  MessageBox(nullptr, text.c_str(), caption, MB_ICONEXCLAMATION);
  return 0;
}
