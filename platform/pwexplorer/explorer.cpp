// The host program's parts: module loading, selections, popups, listings and the session.
#include "explorer.h"
#include "hostwindows.h"
#include "logending.h"

#include <dlfcn.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>
#include <sstream>

#include "mfc/uidriver.h"
#include "pwclient/datasource.h"
#include "release.h"
#include "winapi/process.h"
#include "winapi/winapi.h"

namespace explorer {

// The order matters: FindModule takes the first key that has a "library" value, so a module under
// the first key hides those under the others.
const char* const kModuleKeys[3] = {
    "SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane",
    "SOFTWARE\\Bentley\\ProjectWise\\08.09\\CustomModules\\Corvane",
    "SOFTWARE\\Bentley\\ProjectWise\\08.05\\CustomModules\\Corvane",
};

namespace {

// Stays null until a library is loaded and found to export CustomInitialize; LoadModule and
// CallExternalCommand test it.
void* g_module = nullptr;

std::wstring W(const std::string& utf8) { return win::Utf8ToWide(utf8); }
std::string U(const std::wstring& wide) { return win::WideToUtf8(wide); }
// A null from a property getter becomes an empty string, so listings can print it without a check.
std::string U(const wchar_t* wide) { return wide ? win::WideToUtf8(wide) : std::string(); }

}  // namespace

// On success library holds the path as registered, not yet mapped to a local file; callers pass it
// through win::MapPath. The two failures, nothing registered and a registered file that does not
// exist, get messages of their own.
bool FindModule(std::string& library, std::string& error) {
  const char* key = nullptr;
  for (const char* k : kModuleKeys)
    if (win::RegReadString(k, "library", library)) {
      key = k;
      break;
    }
  const char* hint = "; run scripts/install (or scripts/demo) to install the add-in";
  if (!key) {
    error = "no module registered: the registry value \"library\" of HKEY_LOCAL_MACHINE\\" +
            std::string(kModuleKeys[0]) + " (or 08.09, 08.05) is not set in " + win::RegistryFile() + hint;
    return false;
  }
  if (!win::IsFile(library)) {
    error = "the module \"" + library + "\" named by HKEY_LOCAL_MACHINE\\" + key +
            " \"library\" does not exist (" + win::MapPath(library) + ")" + hint;
    return false;
  }
  return true;
}

// Loads and initialises the module once; later calls return true without running CustomInitialize
// again. When a step fails g_module stays null, so a later call tries from the start.
bool LoadModule(std::string& error) {
  if (g_module) return true;
  std::string library;
  if (!FindModule(library, error)) return false;
  std::string file = win::MapPath(library);
  // RTLD_NOW resolves the module's functions at load time, so a missing one is reported here
  // through dlerror and not at some later call. RTLD_LOCAL keeps its symbols out of the lookup for
  // libraries loaded afterwards.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "cannot load the module \"" + library + "\": " + dlerror();
    return false;
  }
  using Init = uint32_t (*)();
  auto init = reinterpret_cast<Init>(dlsym(handle, "CustomInitialize"));
  if (!init) {
    error = "the module \"" + library + "\" does not export CustomInitialize";
    // The library is of no use without its entry point, so it is closed before g_module could
    // refer to it.
    dlclose(handle);
    return false;
  }
  // Set before init runs, so that code reached from the module's own initialisation already finds
  // it loaded.
  g_module = handle;
  init();
  return true;
}

// Returns what the module's function returns, or -1 with error set when there is no module or no
// such export. The function may return -1 as well, so error is what tells the cases apart.
int CallExternalCommand(const std::string& name, uint32_t projectId, uint32_t documentId,
                        std::string& error) {
  using External = int32_t (*)(uint32_t*, uint32_t*, uint32_t*, int32_t, const char*, int32_t);
  auto fn = g_module ? reinterpret_cast<External>(dlsym(g_module, "ExternalCommand")) : nullptr;
  if (!fn) {
    error = "the module does not export ExternalCommand";
    return -1;
  }
  // The function takes pointers to the ids. They point to this call's own copies, so a change made
  // by the module does not reach the caller.
  uint32_t third = 0;
  // The module takes narrow text in code page 1252. The converted string is kept in a variable
  // because its pointer has to stay valid during the call.
  std::string name1252 = win::Utf8ToCp1252(name);
  return fn(&projectId, &documentId, &third, 0, name1252.c_str(), 0);
}

