// What the shell shows after a command: its closing box and where its log is.
#include "logending.h"

#include "winapi/winapi.h"

namespace explorer {

// The size of each log before a command runs, so that the log it wrote can be told.
LogSizes LogSizesIn(const std::filesystem::path& folder) {
  LogSizes sizes;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) sizes[e.path()] = e.file_size(ec);
  return sizes;
}

// The log the command just wrote in the module's logs folder (of those that grew or are new, the
// last written).
std::string CommandLog(const std::filesystem::path& folder, const LogSizes& before) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newestTime{};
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
    }
  }
  if (newest.empty()) return {};
  std::string text = "log: " + newest.string();
  if (!newestIsNew) text += " (an earlier command's log: this command has none of its own and wrote into it)";
  return text + "\n";
}

std::string CommandEnding(const mfc::ShownBox* lastBox, const std::string& log, int result) {
  std::string text = "ended";
  if (lastBox) {
    std::string said = lastBox->text;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    text += "; its last box [" + win::Cp1252ToUtf8(lastBox->caption) + "]: " +
            win::Cp1252ToUtf8(mfc::TerminalText(said, 2));
    if (lastBox->buttons != "OK") text += "\n  answered: " + lastBox->pressed;
  }
  text += "\n";
  return text + (log.empty() ? "it wrote no log (result " + std::to_string(result) + ")\n" : log);
}

}  // namespace explorer
