// The per-command log file: one plain-text file per command run. Every write reaches the file at
// once, so the log is complete up to its last write even if the host dies.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Full path of the current log file (Windows path text).
extern std::string LogFilePath;
// Set when the log could not be created or written; cleared by CreateLogFile.
extern int LogWriteFailed;
// TempDir + "populate.log": the design application's own log of the populate run.
extern std::string PopulateLogPath;

// Starts a new log named after `name` under HomeDir's logs folder and writes its header.
// Always returns 1; a file that cannot be opened is reported in a message box.
int CreateLogFile(const char* name);

// Lines for the log of the command about to start, written by CreateLogFile after its header (work
// done for the command before its log begins, such as taking back what a dead run left).
std::string& NextLogLines();

// The file name (without folder) and the header a log started at the given ctime text
// gets; CreateLogFile uses them with the current time.
std::string LogFileNameFor(const std::string& user, const char* name, const std::string& ctimeText);
std::string LogHeaderFor(const std::string& ctimeText);

// printf-style: appends the formatted text to the current log. Texts longer than 511
// bytes are cut there.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends the texts to the current log in one write, each cut as WriteLog cuts its text: for
// pieces of one line, or lines, that are ready together, with no other work between them.
void WriteLogTexts(std::initializer_list<std::string_view> texts);

// While a LogHold lives, log texts wait in memory (each cut as WriteLog cuts it) and go out
// together in one write when the outermost hold ends or FlushHeldLog is called. What waits also
// goes out by itself before a box, dialog or picker is shown, a child program is started or a
// datasource write call begins, so the log holds every line up to each of those.
class LogHold {
 public:
  LogHold();
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;
};
// Inside holds: what waits goes out now, and texts go out at once while the release lives.
class LogRelease {
 public:
  LogRelease();
  ~LogRelease();
  LogRelease(const LogRelease&) = delete;
  LogRelease& operator=(const LogRelease&) = delete;

 private:
  int depth_;
};
void FlushHeldLog();

// Appends the lines of a text file to the log, each as "\t%s\n"; empty lines are skipped.
void CopyFileToLog(const char* path);

// Writes the current local time as a ctime text (ending in a line end).
void LogCurrentTime();

// The current local date and time as "yyyy-mm-dd hh:mm:ss".
void FormatNowIso(std::string& text);

// Reads a ctime-form date ("Wed Mar  7 14:05:09 2012", with or without line end) from the
// end of `text` and gives it as "dd/mm/yyyy". 0 when the text is too short to hold one.
int DmyFromCtime(const char* text, std::string& date);
