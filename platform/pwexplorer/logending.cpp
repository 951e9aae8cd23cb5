// What the shell shows after a command: the lines of its log that say how it ended.
#include "logending.h"

#include <fstream>
#include <vector>

#include "winapi/winapi.h"

namespace explorer {

// Whether a log line says why a command ended: it holds one of these words, in any case.
bool ExplainsEnding(const std::string& line) {
  static const char* const kWords[] = {"fatal", "unable", "error", "failed", "terminated", "skipped"};
  std::string lower = line;
  for (char& c : lower) c = win::ToLower1252(c);
  for (const char* w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// The size of each log before a command runs, so that its ending is read from what it added.
LogSizes LogSizesIn(const std::filesystem::path& folder) {
  LogSizes sizes;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) sizes[e.path()] = e.file_size(ec);
  return sizes;
}

// The log the command just wrote in the module's logs folder (of those that grew or are new, the
// last written): its path and, when `withLines`, the lines of what the command added that say how
// it ended: the last 3 that explain it (ExplainsEnding), else the last 3 non-empty lines.
std::string LogEnding(const std::filesystem::path& folder, const LogSizes& before, bool withLines) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newestTime{};
  uintmax_t from = 0;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    auto old = before.find(e.path());
    const uintmax_t size = e.file_size(ec);
    if (ec || (old != before.end() && old->second >= size)) continue;
    auto t = e.last_write_time(ec);
    if (!ec && (newest.empty() || t >= newestTime)) {
      newestTime = t;
      newest = e.path();
      from = old == before.end() ? 0 : old->second;
    }
  }
  if (newest.empty()) return {};
  std::ifstream in(newest, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<std::string> lines, explaining;
  for (std::string line; withLines && std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    lines.push_back(line.substr(b));
    if (ExplainsEnding(lines.back())) explaining.push_back(lines.back());
  }
  if (!explaining.empty()) lines.swap(explaining);
  const size_t kShown = 3;
  std::string text;
  for (size_t i = lines.size() > kShown ? lines.size() - kShown : 0; i < lines.size(); ++i)
    text += "  " + win::Cp1252ToUtf8(lines[i]) + "\n";
  text += "log: " + newest.string() + "\n";
  return text;
}

}  // namespace explorer
