// What the shell shows after a command: the lines of its log that say how it ended, and its path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace explorer {

// Whether a log line says why a command ended: it holds FATAL, UNABLE, ERROR, failed, terminated
// or skipped, in any case.
bool ExplainsEnding(const std::string& line);

// The size of each log in a folder, taken before a command runs.
using LogSizes = std::map<std::filesystem::path, uintmax_t>;
LogSizes LogSizesIn(const std::filesystem::path& folder);

// The log the command wrote in `folder` (of those that grew since `before` or are new, the last
// written): "log: <path>" and, before it when `withLines`, what the command added that says how it
// ended, each line indented: its last 3 lines that explain it (ExplainsEnding), else its last 3
// non-empty lines (UTF-8). Empty when no log grew.
std::string LogEnding(const std::filesystem::path& folder, const LogSizes& before, bool withLines);

}  // namespace explorer
