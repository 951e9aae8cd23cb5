// What the shell shows after a command: the lines of its log that say how it ended, and its path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace explorer {

// Whether a log line says why a command ended: it holds FATAL, UNABLE, ERROR, failed, terminated
// or skipped as a word of its own, in any case ("3 errors" does not).
bool ExplainsEnding(const std::string& line);

// The size of each log in a folder, taken before a command runs.
using LogSizes = std::map<std::filesystem::path, uintmax_t>;
LogSizes LogSizesIn(const std::filesystem::path& folder);

// Whether a log line says the command completed: "complete" (not "incomplete"), "finished" or
// "saved query", in any case.
bool SaysCompleted(const std::string& line);

// The log the command wrote in `folder` (the last written of those that are new since `before`,
// else of those that grew: then an earlier command's log, which the line says): how it ended and
// "log: <path>". The ending is read from what the command added: its last 3 lines that explain it
// (ExplainsEnding) after its last line that says it completed (SaysCompleted), the first after
// "failed: " (when one of them says more than "skipped") or "ended: ", the others indented; else
// that completion line after "done: "; else its last 3 non-empty lines, the first after "ended: "
// (UTF-8). Empty when no log grew.
std::string LogEnding(const std::filesystem::path& folder, const LogSizes& before);

}  // namespace explorer
