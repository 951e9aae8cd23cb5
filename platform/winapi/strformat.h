// printf-style formatting into a std::string: the one formatter behind the log, the progress
// texts, the command summaries and the design-file report. The result is whole, never cut;
// callers that hold a text to a length cut it themselves.
#pragma once

#include <cstdarg>
#include <string>

namespace win {

std::string FormatTextV(const char* format, va_list args);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace win
