// The per-command log file and the two date-text helpers.
#include "shell/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "shell/environment.h"
#include "mfc/afxmsg.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

std::string LogFilePath;
int LogWriteFailed = 0;
std::string PopulateLogPath;

namespace {

constexpr size_t kTextMax = 511;   // the log's text buffers hold 512 bytes

void CutTo(std::string& text, size_t max) {
  if (text.size() > max) text.resize(max);
}

// The current local time as the runtime's ctime text, "Wed Mar  7 14:05:09 2012\n".
std::string NowCtime() {
  std::time_t now = std::time(nullptr);
  char buf[64];
  if (ctime_r(&now, buf) == nullptr) return "Thu Jan  1 00:00:00 1970\n";
  return buf;
}

struct CtimeParts {
  std::string weekday, month, time, year;
  int day = 0;
};

// Splits a ctime text into its five fields. Reads only inside the text; missing fields stay
// empty (day 0).
CtimeParts SplitCtime(const std::string& text) {
  CtimeParts parts;
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < text.size() && fields.size() < 5) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  fields.resize(5);
  parts.weekday = fields[0];
  parts.month = fields[1];
  parts.day = std::atoi(fields[2].c_str());
  parts.time = fields[3];
  parts.year = fields[4];
  return parts;
}

// A user name as it may stand in a file name: path separators and the characters that
// Windows file names forbid become '_' so the log stays inside the logs folder.
std::string SafeFileNamePart(std::string text) {
  for (char& c : text) {
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|' || (unsigned char)c < 32)
      c = '_';
  }
  if (text == "." || text == "..") text = "_";
  return text;
}

std::string EnvOrEmpty(const char* name) {
  std::string value;
  if (!win::GetEnv(name, value)) value.clear();
  return value;
}

struct OpenLog {
  std::string forPath, mapped;
  std::FILE* file = nullptr;

  void Close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }
  void Forget() {
    Close();
    forPath.clear();
    mapped.clear();
  }
};

OpenLog& TheLog() {
  static OpenLog log;
  return log;
}

}  // namespace

std::string LogFileNameFor(const std::string& user, const char* name, const std::string& ctimeText) {
  CtimeParts t = SplitCtime(ctimeText);
  std::string time = t.time;
  for (int k = 0, i = 0; k < 2 && i < (int)time.size(); ++i)
    if (time[i] == ':') time[i] = '-', ++k;
  char day[16];
  std::snprintf(day, sizeof day, "%2d", t.day);
  return user + "_" + (name ? name : "") + "_" + day + "-" + t.month + "-" + t.year + "_at_" +
         time + ".log";
}

std::string LogHeaderFor(const std::string& ctimeText) {
  CtimeParts t = SplitCtime(ctimeText);
  std::string time = t.time;
  for (int k = 0, i = 0; k < 2 && i < (int)time.size(); ++i)
    if (time[i] == ':') time[i] = '-', ++k;
  std::string user = EnvOrEmpty("USERNAME");
  std::string computer = EnvOrEmpty("COMPUTERNAME");
  CutTo(user, 255);
  CutTo(computer, 255);
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "\n\tCorvane %s Log of %s %2d %s, %2d at %s\n\n\tUsername:   \t%s\n\tComputername:\t%s\n",
                ModuleVersion.c_str(), t.weekday.c_str(), t.day, t.month.c_str(),
                std::atoi(t.year.c_str()), time.c_str(), user.c_str(), computer.c_str());
  return buf;
}