// ---- folders and documents ------------------------------------------------------------------

// A folder path without the separators at its ends.
static std::string TrimSlashes(std::string_view path) { return win::Trim(path, "\\/"); }

// An empty path, or one of separators alone, is the top and succeeds with id 0. A true result
// therefore does not promise a real folder: callers that need one, such as MatchDocuments and Run,
// also check that the id is above 0.
bool ResolveFolder(const std::string& path, int32_t& projectId, std::string& error) {
  std::string p = TrimSlashes(path);
  if (p.empty()) {
    projectId = 0;
    return true;
  }
  projectId = aaApi_GetProjectIdByNamePath(W(p).c_str());
  if (projectId > 0) return true;
  error = "no folder \"" + path + "\" in the datasource";
  return false;
}

// Splits the path into folder and document name by trying each separator. For "A\B\x/y.txt" the
// folder "A\B\x" with the name "y.txt" comes first, then "A\B" with "x/y.txt". The first split
// where both exist wins. A path without a separator names no folder and fails.
bool ResolveDocument(const std::string& path, DocRef& doc, std::string& error) {
  std::string p = TrimSlashes(path);
  // Try each separator from the right as the end of the folder: names may hold "/".
  for (size_t pos = p.size(); pos-- > 0;) {
    if (p[pos] != '\\' && p[pos] != '/') continue;
    int32_t projectId = aaApi_GetProjectIdByNamePath(W(p.substr(0, pos)).c_str());
    // A left part that is no folder is not an error yet, as a separator further left may still
    // fit.
    if (projectId <= 0) continue;
    std::wstring name = W(p.substr(pos + 1));
    if (aaApi_SelectDocumentsByNameProp(projectId, nullptr, name.c_str(), nullptr, nullptr) < 1)
      continue;
    doc.projectId = projectId;
    // Reads the first row of the selection made just above, so no other select call may come
    // between the two.
    doc.documentId = aaApi_GetDocumentId(0);
    doc.attRecordId = pwc::AttRecordOf(projectId, doc.documentId);
    // Keeps the path as the caller gave it, with any separators at its ends.
    doc.path = path;
    return true;
  }
  error = "no document \"" + path + "\" in the datasource";
  return false;
}

// Gives an empty string for the top and also when the path cannot be read.
std::string FolderPath(int32_t projectId) {
  if (projectId <= 0) return "";
  wchar_t buffer[1024] = {};
  if (!aaApi_GetProjectNamePath(projectId, 0, L'\\', buffer, 1024)) return "";
  return U(buffer);
}

// Whether `name` matches `pattern` (* any text, ? any one character), without regard to case.
static bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Walks both strings once and falls back to the latest "*" on a mismatch. star is the position
  // of that "*" and mark is where the text it covers ends so far. An earlier "*" need not be tried
  // again, since the latest one can take up any further text.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || win::ToLower1252(pattern[p]) == win::ToLower1252(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      // Lets the "*" cover one more character and tries the rest of the pattern again. With
      // "*.txt" and "a.txt.txt" the first ".txt" matches but name is left over, so the "*" grows
      // until it covers "a.txt".
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so the match holds only if nothing but "*" was left in the pattern.
  return p == pattern.size();
}

// Adds to found without clearing it, and its test for no match looks at the whole vector, so
// callers pass an empty one. error may hold text from a single document that did not resolve even
// when the result is true; it counts only on false.
bool MatchDocuments(const std::string& folder, const std::string& pattern, std::vector<DocRef>& found,
                    std::string& error) {
  int32_t projectId = 0;
  if (!ResolveFolder(folder, projectId, error)) return false;
  if (projectId <= 0) {
    error = "select a pattern in a folder (cd FOLDER first)";
    return false;
  }
  // The names are copied out first because ResolveDocument makes selections of its own, which
  // would replace the one this loop reads by index.
  std::vector<std::string> names;
  LONG n = aaApi_SelectDocumentsByProjectId(projectId);
  for (LONG i = 0; i < n; ++i) names.push_back(U(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i)));
  for (const std::string& name : names) {
    DocRef doc;
    if (WildcardMatch(pattern, name) && ResolveDocument(FolderPath(projectId) + "\\" + name, doc, error))
      found.push_back(doc);
  }
  if (found.empty()) {
    error = "no document in \"" + FolderPath(projectId) + "\" matches \"" + pattern + "\"";
    return false;
  }
  return true;
}

