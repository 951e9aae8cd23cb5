#include "attributes/checkattsreport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>

#include "attributes/checkatts.h"
#include "mfc/afxmsg.h"
#include "mfc/afxwin.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/runner.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

std::string AttReportPath;
std::string ProjReportPath;
std::string DocReportPath;

namespace {

// The report files as mapped on disk while a ReportFilesScope lives (mapping a path looks at each
// of its folder levels).
std::map<std::string, std::string> MappedReports;
int ReportScopes = 0;

// An existing file opened for writing as win::OpenFile would open it (a folder or a read-only
// file is refused); -1 when it cannot be.
int OpenExisting(const std::string& mapped, int flags) {
  const int fd = ::open(mapped.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenReport(const std::string& path, int flags) {
  if (auto it = MappedReports.find(path); it != MappedReports.end()) {
    const int fd = OpenExisting(it->second, flags);
    if (fd >= 0) return fd;
  }
  std::string mapped = win::MapPath(path);
  if (mapped.empty()) return -1;
  const int fd = OpenExisting(mapped, flags);
  if (ReportScopes > 0) MappedReports[path] = std::move(mapped);
  return fd;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Whether a path lies in the folder (both Windows path texts, compared on disk without regard
// to case).
bool InsideFolder(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(win::MapPath(path), ec);
  fs::path f = fs::weakly_canonical(win::MapPath(folder), ec);
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;   // a trailing separator
    if (pi == p.end() || !win::EqualNoCase(pi->string(), fi->string())) return false;
  }
  return true;
}

}  // namespace

namespace checkatts {

bool AttReportFailed = false;
std::string DocReportText;

int AppendTo(const std::string& path, const std::string& text) {
  const int fd = OpenReport(path, O_WRONLY | O_APPEND);
  if (fd >= 0) {
    bool ok = WriteAll(fd, text);
    ok = ::close(fd) == 0 && ok;
    return ok ? 1 : 0;
  }
  // Not there yet (or refused): created, or refused, as any new file is.
  std::FILE* f = win::OpenFile(path, "ab");
  if (!f) return 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

// Replaces an existing file's content in place: cheaper than deleting and creating it again for
// every pair, and, unlike truncating it to nothing, it makes the file system flush nothing early.
bool Rewrite(const std::string& path, const std::string& text) {
  const int fd = OpenReport(path, O_RDWR);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && ::ftruncate(fd, (off_t)text.size()) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

int AppendAttReport(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = win::FormatTextV(format, ap);
  va_end(ap);
  if (AppendTo(AttReportPath, s)) return 1;
  AttReportFailed = true;
  return 0;
}

int AppendDocReport(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  DocReportText += win::FormatTextV(format, ap);
  va_end(ap);
  return 1;
}

// Copies a whole folder report into the user's report.
void AppendToAttReport(const std::string& source) {
  if (AppendFile(source, AttReportPath)) return;
  AttReportFailed = true;
  WriteLog("\n\tERROR WRITING %s (%s)\n", AttReportPath.c_str(), FileErrorText().c_str());
}

bool AppendPairReport(const std::string& destination) { return AppendTo(destination, DocReportText) != 0; }

std::string CheckAttsFolder() {
  std::string temp;
  if (!win::GetEnv("TEMP", temp)) return {};
  return temp + "\\checkatts\\";
}

void FinalBoxes() {
  if (AttReportFailed) {
    MessageBox(nullptr, ("The report " + AttReportPath + " could not be written.").c_str(), kCaption,
               MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\tREPORT NOT WRITTEN %s\n", AttReportPath.c_str());
    return;
  }
  if (FileExists(AttReportPath)) {
    if (MessageBox(nullptr, "Report complete. Open in notepad?", "Corvane", MB_YESNO | MB_TASKMODAL) != IDNO)
      StartProgram(AttReportPath.c_str(), "", nullptr);
  } else {
    MessageBox(nullptr, "Report empty", "Corvane", MB_OK);
  }
}

bool StartReport(const std::string& header) {
  AttReportFailed = false;
  win::DeleteFile(AttReportPath);
  if (AppendAttReport("%s", header.c_str())) return true;
  const std::string why = FileErrorText();
  MessageBox(nullptr, ("The report " + AttReportPath + " could not be written.").c_str(), kCaption,
             MB_OK | MB_ICONEXCLAMATION);
  WriteLog("\tREPORT NOT WRITTEN %s (%s)\n", AttReportPath.c_str(), why.c_str());
  return false;
}

}  // namespace checkatts

using namespace checkatts;

ReportFilesScope::ReportFilesScope() { ++ReportScopes; }
ReportFilesScope::~ReportFilesScope() {
  if (--ReportScopes == 0) MappedReports.clear();
}

namespace {

// The report file remembered for the user (TEMP\tabulon_checkatts_<user>.pth, named in pth; pth
// is empty without TEMP): the picker's first name.
std::string RememberedReportFile(std::string& pth) {
  std::string temp, user, initial;
  if (win::GetEnv("TEMP", temp)) {
    win::GetEnv("USERNAME", user);
    pth = temp + "\\tabulon_checkatts_" + user + ".pth";
    if (std::FILE* f = win::OpenFile(pth, "rb")) {
      int c;
      while (initial.size() < 511 && (c = std::fgetc(f)) != EOF && c >= 32 && c <= 122) initial += (char)c;
      std::fclose(f);
      WriteLog("\tSELREPO pth file read as %s\n", initial.c_str());
    } else {
      WriteLog("\tSELREPO no pth file\n");
    }
  } else {
    WriteLog("\tNO TEMP IN SELREPO\n");
  }
  return initial;
}

// The work folder is emptied for every folder checked: a report there would be lost. False
// (after the box) for a report inside it.
bool ReportPlaceAllowed(const std::string& chosen, const std::string& work) {
  if (work.empty() || !InsideFolder(chosen, work)) return true;
  WriteLog("\tREPORT IN WORK FOLDER REFUSED %s\n", chosen.c_str());
  MessageBox(nullptr,
             ("The report cannot be kept in the work folder\n" + work +
              "\nwhich is emptied while the check runs. Please choose another place.")
                 .c_str(),
             kCaption, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

}  // namespace

int SelectReportFile() {
  WriteLog("\tSELREPO\n");
  std::string pth;
  const std::string initial = RememberedReportFile(pth);
  const std::string work = CheckAttsFolder();
  for (;;) {
    const std::wstring initialWide = win::Widen(initial);
    CFileDialog dialog(FALSE, L"TXT", initialWide.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"TXT files | *.TXT");
    dialog.m_ofn.lpstrTitle = L"Select Report File";
    dialog.m_ofn.nMaxFile = 255;
    if (dialog.DoModal() != IDOK) return 0;
    win::Sleep(200);
    std::string chosen = dialog.GetPathName().Narrow();
    if (chosen.size() > 254) chosen.resize(254);
    if (!ReportPlaceAllowed(chosen, work)) continue;
    AttReportPath = chosen;
    if (!pth.empty())
      if (std::FILE* f = win::OpenFile(pth, "wb")) {
        std::fprintf(f, "%s\n", AttReportPath.c_str());
        std::fclose(f);
      }
    return 1;
  }
}