int CreateLogFile(const char* name) {
  std::string now = NowCtime();
  std::string user;
  if (!win::GetEnv("USERNAME", user)) user = "user";
  user = SafeFileNamePart(user);

  win::CreateFolder(HomeDir + "\\logs");
  const std::string first = HomeDir + "\\logs\\" + LogFileNameFor(user, name, now);

  PopulateLogPath = TempDir + "populate.log";
  CutTo(PopulateLogPath, kTextMax);
  win::DeleteFile(PopulateLogPath);

  LogWriteFailed = 0;
  TheLog().Forget();   // a new log is mapped afresh (the prefix may have changed)
  // A log is never shared: when a run of the same second (this process or another) already has
  // the name, the next free one of "..._2.log", "..._3.log"... is taken. The file is created
  // exclusively, so two processes cannot both take one name.
  std::FILE* f = nullptr;
  for (int n = 1; n <= 99 && f == nullptr; ++n) {
    LogFilePath = first;
    if (n > 1) {
      const bool dotLog = LogFilePath.size() > 4 && LogFilePath.compare(LogFilePath.size() - 4, 4, ".log") == 0;
      LogFilePath.insert(dotLog ? LogFilePath.size() - 4 : LogFilePath.size(), "_" + std::to_string(n));
    }
    CutTo(LogFilePath, kTextMax);
    errno = 0;
    f = win::OpenFile(LogFilePath, "wx");
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr) {
    MessageBox(nullptr, LogFilePath.c_str(), "Corvane Unable to create LogFile", MB_OK);
    LogWriteFailed = 1;
    return 1;
  }
  std::fputs(LogHeaderFor(now).c_str(), f);
  std::fputs(NextLogLines().c_str(), f);   // what was done for this command before its log began
  NextLogLines().clear();
  std::fclose(f);
  return 1;
}

std::string& NextLogLines() {
  static std::string lines;
  return lines;
}

namespace {

// The log file stays open between lines of one log and every line is flushed at once, so a reader
// sees each line as it is written. Its Windows path is mapped once per log (the mapping looks at
// every folder level); before each line the open file is looked at again: when it was removed,
// replaced or made read-only, the path is opened again or refused as a fresh open would be.
std::FILE* OpenLogForAppend() {
  OpenLog& log = TheLog();
  if (log.forPath != LogFilePath || log.mapped.empty()) {
    log.Close();
    log.mapped = win::MapPath(LogFilePath);
    log.forPath = LogFilePath;
  }
  if (log.mapped.empty()) return nullptr;
  struct stat st;
  // The open file is looked at through its handle (no walk of the path): while it still has a
  // name and stays writable it is the log. Removed or renamed over, it has no name left.
  if (log.file != nullptr && ::fstat(fileno(log.file), &st) == 0 && st.st_nlink > 0 &&
      (st.st_mode & S_IWUSR) != 0)
    return log.file;
  // Opened again as a fresh open would be: a folder or a read-only file is refused, and the file
  // is not inherited by programs the module starts.
  log.Close();
  log.file = win::OpenMappedFile(log.mapped, "ae");
  return log.file;
}

}  // namespace

namespace {

// A text as far as a WriteLog of it would go: up to a NUL, at most the line buffer.
std::string_view AsLogged(std::string_view text) { return text.substr(0, text.find('\0')).substr(0, kTextMax); }

int HoldDepth = 0;
std::vector<std::string> HeldTexts;

// Writes the texts [first, last), each cut as WriteLog cuts its text, to the log in one write.
// When it cannot be written, the boxes that a WriteLog of each of the texts would show are shown.
template <class It>
void WriteTexts(It first, It last) {
  std::string joined;
  for (It it = first; it != last; ++it) joined += AsLogged(*it);
  std::FILE* f = LogFilePath.empty() ? nullptr : OpenLogForAppend();
  if (f != nullptr) {
    const bool ok = std::fputs(joined.c_str(), f) >= 0 && std::fflush(f) == 0;
    if (ok) return;
    TheLog().Close();
  }
  for (It it = first; it != last; ++it) {
    if (!LogWriteFailed)
      MessageBox(nullptr, LogFilePath.c_str(), "Corvane Unable to write LogFile", MB_OK);
    MessageBox(nullptr, std::string(AsLogged(*it)).c_str(), "Corvane Unable to write this", MB_OK);
    LogWriteFailed = 1;
  }
}

}  // namespace

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string formatted = win::FormatTextV(format, args);
  va_end(args);
  formatted.resize(AsLogged(formatted).size());   // the log's 511-byte line buffer
  if (HoldDepth > 0) return HeldTexts.push_back(std::move(formatted));
  const std::string_view text = formatted;
  WriteTexts(&text, &text + 1);
}