// ---- popups ---------------------------------------------------------------------------------

std::string MenusText() {
  std::ostringstream out;
  struct Anchor {
    uint32_t command;
    const char* title;
  } anchors[] = {{AACMD_PROJECT_CONTEXT, "Folder"}, {AACMD_DOCUMENT_CONTEXT, "Document"}};
  for (auto& a : anchors) {
    for (auto& popup : pwhost::Popups(a.command)) {
      if (!popup.module.empty()) continue;   // another module's popup
      out << a.title << " popup \"" << U(popup.label) << "\"\n";
      // Starts again at 1 in each popup and is there for reading. "run" does not take this number:
      // a bare number there is a command id, and the N of LABEL#N counts items with the same
      // label.
      int n = 0;
      for (auto& item : pwhost::Items(popup.handle)) {
        out << "  " << ++n << "\t" << item.record.commandId << "\t\"" << U(item.label) << "\"\t\""
            << U(item.secondText) << "\"";
        // Flags are printed when some are set. The longest text, a tab, "0x", eight digits and the
        // closing zero, takes 12 of the 16 places.
        if (item.record.itemFlags) {
          char flags[16];
          std::snprintf(flags, sizeof flags, "\t0x%X", item.record.itemFlags);
          out << flags;
        }
        out << "\n";
      }
    }
  }
  return out.str();
}

// Finds the items that a typed label, LABEL#N or command id stands for, in the order pwhost gives
// them. HasItem and RunItem both use it, so they agree on what a label means. Items of other
// modules are left out.
static std::vector<pwhost::MenuEntry> MatchingItems(const std::string& labelIn, bool onFolder) {
  uint32_t type = onFolder ? AACMD_TYPE_PROJECT : AACMD_TYPE_DOCUMENT;
  std::vector<pwhost::MenuEntry> matches;
  // "LABEL#N": the N-th of the items labelled LABEL, in the order `menus` lists them.
  std::string label = labelIn;
  size_t nth = 0;
  size_t hash = labelIn.rfind('#');
  // The ending counts as a number when one to three digits follow the "#" and something stands
  // before it. "Edit#2" gives the label "Edit" and nth 2, while "#2", "Edit#" and "Edit#1234" stay
  // whole labels. The limit also keeps stoul from overflowing. "Edit#0" leaves nth at 0 and so
  // acts like "Edit".
  if (hash != std::string::npos && hash > 0 && hash + 1 < labelIn.size() &&
      labelIn.find_first_not_of("0123456789", hash + 1) == std::string::npos && labelIn.size() - hash <= 4) {
    nth = std::stoul(labelIn.substr(hash + 1));
    label = labelIn.substr(0, hash);
  }
  std::wstring wanted = W(label);
  auto trimmed = [](std::wstring s) {
    while (!s.empty() && s.back() == L' ') s.pop_back();
    return s;
  };
  char* end = nullptr;
  unsigned long id = std::strtoul(label.c_str(), &end, 10);
  // The label is a command id when strtoul used all of it: "12" is one, "12 a" is a label.
  bool numeric = !label.empty() && end && *end == '\0';
  for (auto& item : pwhost::ItemsOfType(type)) {
    if (!item.module.empty()) continue;
    // A number is compared with the command id and not with labels, so an item whose label is a
    // number is reached by its id.
    if (numeric ? item.record.commandId == id : item.label == wanted) matches.push_back(item);
  }
  // Tried after the exact comparison found nothing, so an item labelled exactly as typed wins over
  // one that differs by blanks at the end.
  if (matches.empty() && !numeric)   // "Edit" finds "Edit "
    for (auto& item : pwhost::ItemsOfType(type))
      if (item.module.empty() && trimmed(item.label) == trimmed(wanted)) matches.push_back(item);
  if (nth) {
    // nth counts from 1; a number beyond the matches finds nothing rather than falling back to the
    // first.
    if (nth > matches.size()) return {};
    matches = {matches[nth - 1]};
  }
  return matches;
}

