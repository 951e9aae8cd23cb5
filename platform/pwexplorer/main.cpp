// pwexplorer: the host program that loads corvane.dll and runs its commands.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editfields.h"
#include "explorer.h"
#include "hostwindows.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi_host.h"
#include "session.h"
#include "pwclient/datasource.h"
#include "revup.h"

namespace {

const char kUsage[] =
    "usage: pwexplorer [options] COMMAND [arguments]\n"
    "\n"
    "Commands:\n"
    "  menus                          print both popups (labels, command ids, order)\n"
    "  run LABEL --folder PATH        run a folder item on a folder\n"
    "  run LABEL --docs PATH...       run a document item on documents (FOLDER\\NAME each)\n"
    "  external NAME [--folder PATH] [--docs PATH]\n"
    "                                 call the module's ExternalCommand\n"
    "  search NAME                    list what the user's saved search finds\n"
    "  ls [PATH]                      list a folder (default: the top level)\n"
    "  shell                          interactive session (ls, cd, select, menus, run, search,\n"
    "                                 free, checkin; help there lists them)\n"
    "\n"
    "Options:\n"
    "  --datasource FOLDER            datasource folder (default $CORVANE_DATASOURCE, else\n"
    "                                 $CORVANE_PREFIX/datasource, made from the demo seed)\n"
    "  --user NAME                    act as this datasource user (default $USER)\n"
    "  --ui script:FILE               answer boxes and dialogs from a UI script\n"
    "  --transcript FILE              write every box, dialog and progress text to FILE\n"
    "  --fault SPEC                   the datasource faults of $CORVANE_DS_FAULT, for this run (tests)\n"
    "  --help                         this text\n"
    "\n"
    "The module is found through the registry value \"library\" of\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane\n"
    "(then 08.09, 08.05). The exit code is the command's result.\n";

constexpr int kUsageError = 2;

int Fail(const std::string& message, int code = kUsageError) {
  std::fprintf(stderr, "pwexplorer: %s\n", message.c_str());
  return code;
}

// Opens the transcript $CORVANE_UI_TRANSCRIPT names for appending (creating it), so that a file
// that cannot be written is an error before the run instead of a run without a record.
bool OpenTranscript(std::string& error) {
  const char* path = std::getenv("CORVANE_UI_TRANSCRIPT");
  if (!path || !*path) return true;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::string("cannot write the transcript ") + path + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

// What the command line asks for.
struct Options {
  std::string datasource, user, ui, transcript, folder, command;
  std::vector<std::string> docs, positional;
  bool haveFolder = false, haveDocs = false;
};

// Reads the command line into options; the exit code when the program ends here (--help, a
// usage error).
std::optional<int> ParseArguments(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--datasource") {
      if (!value(o.datasource)) return Fail("--datasource needs a folder");
    } else if (arg == "--user") {
      if (!value(o.user)) return Fail("--user needs a name");
    } else if (arg == "--ui") {
      if (!value(o.ui) || o.ui.rfind("script:", 0) != 0 || o.ui.size() == 7)
        return Fail("--ui takes script:FILE");
    } else if (arg == "--transcript") {
      if (!value(o.transcript)) return Fail("--transcript needs a file");
    } else if (arg == "--fault") {
      // The datasource reads it when it opens, and says what is wrong with it.
      std::string spec;
      if (!value(spec)) return Fail("--fault needs a fault (see $CORVANE_DS_FAULT)");
      setenv("CORVANE_DS_FAULT", spec.c_str(), 1);
    } else if (arg == "--folder") {
      if (!value(o.folder)) return Fail("--folder needs a folder path");
      o.haveFolder = true;
    } else if (arg == "--docs") {
      o.haveDocs = true;
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) o.docs.push_back(argv[++i]);
      if (o.docs.empty()) return Fail("--docs needs at least one document path");
    } else if (arg.rfind("--", 0) == 0) {
      return Fail("unknown option " + arg + "\n" + kUsage);
    } else if (o.command.empty()) {
      o.command = arg;
    } else {
      o.positional.push_back(arg);
    }
  }
  if (o.command.empty()) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  if (o.haveFolder && o.haveDocs) return Fail("give --folder or --docs, not both");
  return std::nullopt;
}

