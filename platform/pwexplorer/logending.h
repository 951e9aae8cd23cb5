// What the shell shows after a command: the command's own closing box, repeated, and where its log is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "mfc/uidriver.h"

namespace explorer {

// The size of each log in a folder, taken before a command runs.
using LogSizes = std::map<std::filesystem::path, uintmax_t>;
LogSizes LogSizesIn(const std::filesystem::path& folder);

// Where the log the command wrote in `folder` is (the last written of those that are new since
// `before`, else of those that grew: then an earlier command's log, which the line says):
// "log: <path>\n". Empty when no log grew.
std::string CommandLog(const std::filesystem::path& folder, const LogSizes& before);

// The lines after a command: its last box repeated ("ended; its last box [caption]: text", the
// text's lines indented, and the button pressed when the box offered a choice), else "ended";
// then `log` (CommandLog), or that it wrote no log and its result. Nothing is guessed from the
// log's lines: the shell claims no outcome the command did not state. UTF-8.
std::string CommandEnding(const mfc::ShownBox* lastBox, const std::string& log, int result);

}  // namespace explorer