bool HasItem(const std::string& label, bool onFolder) { return !MatchingItems(label, onFolder).empty(); }

// True means that an item was found and handed to pwhost, with its outcome in result; it does not
// say that the command succeeded. False means that no item has the label, and result is then left
// alone.
bool RunItem(const std::string& label, bool onFolder, int32_t projectId,
             const std::vector<DocRef>& docs, int& result, std::string& error) {
  std::vector<pwhost::MenuEntry> matches = MatchingItems(label, onFolder);
  if (matches.empty()) {
    error = std::string("no ") + (onFolder ? "folder" : "document") + " menu item \"" + label +
            "\" (see: pwexplorer menus)";
    return false;
  }
  if (matches.size() > 1) {
    std::string others;
    // Starts at the second match because the first is the one that runs. The numbers printed are
    // those LABEL#N takes, so the second match is shown as "#2".
    for (size_t i = 1; i < matches.size(); ++i)
      others += (i > 1 ? ", \"" : "\"") + label + "#" + std::to_string(i + 1) + "\" (id " +
                std::to_string(matches[i].record.commandId) + ")";
    std::fprintf(stderr, "pwexplorer: %zu items are labelled \"%s\"; running the first (id %u); the others: %s\n",
                 matches.size(), label.c_str(), matches.front().record.commandId, others.c_str());
  }
  uint32_t commandId = matches.front().record.commandId;
  if (onFolder) {
    result = pwhost::RunFolderItem(commandId, static_cast<uint32_t>(projectId), &error);
  } else {
    // Three parallel lists: the same index in each stands for the same document, so they are
    // filled together.
    std::vector<uint32_t> p, d, a;
    for (auto& doc : docs) {
      p.push_back(static_cast<uint32_t>(doc.projectId));
      d.push_back(static_cast<uint32_t>(doc.documentId));
      a.push_back(static_cast<uint32_t>(doc.attRecordId));
    }
    result = pwhost::RunDocumentItem(commandId, p, d, a, &error);
  }
  return true;
}

// ---- listings -------------------------------------------------------------------------------

bool ListFolder(const std::string& path, std::string& out, std::string& error) {
  int32_t projectId = 0;
  if (!ResolveFolder(path, projectId, error)) return false;
  std::ostringstream text;
  // Id 0 is the top, which has a call of its own for its folders. Documents are listed further
  // down for real folders only.
  LONG n = projectId ? aaApi_SelectChildProjects(projectId) : aaApi_SelectTopLevelProjects();
  std::vector<std::string> folders;
  for (LONG i = 0; i < n; ++i) folders.push_back(U(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, i)));
  for (auto& f : folders) text << f << "\\\n";
  if (projectId) {
    LONG docs = aaApi_SelectDocumentsByProjectId(projectId);
    for (LONG i = 0; i < docs; ++i) {
      text << U(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i)) << "\t"
           << U(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, i)) << "\t"
           << U(aaApi_GetDocumentStringProperty(DOC_PROP_DESC, i)) << "\n";
    }
  }
  // out is written at the end, so a failed call leaves it as it was.
  out = text.str();
  return true;
}