// The session of the run: the UI script and transcript, the module found, the datasource and its
// user; the exit code when the program ends here.
std::optional<int> StartSession(const Options& o) {
  if (!o.ui.empty()) setenv("CORVANE_UI_SCRIPT", o.ui.substr(7).c_str(), 1);
  if (!o.transcript.empty()) setenv("CORVANE_UI_TRANSCRIPT", o.transcript.c_str(), 1);
  // A person at a terminal: Ctrl-C cancels the box, dialog or command at hand, never the process.
  if (mfc::CurrentUiMode() == mfc::UiMode::Terminal) mfc::InstallTerminalInterrupt();
  const std::string& command = o.command;
  if (command != "ls" && command != "search" && command != "menus" && command != "run" && command != "external" &&
      command != "shell")
    return Fail("unknown command \"" + command + "\"\n" + kUsage);

  // A missing add-in is reported before anything is created (the default datasource, the
  // transcript).
  std::string error, library;
  const bool needsModule = command == "menus" || command == "run" || command == "external" || command == "shell";
  if (needsModule && !explorer::FindModule(library, error)) return Fail(error);
  // The transcript is opened before anything runs, so a run never goes unrecorded.
  if (!OpenTranscript(error)) return Fail(error);
  explorer::SetSessionVariables();
  explorer::WireEditFields();

  if (!pwc::OpenOrCreateDefault(o.datasource, &error)) return Fail("datasource: " + error);
  if (!o.user.empty() && !pwc::SetCurrentUser(o.user, false, &error)) return Fail("user: " + error);
  explorer::RegisterTreeWindow();
  return std::nullopt;
}

// "ls" and "search", which need no module.
int RunListing(const Options& o) {
  std::string text, error;
  if (o.command == "ls") {
    if (!explorer::ListFolder(o.positional.empty() ? "" : o.positional[0], text, error)) return Fail(error, 1);
  } else {
    if (o.positional.size() != 1) return Fail("search takes one saved-search name");
    if (!explorer::SearchText(o.positional[0], text, error)) return Fail(error, 1);
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

// The folder (--folder) and the documents (--docs) a command runs on; the exit code when one
// is not there.
std::optional<int> ResolveSelection(const Options& o, int32_t& projectId, std::vector<explorer::DocRef>& selection) {
  std::string error;
  if (o.haveFolder && !explorer::ResolveFolder(o.folder, projectId, error)) return Fail(error, 1);
  // The selection's look-ups read in one read transaction.
  struct Reads {
    const bool held = aaClient_BeginReads() != 0;
    ~Reads() {
      if (held) aaClient_EndReads();
    }
  } reads;
  for (auto& path : o.docs) {
    explorer::DocRef doc;
    if (!explorer::ResolveDocument(path, doc, error)) return Fail(error, 1);
    selection.push_back(doc);
  }
  return std::nullopt;
}

// "external": the module's ExternalCommand on the folder, or on the first document.
int RunExternal(const Options& o, int32_t projectId, const std::vector<explorer::DocRef>& selection) {
  if (o.positional.size() != 1) return Fail("external takes one command name");
  uint32_t p = static_cast<uint32_t>(projectId), d = 0;
  if (!selection.empty()) {
    p = static_cast<uint32_t>(selection[0].projectId);
    d = static_cast<uint32_t>(selection[0].documentId);
  }
  std::string error;
  int result = explorer::CallExternalCommand(o.positional[0], p, d, error);
  if (!error.empty()) return Fail(error);
  return result;
}

// One transcript line per document command the run executed: its id, the (project/document)
// pairs, the result.
void TranscribeExecutedCommands() {
  for (const pwhost::ExecutedCommand& executed : pwhost::ExecutedCommands()) {
    std::string pairs;
    for (const AADOC_ITEM& d : executed.documents)
      pairs += (pairs.empty() ? "" : " ") + std::to_string(d.lProjectId) + "/" + std::to_string(d.lDocumentId);
    mfc::WriteTranscript("doccommand", {{"id", std::to_string(executed.commandId)},
                                        {"pairs", pairs},
                                        {"result", std::to_string(executed.result)}});
  }
}

// "run": the popup item of the label on the folder or the documents; the exit code is its result.
int RunLabel(const Options& o, int32_t projectId, const std::vector<explorer::DocRef>& selection) {
  if (o.positional.size() != 1) return Fail("run takes one item label (quote it)");
  if (!o.haveFolder && !o.haveDocs) return Fail("run needs --folder PATH or --docs PATH...");
  int result = 0;
  std::string error;
  if (!explorer::RunItem(o.positional[0], o.haveFolder, projectId, selection, result, error)) return Fail(error);
  explorer::TranscribeTreeSelection();
  TranscribeExecutedCommands();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> code = ParseArguments(argc, argv, options)) return *code;
  if (std::optional<int> code = StartSession(options)) return *code;
  const std::string& command = options.command;
  if (command == "ls" || command == "search") return RunListing(options);

  // The other module of the datasource whose rev-up commands the add-in may run.
  explorer::RegisterRevUpCommands();
  std::string error;
  if (!explorer::LoadModule(error)) return Fail(error);
  if (command == "menus") {
    std::fputs(explorer::MenusText().c_str(), stdout);
    return 0;
  }
  if (command == "shell") return explorer::Shell(stdin, stdout);

  int32_t projectId = 0;
  std::vector<explorer::DocRef> selection;
  if (std::optional<int> code = ResolveSelection(options, projectId, selection)) return *code;
  if (command == "external") return RunExternal(options, projectId, selection);
  return RunLabel(options, projectId, selection);
}
