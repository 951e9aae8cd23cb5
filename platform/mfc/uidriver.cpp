#include "mfc/uidriver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>

#include "winapi/process.h"
#include "winapi/winapi.h"

namespace mfc {
namespace {

struct Script {
  bool loaded = false;
  std::string path;
  std::vector<UiStep> steps;
  size_t next = 0;
};

std::mutex g_mutex;
Script g_script;


// Splits at single "|"; "||" stands for a literal bar.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '|') {
      if (i + 1 < line.size() && line[i + 1] == '|') {
        cur += '|';
        ++i;
        continue;
      }
      out.push_back(win::TrimLine(cur));
      cur.clear();
    } else {
      cur += line[i];
    }
  }
  out.push_back(win::TrimLine(cur));
  return out;
}

void LoadScript(const std::string& path) {
  g_script = Script{};
  g_script.loaded = true;
  g_script.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) UiFail("cannot read the UI script " + path);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = win::TrimLine(raw);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts = SplitFields(line);
    UiStep step;
    step.line = lineNo;
    step.kind = win::Lower(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].empty()) continue;
      size_t at = parts[i].find_first_of("=~");
      if (at == std::string::npos || at == 0)
        UiFail("UI script " + path + " line " + std::to_string(lineNo) + ": field \"" + parts[i] +
               "\" is not key=value or key~fragment");
      UiField f;
      f.key = win::TrimLine(std::string_view(parts[i]).substr(0, at));
      f.op = parts[i][at];
      f.value = win::Utf8ToCp1252(win::TrimLine(std::string_view(parts[i]).substr(at + 1)));
      step.fields.push_back(std::move(f));
    }
    g_script.steps.push_back(std::move(step));
  }
}

// Loads the script named by the environment when it changed; caller holds the mutex.
Script* CurrentScript() {
  const char* path = std::getenv("CORVANE_UI_SCRIPT");
  if (!path || !*path) return nullptr;
  if (!g_script.loaded || g_script.path != path) LoadScript(path);
  return &g_script;
}

}  // namespace

const UiField* UiStep::Find(std::string_view key) const {
  for (const UiField& f : fields)
    if (win::EqualNoCase(f.key, key)) return &f;
  return nullptr;
}

UiMode CurrentUiMode() {
  const char* path = std::getenv("CORVANE_UI_SCRIPT");
  if (path && *path) {
    // A script that has reached its "defaults" step answers every later window as the default
    // driver does (a run whose end the script cannot know, as in a fault sweep).
    const UiStep* next = PeekScriptStep();
    return next && next->kind == "defaults" ? UiMode::Default : UiMode::Scripted;
  }
  if (isatty(STDIN_FILENO)) return UiMode::Terminal;
  return UiMode::Default;
}

std::string EscapeUiText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '|') out += "||";
    else if (u < 32 || u == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else out += c;
  }
  return out;
}

bool FieldMatches(const UiField& field, std::string_view actual) {
  std::string shown = EscapeUiText(actual);
  // Script values hold "|" once (the parser undoubled it); compare in the same form.
  std::string plain;
  for (size_t i = 0; i < shown.size(); ++i) {
    plain += shown[i];
    if (shown[i] == '|' && i + 1 < shown.size() && shown[i + 1] == '|') ++i;
  }
  if (field.op == '~') return plain.find(field.value) != std::string::npos;
  return plain == field.value;
}

const UiStep* NextScriptStep() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Script* s = CurrentScript();
  if (!s || s->next >= s->steps.size()) return nullptr;
  return &s->steps[s->next++];
}

const UiStep* PeekScriptStep() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Script* s = CurrentScript();
  if (!s || s->next >= s->steps.size()) return nullptr;
  return &s->steps[s->next];
}

std::string ScriptPosition(const UiStep* step) {
  const char* path = std::getenv("CORVANE_UI_SCRIPT");
  std::string p = path ? path : "";
  if (!step) return p;
  return "UI script " + p + " line " + std::to_string(step->line);
}

