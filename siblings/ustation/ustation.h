// The batch design-program stand-in: one frame (arguments, log, test faults, recording, the
// sentinel) and modes picked by the application named with -wa. A mode checks that its pieces are
// there before it touches anything (exit 1 when one is missing) and then does its work.
//
// Adding a mode: write `bool Ready(Run&)` and `void Work(Run&)` in a file of its own and add a
// line to the table in modes.cpp.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ustation {

struct Arguments {
  std::vector<std::string> all;            // as received, trailing CR/LF cut
  std::string application;                 // -wa
  std::string workspace;                   // -wr
  std::map<char, std::string> inputs;      // -i<letter><value>, letter upper-cased
  std::set<std::string> flags;             // bare -i flags, upper-cased ("CERTIFY")
  std::vector<std::string> ignored;        // -ws... and anything else
};
// Parses the arguments as the runner hands them over.
Arguments ParseArguments(const std::vector<std::string>& argv);

// The test faults CORVANE_FAULT switches on for "ustation" (siblings/common/fault.h).
struct Faults {
  bool noOutput = false, keepSentinel = false, hang = false;
  bool dieWriting = false;   // the program is killed once a new file lies beside its drawing
};
Faults ReadFaults();

class Run {
 public:
  Run(Arguments a, Faults f) : args(std::move(a)), faults(f) {}
  ~Run();
  // Log lines go to the -iL file (a mode may point it elsewhere with SetLog).
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetLog(const std::string& path);
  // An input's value, empty when absent.
  std::string Input(char letter) const;

  Arguments args;
  Faults faults;

 private:
  std::FILE* log_ = nullptr;
  bool logTried_ = false;
};

struct Mode {
  const char* name;                  // -wa name (case ignored); null: an application file
  const char* marker;                // application-file modes: the text the file must hold
  bool (*ready)(Run&);               // false: a piece is missing (logged); nothing was touched
  void (*work)(Run&);
};
const std::vector<Mode>& Modes();

// The whole program; returns the exit code.
int Main(const std::vector<std::string>& argv);

// Helpers shared by the modes.
bool FileHolds(const std::string& path, const std::string& text);   // false when missing
std::string FolderOf(const std::string& path);   // with its trailing separator; "" when none
std::string BaseName(const std::string& path);   // last component without its extension
// Writes `bytes` beside `path` and renames the new file over it; the old file stays whole when
// any step fails.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& why);

// The populate (FieldFill) mode.
bool PopulateReady(Run& run);
void PopulateWork(Run& run);

// The legacy stamping (REVQUASH) mode.
bool RevquashReady(Run& run);
void RevquashWork(Run& run);

}  // namespace ustation
