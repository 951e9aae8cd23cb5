// The frame every mode shares: arguments, the log, test faults, the run record and the sentinel.
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "siblings/common/fault.h"
#include "ustation.h"
#include "winapi/winapi.h"

namespace ustation {
namespace {

std::string ReadAll(const std::string& path, bool& ok) {
  std::string bytes;
  ok = false;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return bytes;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  ok = !std::ferror(f);
  std::fclose(f);
  return bytes;
}

// Each run's arguments (one a line) and copies of its script, list and job files go to the
// folder CORVANE_USTATION_RECORD names, numbered by run.
void Record(const Arguments& a) {
  std::string folder;
  if (!win::GetEnv("CORVANE_USTATION_RECORD", folder)) return;
  win::CreateFolderTree(folder);
  int n = 1;
  while (win::Exists(folder + "/run" + std::to_string(n) + ".args")) ++n;
  const std::string stem = folder + "/run" + std::to_string(n);
  if (std::FILE* f = win::OpenFile(stem + ".args", "wb")) {
    for (const std::string& arg : a.all) std::fprintf(f, "%s\n", arg.c_str());
    std::fclose(f);
  }
  // What lies beside the application file (its support library, for one).
  if (!a.application.empty() && win::IsFile(a.application)) {
    if (std::FILE* f = win::OpenFile(stem + ".beside", "wb")) {
      for (const win::FindEntry& e : win::FindFiles(FolderOf(a.application) + "*"))
        if (!e.isFolder) std::fprintf(f, "%s\n", e.name.c_str());
      std::fclose(f);
    }
  }
  for (char letter : {'S', 'F', 'J'}) {
    auto it = a.inputs.find(letter);
    if (it != a.inputs.end() && win::IsFile(it->second))
      win::CopyFile(it->second, stem + ".i" + std::string(1, letter), false);
  }
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& argv) {
  Arguments a;
  for (std::string arg : argv) {
    while (!arg.empty() && (arg.back() == '\n' || arg.back() == '\r')) arg.pop_back();
    a.all.push_back(arg);
    if (win::StartsWithNoCase(arg, "-wa")) {
      a.application = arg.substr(3);
    } else if (win::StartsWithNoCase(arg, "-wr")) {
      a.workspace = arg.substr(3);
    } else if (win::StartsWithNoCase(arg, "-i") && arg.size() > 2) {
      if (win::EqualNoCase(arg.substr(2), "CERTIFY")) a.flags.insert("CERTIFY");
      else a.inputs[win::ToUpper1252(arg[2])] = arg.substr(3);
    } else {
      a.ignored.push_back(arg);
    }
  }
  return a;
}

Faults ReadFaults() {
  Faults f;
  const auto faults = sibling::Faults("ustation");
  f.noOutput = faults.count("nooutput") != 0;
  f.keepSentinel = faults.count("keepsentinel") != 0;
  f.hang = faults.count("hang") != 0;
  f.dieWriting = faults.count("diewriting") != 0;
  return f;
}

Run::~Run() {
  if (log_) std::fclose(log_);
}

void Run::SetLog(const std::string& path) {
  if (log_) std::fclose(log_);
  log_ = path.empty() ? nullptr : win::OpenFile(path, "ab");
  logTried_ = true;
}

void Run::Log(const char* format, ...) {
  if (!logTried_) SetLog(Input('L'));
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  std::FILE* out = log_ ? log_ : stderr;
  std::fputs(buf, out);
  std::fflush(out);
}

std::string Run::Input(char letter) const {
  auto it = args.inputs.find(letter);
  return it == args.inputs.end() ? std::string() : it->second;
}

bool FileHolds(const std::string& path, const std::string& text) {
  bool ok = false;
  std::string bytes = ReadAll(path, ok);
  return ok && bytes.find(text) != std::string::npos;
}

std::string FolderOf(const std::string& path) {
  size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(FolderOf(path).size());
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& why) {
  const std::string target = win::MapPath(path);
  if (target.empty()) {
    why = "the path cannot be mapped";
    return false;
  }
  const std::string fresh = target + ".ustn-new";
  std::FILE* f = std::fopen(fresh.c_str(), "wb");
  if (!f) {
    why = "the new file cannot be created beside it";
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && ReadFaults().dieWriting) kill(getpid(), SIGKILL);   // ended between the write and the rename
  if (ok && std::rename(fresh.c_str(), target.c_str()) == 0) return true;
  why = ok ? "the new file cannot be renamed over it" : "the new file cannot be written whole";
  std::remove(fresh.c_str());
  return false;
}

int Main(const std::vector<std::string>& argv) {
  Arguments args = ParseArguments(argv);
  Record(args);
  Run run(args, ReadFaults());
  run.Log("ustation (batch) started with %zu arguments\n", args.all.size());
  for (const std::string& ignored : args.ignored) run.Log("\tignored %s\n", ignored.c_str());

  const Mode* mode = nullptr;
  for (const Mode& m : Modes()) {
    if (m.name ? win::EqualNoCase(args.application, m.name)
               : !args.application.empty() && FileHolds(args.application, m.marker)) {
      mode = &m;
      break;
    }
  }
  if (!mode) {
    run.Log("application '%s' not found or not an application this program runs\n", args.application.c_str());
    return 1;
  }
  if (!mode->ready) {
    run.Log("application %s is not installed\n", win::Upper(args.application).c_str());
    return 1;
  }
  if (!mode->ready(run)) return 1;
  // Test switch: a folder named by CORVANE_USTATION_PAUSE gets "paused" once the run is under way,
  // and the work waits until "resume" appears there.
  std::string gate;
  if (win::GetEnv("CORVANE_USTATION_PAUSE", gate) && !gate.empty()) {
    if (std::FILE* f = win::OpenFile(gate + "/paused", "wb")) std::fclose(f);
    while (!win::Exists(gate + "/resume")) usleep(10000);
  }
  if (run.faults.noOutput) run.Log("no output (test fault nooutput)\n");
  else mode->work(run);

  const std::string log = run.Input('L');
  if (!log.empty() && !run.faults.keepSentinel) {
    const std::string sentinel = FolderOf(log) + "Finished.txt";
    if (win::IsFile(sentinel)) win::DeleteFile(sentinel);
  }
  run.Log("ustation (batch) finished\n");
  if (run.faults.hang) {
    run.Log("waiting to be ended (test fault hang)\n");
    for (;;) pause();
  }
  return 0;
}

}  // namespace ustation
