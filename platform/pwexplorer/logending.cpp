// What the shell shows after a command: the lines of its log that say how it ended.
#include "logending.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "winapi/winapi.h"

namespace explorer {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a line holds one of the words as a word of its own, in any case ("3 errors" or a column
// "Errors" is a count, not an error).
template <size_t N>
bool HoldsAny(const std::string& line, const char* const (&words)[N]) {
  const std::string lower = win::Lower(line);
  for (const std::string w : words)
    for (size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1))
      if ((at == 0 || !IsLetter(lower[at - 1])) && (at + w.size() == lower.size() || !IsLetter(lower[at + w.size()])))
        return true;
  return false;
}

// Whether a log line says the command failed: of the words that explain an ending, all but
// "skipped".
bool SaysFailed(const std::string& line) {
  static const char* const kWords[] = {"fatal", "unable", "error", "failed", "terminated"};
  return HoldsAny(line, kWords);
}

}  // namespace

// Whether a log line says why a command ended: it holds one of these words, in any case.
bool ExplainsEnding(const std::string& line) {
  static const char* const kWords[] = {"skipped"};
  return SaysFailed(line) || HoldsAny(line, kWords);
}

// Whether a log line says the command completed ("Download Complete", "Upload of file complete",
// "Finished ...", "Saved query"), in any case; "incomplete" does not.
bool SaysCompleted(const std::string& line) {
  const std::string lower = win::Lower(line);
  for (size_t at = lower.find("complete"); at != std::string::npos; at = lower.find("complete", at + 1))
    if (at < 2 || lower.compare(at - 2, 2, "in") != 0) return true;
  return lower.find("finished") != std::string::npos || lower.find("saved query") != std::string::npos;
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
// last written): what the command added that says how it ended, and its path.
std::string LogEnding(const std::filesystem::path& folder, const LogSizes& before) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newestTime{};
  uintmax_t from = 0;
  // Every command makes a log of its own (never shared): a new one is the command's; one that only
  // grew is an earlier command's, into which a command without a log of its own wrote.
  bool newestIsNew = false;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    auto old = before.find(e.path());
    const uintmax_t size = e.file_size(ec);
    if (ec || (old != before.end() && old->second >= size)) continue;
    const bool isNew = old == before.end();
    auto t = e.last_write_time(ec);
    if (!ec && (newest.empty() || (isNew && !newestIsNew) || (isNew == newestIsNew && t >= newestTime))) {
      newestTime = t;
      newest = e.path();
      newestIsNew = isNew;
      from = isNew ? 0 : old->second;
    }
  }
  if (newest.empty()) return {};
  std::ifstream in(newest, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<std::string> lines, explaining;
  std::string completed;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    lines.push_back(line.substr(b));
    if (ExplainsEnding(lines.back())) {
      explaining.push_back(lines.back());
    } else if (SaysCompleted(lines.back())) {
      // What failed on the way to a completion did not end the command.
      completed = lines.back();
      explaining.clear();
    }
  }
  // The verdict the first line starts with: what failed after the last completion, else that
  // completion, else the last lines as they are.
  const char* verdict = "ended";
  if (!explaining.empty()) {
    lines.swap(explaining);
    verdict = std::any_of(lines.begin(), lines.end(), SaysFailed) ? "failed" : "ended";
  } else if (!completed.empty()) {
    lines = {completed};   // the lines after it (tracing) explain nothing
    verdict = "done";
  }
  const size_t kShown = 3;
  std::string text;
  for (size_t i = lines.size() > kShown ? lines.size() - kShown : 0; i < lines.size(); ++i)
    text += (text.empty() ? std::string(verdict) + ": " : "  ") + win::Cp1252ToUtf8(lines[i]) + "\n";
  text += "log: " + newest.string();
  if (!newestIsNew) text += " (an earlier command's log: this command has none of its own and wrote these lines into it)";
  return text + "\n";
}

}  // namespace explorer