bool SearchText(const std::string& name, std::string& out, std::string& error) {
  pwhost::SavedSearch search;
  // Saved searches are looked up for the current user, so one that belongs to somebody else is
  // reported as missing.
  if (!pwhost::FindSavedSearch(pwc::CurrentUserId(), W(name), search)) {
    error = "user " + pwc::CurrentUserName() + " has no saved search \"" + name + "\"";
    return false;
  }
  std::ostringstream text;
  for (auto& doc : pwhost::EvaluateSavedSearch(search)) {
    std::string docName;
    // A document that cannot be selected still gets its line, with the folder and an empty name.
    if (aaApi_SelectDocument(doc.lProjectId, doc.lDocumentId) == 1)
      docName = U(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
    text << FolderPath(doc.lProjectId) << "\\" << docName << "\n";
  }
  out = text.str();
  return true;
}

// ---- the interactive session ----------------------------------------------------------------

// The module's logs folder ("logs" beside the module); empty when no module is registered.
std::filesystem::path LogsFolder() {
  std::string library, error;
  if (!FindModule(library, error)) return {};
  return std::filesystem::path(win::MapPath(library)).parent_path() / "logs";
}

namespace {

// The line the terminal reader was given, once it has one (or the end of input).
struct TerminalLine {
  std::string text;
  bool done = false;
  bool ended = false;
} g_terminalLine;

// Readline calls this from rl_callback_read_char once a line is complete, or with null at the end
// of input. The line was allocated by readline and belongs to this function, so it is copied and
// then freed. Empty lines stay out of the history.
void TakeTerminalLine(char* line) {
  g_terminalLine.done = true;
  g_terminalLine.ended = line == nullptr;
  if (line) {
    g_terminalLine.text = line;
    if (*line) add_history(line);
    std::free(line);
  }
  rl_callback_handler_remove();   // the terminal is as it was while the command runs
}

// Keeps a dropped line apart from the end of input: Loop prompts again after Interrupted and
// leaves after Ended.
enum class LineRead { Line, Interrupted, Ended };

// One command line at a terminal, with line editing and the session's history (arrow keys,
// Ctrl-R). Ctrl-C drops the line typed so far.
LineRead ReadTerminalLine(const std::string& prompt, std::FILE* in, std::FILE* out, std::string& line) {
  // The initialiser of a static runs once, so readline is set up at the first prompt and not again
  // for each line.
  static const bool prepared = [&] {
    rl_catch_signals = 0;   // Ctrl-C is the host's (InstallTerminalInterrupt)
    rl_catch_sigwinch = 0;
    rl_readline_name = "pwexplorer";
    // Keeps readline from writing the escape sequences that switch bracketed paste on and off.
    rl_variable_bind("enable-bracketed-paste", "off");
    return true;
  }();
  (void)prepared;
  rl_instream = in;
  rl_outstream = out;
  // Cleared before the handler is installed; a done flag left from the previous line would end the
  // loop below at once.
  g_terminalLine = TerminalLine{};
  // The host takes Ctrl-C just while the prompt waits. The offer is withdrawn after the loop,
  // which is why the interrupted case leaves by break and not by return.
  mfc::OfferInterrupt(mfc::InterruptTaker::Host, true);
  rl_callback_handler_install(prompt.c_str(), TakeTerminalLine);
  LineRead result = LineRead::Line;
  while (!g_terminalLine.done) {
    if (!mfc::WaitForTerminalInput()) {
      // A Ctrl-C leaves readline in the middle of a line: the state of the typed line is freed,
      // the callback state is reset, and removing the handler restores the terminal settings.
      rl_free_line_state();
      rl_callback_sigcleanup();
      rl_callback_handler_remove();
      std::fputs("^C\n", out);
      result = LineRead::Interrupted;
      break;
    }
    // Handles one character at a time. The call that completes the line runs TakeTerminalLine, and
    // that sets done.
    rl_callback_read_char();
  }
  mfc::OfferInterrupt(mfc::InterruptTaker::Host, false);
  if (result == LineRead::Interrupted) return result;
  if (g_terminalLine.ended) {
    // The cursor still stands behind the prompt when input ends, so the line is closed first.
    std::fputs("\n", out);
    return LineRead::Ended;
  }
  line = g_terminalLine.text;
  return LineRead::Line;
}

// The words after the command, joined by one blank: what several words not in quotes name.
std::string JoinedArguments(const std::vector<std::string>& words) {
  std::string joined;
  // Starts behind the command word: run, Check, Out gives "Check Out". Several blanks between
  // words have become one by then.
  for (size_t i = 1; i < words.size(); ++i) joined += (i > 1 ? " " : "") + words[i];
  return joined;
}

// The interactive session: the current folder, the selection and the last command's result, and
// a step for each command.
class Session {
 public:
  // Line editing needs an input that is both a terminal and the process's standard input. Anything
  // else, such as a script piped in, is read by plain fgets.
  Session(std::FILE* in, std::FILE* out)
      : in_(in), out_(out), terminal_(isatty(fileno(in)) && fileno(in) == STDIN_FILENO) {}

  // Reads and runs command lines until quit or the end of input; the last command's result.
  int Loop() {
    for (;;) {
      std::string line;
      const LineRead read = NextLine(line);
      if (read == LineRead::Interrupted) continue;   // Ctrl-C at the prompt: a new prompt
      if (read == LineRead::Ended) break;
      mfc::TakeInterrupt();   // a Ctrl-C left over from an earlier command cancels nothing here
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      auto words = win::SplitCommandLine(line);  // blanks separate, double quotes group
      if (words.empty()) continue;
      // Comes before Command, so a line that gets the hint changes neither the folder nor the
      // selection.
      if (QuotedFormHinted(words)) continue;
      if (words[0] == "quit" || words[0] == "exit") break;
      Command(words);
    }
    // The result of the last item that was run, or 0 when none was. Other commands do not change
    // it.
    return last_;
  }

 private:
  // The next command line, at a terminal with line editing, else as read.
  LineRead NextLine(std::string& line) {
    const std::string prompt = "pw:\\" + cwd_ + "> ";
    if (terminal_) return ReadTerminalLine(prompt, in_, out_, line);
    // Readline prints the prompt itself. Here it is written by hand and flushed, because it does
    // not end in a newline.
    std::fputs(prompt.c_str(), out_);
    std::fflush(out_);
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, in_)) return LineRead::Ended;
    line = buffer;
    return LineRead::Line;
  }

  // A name as typed: from the top when it starts with a separator, else in the current folder.
  std::string Join(const std::string& rel) const {
    // Names from the top are passed on with their separator, which the Resolve functions trim.
    if (!rel.empty() && (rel[0] == '\\' || rel[0] == '/')) return rel;
    return cwd_.empty() ? rel : cwd_ + "\\" + rel;
  }

  // Several words not in quotes where one name is taken (cd, search; select when a word names
  // nothing by itself) that together name what there is: the quoted form to type, nothing done.
  bool QuotedFormHinted(const std::vector<std::string>& words) {
    const std::string& cmd = words[0];
    const std::string joined = JoinedArguments(words);
    auto quotedHint = [&](bool named) {
      // Fewer than three words means the command got at most one name, so there is nothing to
      // quote.
      if (words.size() < 3 || !named) return false;
      std::fprintf(out_, "error: a name with blanks goes in quotes; did you mean: %s \"%s\"\n", cmd.c_str(),
                   joined.c_str());
      return true;
    };
    // True when some word finds no document by itself. Words with * or ? are left out of the test,
    // since they are patterns and not names.
    auto anyUnnamed = [&] {
      for (size_t i = 1; i < words.size(); ++i) {
        DocRef doc;
        std::string ignored;
        if (words[i].find_first_of("*?") == std::string::npos && !ResolveDocument(Join(words[i]), doc, ignored))
          return true;
      }
      return false;
    };
    int32_t unused = 0;
    pwhost::SavedSearch search;
    DocRef named;
    std::string unusedError;
    // The lookups just answer whether the joined words name something; what they find is thrown
    // away. "select Site Plan.txt" gets the hint when "Site Plan.txt" exists and one of the two
    // words alone does not. When each word names a document, the line runs as it stands.
    return (cmd == "cd" && quotedHint(ResolveFolder(TrimSlashes(Join(joined)), unused, unusedError))) ||
           (cmd == "search" && quotedHint(pwhost::FindSavedSearch(pwc::CurrentUserId(), W(joined), search))) ||
           (cmd == "select" && words.size() > 2 && anyUnnamed() &&
            quotedHint(ResolveDocument(Join(joined), named, unusedError)));
  }

  void Command(const std::vector<std::string>& words) {
    const std::string& cmd = words[0];
    // The order of the two "run" branches matters: three or more words go to RunUnquoted, exactly
    // two run the item. "run" and "search" without a name end up as unknown commands.
    if (cmd == "help") Help();
    else if (cmd == "ls") List(words);
    else if (cmd == "cd") ChangeFolder(words);
    else if (cmd == "select") Select(words);
    else if (cmd == "menus") std::fputs(MenusText().c_str(), out_);
    else if (cmd == "run" && words.size() > 2) RunUnquoted(words);
    else if (cmd == "run" && words.size() > 1) Run(words[1]);
    else if (cmd == "free" || cmd == "checkin") Release(words);
    else if (cmd == "search" && words.size() > 1) Search(words[1]);
    else std::fprintf(out_, "unknown command \"%s\" (help lists them)\n", cmd.c_str());
  }

  void Help() {
    std::fprintf(out_,
                 "ls [FOLDER]         list a folder (default: the current one)\n"
                 "cd FOLDER           change folder (.. goes up, \\ to the top)\n"
                 "select NAME...      select documents of the current folder (none: clear);\n"
                 "                    * and ? match any text and any one character (select *)\n"
                 "menus               show the popups\n"
                 "run LABEL           run a folder item on the current folder, or a document\n"
                 "                    item on the selection; a label with blanks in quotes;\n"
                 "                    of items with the same label, LABEL#2 runs the second\n"
                 "                    (in the order menus lists them); a number runs the item\n"
                 "                    of that command id\n"
                 "search NAME         list what a saved search finds\n"
                 "free [NAME...]      end your check-out of the documents (default: the\n"
                 "                    selection); the working file stays, its changes are\n"
                 "                    not taken in; --any-holder: another user's check-out too\n"
                 "checkin [NAME...]   check the documents in from your working files\n"
                 "                    (--any-holder as for free)\n"
                 "quit                end the session\n");
  }

  void List(const std::vector<std::string>& words) {
    std::string text, error;
    // Without an argument cwd_ is passed as it is; at the top it is empty, and ListFolder takes
    // that as the top.
    if (ListFolder(words.size() > 1 ? Join(words[1]) : cwd_, text, error)) std::fputs(text.c_str(), out_);
    else std::fprintf(out_, "error: %s\n", error.c_str());
  }

  void ChangeFolder(const std::vector<std::string>& words) {
    // "cd" alone goes to the top: the separator is trimmed to an empty path, which resolves to id
    // 0.
    std::string target = words.size() > 1 ? words[1] : "\\";
    std::string next;
    if (target == "..") {
      // Cuts the last level: "A\B" becomes "A". With one level or none no separator is found, and
      // the result is the top.
      size_t cut = cwd_.find_last_of('\\');
      next = cut == std::string::npos ? "" : cwd_.substr(0, cut);
    } else {
      next = TrimSlashes(Join(target));
    }
    int32_t id = 0;
    std::string error;
    // A folder that does not resolve leaves both the current folder and the selection as they
    // were.
    if (ResolveFolder(next, id, error)) {
      // The path is read back from the datasource instead of keeping what was typed, so cwd_ has
      // one form with "\" between the levels. The ".." case above depends on that.
      cwd_ = id ? FolderPath(id) : "";
      selection_.clear();
    } else {
      std::fprintf(out_, "error: %s\n", error.c_str());
    }
  }

  void Select(const std::vector<std::string>& words) {
    // A new selection replaces the old one even if none of the names is found; "select" without
    // names clears it.
    selection_.clear();
    std::string error;
    for (size_t i = 1; i < words.size(); ++i) {
      DocRef doc;
      if (words[i].find_first_of("*?") != std::string::npos) {
        std::vector<DocRef> found;
        // The whole word is matched against names in the current folder, so a pattern cannot name
        // another folder. Each name or pattern that fails prints its own error, and the rest are
        // still selected.
        if (MatchDocuments(cwd_, words[i], found, error)) selection_.insert(selection_.end(), found.begin(), found.end());
        else std::fprintf(out_, "error: %s\n", error.c_str());
      } else if (ResolveDocument(Join(words[i]), doc, error)) {
        selection_.push_back(doc);
      } else {
        std::fprintf(out_, "error: %s\n", error.c_str());
      }
    }
    std::fprintf(out_, "%zu document(s) selected\n", selection_.size());
  }

  // A label with blanks typed without quotes: the words make an item's label.
  void RunUnquoted(const std::vector<std::string>& words) {
    const std::string joined = JoinedArguments(words);
    // Nothing is run here. Both kinds of items are looked at, because at this point it is not
    // settled whether the label is meant for a folder or a document.
    if (HasItem(joined, true) || HasItem(joined, false))
      std::fprintf(out_, "error: a label with blanks goes in quotes; did you mean: run \"%s\"\n", joined.c_str());
    else
      std::fprintf(out_, "error: run takes one label (in quotes when it has blanks); no item is labelled \"%s\" (see: menus)\n",
                   joined.c_str());
  }

  // A folder item on the current folder when nothing is selected, else a document item on the
  // selection; then how the command's log says it ended.
  void Run(const std::string& label) {
    int32_t folder = 0;
    std::string error;
    ResolveFolder(cwd_, folder, error);
    int result = 0;
    // Taken before the item runs, since CommandLog is given these sizes afterwards together with
    // the same folder.
    const auto logsBefore = LogSizesIn(LogsFolder());
    // Drops the box of an earlier command, so the box read below was shown by this one.
    mfc::ForgetLastBox();
    // A folder item is tried when nothing is selected and the current folder is not the top. The
    // conditions are tested in order, so RunItem is not reached otherwise.
    bool ran = selection_.empty() && folder > 0 && RunItem(label, true, folder, {}, result, error);
    // Keeps a document item from being run on an empty list, and tells the user what to do
    // instead.
    if (!ran && selection_.empty() && HasItem(label, false)) {
      std::fprintf(out_, "error: \"%s\" is a document item and no documents are selected (select NAME... first)\n",
                   label.c_str());
      return;
    }
    if (!ran) {
      // Drops the message of the folder attempt, so that what gets printed is about the document
      // item.
      error.clear();
      ran = RunItem(label, false, 0, selection_, result, error);
    }
    if (ran) {
      // Becomes the session's result if no later item runs.
      last_ = result;
      TranscribeTreeSelection();
      // How the command ended, in its own words only: its last box again (it may be gone from the
      // screen above the command's output), and where its log is.
      mfc::ShownBox box;
      const bool boxed = mfc::LastBox(box);
      std::fputs(CommandEnding(boxed ? &box : nullptr, CommandLog(LogsFolder(), logsBefore), result).c_str(), out_);
    } else {
      std::fprintf(out_, "error: %s\n", error.c_str());
    }
  }

  // "free" and "checkin" on the named documents, else on the selection.
  void Release(const std::vector<std::string>& words) {
    const std::string& cmd = words[0];
    bool anyHolder = false;
    std::vector<DocRef> targets;
    // Remembers that names were typed, even if none was found. Otherwise a mistyped name would
    // leave targets empty and the command would act on the selection instead.
    bool named = false;
    std::string error;
    for (size_t i = 1; i < words.size(); ++i) {
      // May stand anywhere among the names and holds for all of them, as the documents are
      // released after every word has been read.
      if (words[i] == "--any-holder") {
        anyHolder = true;
        continue;
      }
      named = true;
      DocRef doc;
      if (ResolveDocument(Join(words[i]), doc, error)) targets.push_back(doc);
      else std::fprintf(out_, "error: %s\n", error.c_str());
    }
    if (!named) targets = selection_;
    if (targets.empty() && !named)
      std::fprintf(out_, "error: %s which documents? Name them or select them first\n", cmd.c_str());
    // Each document is handled and reported by itself, so one that fails does not stop the others.
    for (const DocRef& doc : targets) {
      std::string said;
      bool done = pwrelease::Release(doc.projectId, doc.documentId,
                                     cmd == "free" ? pwrelease::Action::Free : pwrelease::Action::CheckIn,
                                     anyHolder, said);
      std::fprintf(out_, "%s%s\n", done ? "" : "error: ", said.c_str());
    }
  }

  void Search(const std::string& name) {
    std::string text, error;
    if (SearchText(name, text, error)) std::fputs(text.c_str(), out_);
    else std::fprintf(out_, "error: %s\n", error.c_str());
  }

  std::FILE* const in_;
  std::FILE* const out_;
  const bool terminal_;
  // The current folder's path without separators at its ends; empty at the top.
  std::string cwd_;
  // Filled by "select" and emptied by a successful "cd". While it is empty, Run tries a folder
  // item first.
  std::vector<DocRef> selection_;
  int last_ = 0;
};

}  // namespace

int Shell(std::FILE* in, std::FILE* out) { return Session(in, out).Loop(); }

}  // namespace explorer