void WriteLogTexts(std::initializer_list<std::string_view> texts) {
  if (HoldDepth == 0) return WriteTexts(texts.begin(), texts.end());
  for (std::string_view text : texts) HeldTexts.emplace_back(AsLogged(text));
}

// Held lines go out before anything the log must show them ahead of: a box or dialog (the UI
// driver's hook), a datasource write (the client's hook) and a child program (the runner flushes).
LogHold::LogHold() {
  if (HoldDepth++ > 0) return;
  mfc::SetBeforeShow(&FlushHeldLog);
  aaClient_SetBeforeWrite(&FlushHeldLog);
}
LogHold::~LogHold() {
  if (--HoldDepth == 0) FlushHeldLog();
}

LogRelease::LogRelease() : depth_(HoldDepth) {
  HoldDepth = 0;
  FlushHeldLog();
}
LogRelease::~LogRelease() { HoldDepth = depth_; }

void FlushHeldLog() {
  // Not again from inside a flush (a box about a text that cannot be written flushes first).
  static bool flushing = false;
  if (HeldTexts.empty() || flushing) return;
  flushing = true;
  // Written from a list of its own (a box shown for a text that cannot be written might log);
  // both lists keep their room between flushes.
  static std::vector<std::string> writing;
  writing.swap(HeldTexts);
  WriteTexts(writing.cbegin(), writing.cend());
  writing.clear();
  flushing = false;
}

void CopyFileToLog(const char* path) {
  std::FILE* f = win::OpenFile(path ? path : "", "rb");
  if (f == nullptr) return;
  std::string line;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if ((unsigned char)c < 32) {
      if (!line.empty()) WriteLog("\t%s\n", line.c_str());
      line.clear();
      continue;
    }
    line += (char)c;
    if (line.size() >= 501) {
      WriteLog("\t%s\n", line.c_str());
      line.clear();
    }
  }
  if (!line.empty()) WriteLog("\t%s\n", line.c_str());
  std::fclose(f);
}

void LogCurrentTime() { WriteLog("%s", NowCtime().c_str()); }

void FormatNowIso(std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%4d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  text = buf;
}

int DmyFromCtime(const char* text, std::string& date) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text == nullptr) return 0;
  // `end` counts the characters still in front of the scan position.
  long end = (long)std::strlen(text);
  if (end < 2) return 0;
  for (int k = 0; k < 3 && end > 0 && (unsigned char)text[end - 1] < '0'; ++k) --end;
  if (end < 2) return 0;
  // year, then the blank, hh:mm:ss and the blank before it
  if (end < 4 + 10) return 0;
  std::string year(text + end - 4, 4);
  end -= 4 + 10;
  for (int k = 0; k < 2 && end > 0 && (text[end - 1] == ' ' || (unsigned char)text[end - 1] < 32); ++k)
    --end;
  if (end < 2) return 0;
  std::string day(text + end - 2, 2);
  if (day[0] == ' ') day[0] = '0';
  end -= 2;
  for (int k = 0; k < 2 && end > 0 && (unsigned char)text[end - 1] < '0'; ++k) --end;
  if (end < 3) return 0;
  std::string month(text + end - 3, 3);
  for (int m = 0; m < 12; ++m) {
    if (win::EqualNoCase(month, kMonths[m])) {
      char num[12];
      std::snprintf(num, sizeof num, "%02d", m + 1);
      month = num;
      break;
    }
  }
  date = day + "/" + month + "/" + year;
  return 1;
}