void UiFail(const std::string& message) {
  std::string line = "corvane: " + win::Cp1252ToUtf8(message) + "\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  WriteTranscript("stop", {{"reason", message}});
  std::exit(kUiFailExitCode);
}

void WriteTranscript(std::string_view kind, const UiFields& fields) {
  const char* path = std::getenv("CORVANE_UI_TRANSCRIPT");
  if (!path || !*path) return;
  std::string line(kind);
  for (const auto& [key, value] : fields) line += " | " + key + "=" + EscapeUiText(value);
  line = win::Cp1252ToUtf8(line) + "\n";
  // One append of the whole line, so lines of the host and its children never interleave.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

namespace {

volatile sig_atomic_t g_interrupts = 0;
// What could take a Ctrl-C now, one flag per kind of taker (InterruptTaker).
volatile sig_atomic_t g_offered[3] = {0, 0, 0};
bool g_promptInterrupted = false;

// A Ctrl-C is noted only while a prompt or a button can take it; otherwise it is dropped at once
// and the person is told so, so that it never answers a box that comes later.
extern "C" void NoteInterrupt(int) {
  if (g_offered[0] || g_offered[1] || g_offered[2]) {
    g_interrupts = g_interrupts + 1;
    return;
  }
  static const char kDropped[] = "\ncorvane: Ctrl-C: no box or button to press now; it is dropped\n";
  ssize_t ignored = ::write(STDERR_FILENO, kDropped, sizeof kDropped - 1);
  (void)ignored;
}

}  // namespace

namespace {

std::mutex g_boxMutex;
bool g_haveBox = false;
ShownBox g_lastBox;

}  // namespace

void NoteOwnBox(const ShownBox& box) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_lastBox = box;
  g_haveBox = true;
}

void NoteBox(const ShownBox& box) {
  using Entry = void (*)(const char*, const char*, const char*, const char*);
  static const Entry hostEntry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, kHostNoteBoxEntry));
  if (hostEntry) hostEntry(box.caption.c_str(), box.text.c_str(), box.buttons.c_str(), box.pressed.c_str());
  else NoteOwnBox(box);
}

bool LastBox(ShownBox& box) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  if (g_haveBox) box = g_lastBox;
  return g_haveBox;
}

void ForgetLastBox() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_haveBox = false;
  g_lastBox = {};
}

void OfferOwnInterrupt(InterruptTaker taker, bool on) { g_offered[static_cast<int>(taker)] = on ? 1 : 0; }

void OfferInterrupt(InterruptTaker taker, bool on) {
  using Entry = void (*)(int, int);
  static const Entry hostEntry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, kHostOfferInterruptEntry));
  if (hostEntry) hostEntry(static_cast<int>(taker), on ? 1 : 0);
  else OfferOwnInterrupt(taker, on);
}

void InstallTerminalInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = NoteInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;   // no SA_RESTART: a prompt's read returns, so the prompt can take the interrupt
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
}

bool TakeOwnInterrupt() {
  if (!g_interrupts) return false;
  g_interrupts = 0;
  return true;
}

bool TakeInterrupt() {
  using Entry = int (*)();
  static const Entry hostEntry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, kHostInterruptEntry));
  if (hostEntry) return hostEntry() != 0;
  return TakeOwnInterrupt();
}

bool PromptInterrupted() { return g_promptInterrupted; }

bool WaitForTerminalInput() {
  for (;;) {
    if (TakeInterrupt()) return false;
    // A short wait, so that a Ctrl-C that came just before it is seen at the next turn.
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;   // let the read report it
  }
}

void DropTypedAhead() {
  int pending = 0;
  const bool typed = ::ioctl(STDIN_FILENO, FIONREAD, &pending) == 0 && pending > 0;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  __fpurge(stdin);
  if (typed) std::fputs("\ncorvane: keys typed before this prompt came are dropped\n", stderr);
}

