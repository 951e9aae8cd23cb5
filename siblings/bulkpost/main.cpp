// bulkpost: the mail sender. Arguments m<recipient list> d<attachment folder> t<HTML body>;
// config.cfg beside the program names From, Subject and the outbox folder ("outbox" beside the
// program by default). Writes one .eml per recipient there, every file of the d folder attached;
// sends nothing. Refused addresses and header values are logged in "bulkpost.log" beside the
// program and on standard error; each recipient not mailed gets a line "refused address #N: <address>"
// or "not sent #N: <address>: <why>". Exit 0 when at least one message was written, else 1.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "mail.h"
#include "siblings/common/help.h"
#include "winapi/winapi.h"

namespace {

// The link's text comes back without a terminating zero, so the string is built from the returned
// length. "/opt/tools/bulkpost" gives "/opt/tools"; a program lying directly in "/" gives an empty
// string, which still works because callers append "/name".
std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Stays null until main opens it, and also when the open fails; Log then writes to standard error
// alone.
std::FILE* logFile = nullptr;

void Log(const std::string& line) {
  std::fprintf(stderr, "bulkpost: %s\n", line.c_str());
  if (logFile) std::fprintf(logFile, "%s\n", line.c_str());
}

// False means the file could not be opened. Longer content is cut at limit without notice: the
// size test precedes each read, and the final resize trims what the last 64 KB chunk brought
// beyond it.
bool ReadAll(const std::string& path, std::string& bytes, size_t limit) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return false;
  bytes.clear();
  char buf[65536];
  size_t n;
  while (bytes.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  if (bytes.size() > limit) bytes.resize(limit);
  return true;
}

std::string SafeFilePart(const std::string& text) {
  std::string out;
  for (char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '@' || c == '.' || c == '-') ? c : '_';
  return out.substr(0, 100);
}

// An address as the log names it: control bytes as \xNN, at most 100 bytes shown.
std::string Shown(const std::string& address) {
  std::string out;
  // The limit counts address bytes, not characters shown: one tab takes four, as \x09.
  for (size_t i = 0; i < address.size() && i < 100; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return address.size() > 100 ? out + "..." : out;
}

}  // namespace

const char kUsage[] =
    "usage: bulkpost m<recipient list> d<attachment folder> t<HTML body>\n"
    "Writes one .eml a recipient, with every file of the folder attached, into the outbox that\n"
    "config.cfg beside the program names (From, Subject, Outbox; default: outbox beside it).\n"
    "Sends nothing. Exit 0 when a message was written, 1 when none, 2 for bad arguments.\n";

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  const std::string home = ProgramFolder();
  logFile = std::fopen((home + "/bulkpost.log").c_str(), "a");
  std::string list, folder, body;
  // The first letter picks the setting and the rest is its value, so "mlist.txt" sets list to
  // "list.txt". A repeated letter overrides the earlier one. A lone "m" is skipped, which leaves
  // list empty and leads to the usage exit below.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 2) continue;
    if (a[0] == 'm') list = a.substr(1);
    else if (a[0] == 'd') folder = a.substr(1);
    else if (a[0] == 't') body = a.substr(1);
    else Log("ignored argument " + a);
  }
  if (list.empty() || folder.empty() || body.empty()) {
    Log("usage: bulkpost m<list> d<folder> t<body>");
    return 2;
  }
  std::string text;
  bulkpost::Config config;
  if (ReadAll(home + "/config.cfg", text, bulkpost::kMaxFileBytes)) config = bulkpost::ParseConfig(text);
  else Log("no config.cfg beside the program; defaults used");
  // Both values go into the headers of each message, where a line break would start another
  // header, so a bad one ends the run before the outbox is created.
  if (!bulkpost::HeaderValueOk(config.subject) || !bulkpost::AddressOk(config.from)) {
    Log("refused: From or Subject of config.cfg is not a valid header value");
    return 1;
  }
  std::string recipients, html;
  if (!ReadAll(list, recipients, bulkpost::kMaxFileBytes)) {
    Log("cannot read the recipient list " + list);
    return 1;
  }
  if (!ReadAll(body, html, bulkpost::kMaxFileBytes)) {
    Log("cannot read the body " + body);
    return 1;
  }
  std::vector<bulkpost::Attachment> attachments;
  std::string pattern = folder;
  // The separator is added once because the same prefix serves the search and the opening of each
  // file: "reports" searches "reports\*" and then opens "reports\" plus the name found.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  for (const win::FindEntry& e : win::FindFiles(pattern + "*")) {
    if (e.isFolder) continue;
    bulkpost::Attachment a;
    // Only the name shown in the message is converted; the file is opened by e.name as the search
    // returned it.
    a.name = win::Cp1252ToUtf8(e.name);
    if (!ReadAll(pattern + e.name, a.bytes, static_cast<size_t>(1) << 31)) {
      Log("cannot read attachment " + e.name);
      continue;
    }
    attachments.push_back(std::move(a));
  }
  std::string outbox = config.outbox.empty() ? home + "/outbox" : config.outbox;
  win::CreateFolderTree(outbox);
  int written = 0, n = 0;
  // One boundary serves the whole run, since each message is a file of its own.
  const std::string boundary = "=_corvane_" + std::to_string(std::time(nullptr)) + "_" + std::to_string(getpid());
  for (const std::string& to : bulkpost::SplitRecipients(recipients)) {
    // Counted before the address check, so numbers follow the list: if #2 is refused, the next
    // file still starts with "3_".
    ++n;
    if (!bulkpost::AddressOk(to)) {
      Log("refused address #" + std::to_string(n) + ": " + Shown(to));
      continue;
    }
    std::string name = outbox + "/" + std::to_string(n) + "_" + SafeFilePart(to) + ".eml";
    std::FILE* f = win::OpenFile(name, "wb");
    if (!f) {
      Log("not sent #" + std::to_string(n) + ": " + Shown(to) + ": cannot write " + name);
      continue;
    }
    // Messages written within the same second share time and process, so n is what keeps their
    // Message-IDs apart.
    const long long now = static_cast<long long>(std::time(nullptr));
    std::string message = bulkpost::BuildMessage(config, to, html, attachments, boundary, bulkpost::MailDate(now),
                                                 bulkpost::MessageId(now, static_cast<long>(getpid()), n, config.from));
    bool ok = std::fwrite(message.data(), 1, message.size(), f) == message.size();
    // The close comes first in the expression so that it also runs after a short write; buffered
    // bytes may fail to reach the disk only at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      Log("not sent #" + std::to_string(n) + ": " + Shown(to) + ": cannot write " + name);
      // Removes the partial file, so that a truncated message is not left in the outbox looking
      // like a finished one.
      win::DeleteFile(name);
      continue;
    }
    ++written;
    Log("wrote " + name + " to " + to + " with " + std::to_string(attachments.size()) + " attachments");
  }
  if (logFile) std::fclose(logFile);
  // One written message is enough for 0; the recipients that failed appear only in the log.
  return written > 0 ? 0 : 1;
}