bool PromptLine(const std::string& prompt, std::string& answer) {
  g_promptInterrupted = false;
  // A Ctrl-C pressed, or keys typed, before this prompt showed were meant for something else (a
  // bar's button, a later command): they do not answer here.
  if (TakeInterrupt()) std::fputs("\ncorvane: a Ctrl-C pressed before this prompt came is dropped\n", stderr);
  DropTypedAhead();
  OfferInterrupt(InterruptTaker::Prompt, true);
  std::fputs(win::Cp1252ToUtf8(prompt).c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  bool interrupted = !WaitForTerminalInput();
  if (!interrupted && !std::getline(std::cin, line)) {
    interrupted = TakeInterrupt();
    // The read was cut by Ctrl-C, not by the end of input: later prompts read on.
    if (interrupted) {
      std::cin.clear();
      std::clearerr(stdin);
    }
  }
  OfferInterrupt(InterruptTaker::Prompt, false);
  if (interrupted) {
    // Ctrl-C at the prompt answers it with its way out.
    g_promptInterrupted = true;
    std::fputs("^C\n", stderr);
    std::fflush(stderr);
    return false;
  }
  if (!std::cin && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  answer = win::Utf8ToCp1252(line);
  return true;
}

std::string TerminalText(std::string_view text, size_t indent) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n' + std::string(indent, ' ');
    } else if (c != '\t' && (u < 32 || u == 127)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

bool ShowFileOnTerminal(const std::string& linuxPath) {
  const bool terminal = CurrentUiMode() == UiMode::Terminal;
  std::fflush(stdout);
  std::fflush(stderr);
  win::FileLook look;
  const bool readable = win::LookAtFile(linuxPath, look);
  if (!terminal || !readable || !look.text) {
    // Nothing is shown that a terminal cannot show (a workbook's or a PDF's bytes): one line says
    // where the file is, what it is and how to have it opened.
    std::string line = "corvane: " + linuxPath + ": ";
    if (!readable) {
      line += "cannot be read";
    } else {
      line += look.kind + ", " + std::to_string(look.size) + " bytes";
      std::string byKind = win::OpenerVariableFor(linuxPath);
      line += "; to open it here, name a program in $" + (byKind.empty() ? "" : byKind + " or $") + "CORVANE_OPEN";
      if (look.text) line += " (or run at a terminal)";
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);   // the path is a Linux (UTF-8) name already
    std::fflush(stderr);
    return terminal;
  }
  std::string pager;
  if (win::GetEnv("PAGER", pager)) {
    std::vector<std::string> words = win::SplitCommandLine(pager);
    std::string exe;
    if (!words.empty() && win::ResolveProgram(words[0], exe) == win::ProgramKind::Program) {
      words.erase(words.begin());   // the program itself is not one of its arguments
      words.push_back(linuxPath);
      if (win::ProcessHandle h = win::StartProcess(exe, words, false, false)) {
        int code = 0;
        while (!win::WaitForProcess(h, 1000, code)) continue;
        win::CloseHandle(h);
        return true;
      }
    }
  }
  // No pager: the text is printed, framed by its name.
  std::ifstream in(linuxPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string shown = "\n--- " + linuxPath + "\n" + win::Cp1252ToUtf8(TerminalText(text, 0));
  if (shown.back() != '\n') shown += '\n';
  shown += "---\n";
  std::fputs(shown.c_str(), stderr);
  std::fflush(stderr);
  return true;
}

namespace {
BeforeShowHook g_beforeShow = nullptr;
}  // namespace

void SetBeforeShow(BeforeShowHook hook) { g_beforeShow = hook; }

void BeforeShow() {
  if (g_beforeShow) g_beforeShow();
}

void NoteDefault(const std::string& what) {
  std::string line = "corvane: " + win::Cp1252ToUtf8(what) + " (default answer: no UI script, no terminal)\n";
  std::fputs(line.c_str(), stderr);
}

void ResetUi() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script = Script{};
}

}  // namespace mfc
