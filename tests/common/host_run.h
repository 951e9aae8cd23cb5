// End-to-end runs of the host in a test prefix: a datasource "ds" seeded with pwadmin, pwexplorer
// run on it answering from a UI script and writing a transcript, and what a run left behind (its
// output, the transcript, the add-in's logs, the documents as pwadmin shows them). The including
// target defines PWEXPLORER and PWADMIN, the paths of the built programs, and CORVANE_DLL (the
// built add-in) where a test lays the prefix out with scripts/install.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "common/temp_prefix.h"

#if !defined(PWEXPLORER) || !defined(PWADMIN)
#error "common/host_run.h needs PWEXPLORER and PWADMIN (the built programs) defined by the test target"
#endif

namespace corvane_test {

// The command lines of the built programs: pwexplorer or pwadmin with `args`, `env` assignments
// put in front; ...On names the datasource (its folder) first.
// The box that tells, before a command's own work, what the take-back of runs that ended did: a
// script step for runs that may meet it (after a killed run) and may not.
inline constexpr const char* kMaybeTakeBackBox = "box? | caption=Corvane - work of an ended run | press=OK\n";

inline std::string ExplorerCommand(const std::string& args, const std::string& env = "") {
  return env + PWEXPLORER + (args.empty() ? "" : " " + args);
}
inline std::string ExplorerOn(const std::string& datasource, const std::string& args, const std::string& env = "") {
  return ExplorerCommand("--datasource " + Quote(datasource) + " " + args, env);
}
inline std::string AdminCommand(const std::string& args) { return std::string(PWADMIN) + " " + args; }
inline std::string AdminOn(const std::string& datasource, const std::string& args) {
  return AdminCommand("--datasource " + Quote(datasource) + " " + args);
}

inline bool HaveGhostscript() {
  int code = 0;
  Shell("command -v gs", code);
  return code == 0;
}

// A one-page PDF with the text, made by Ghostscript.
inline void MakePdf(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path ps = path.string() + ".ps";
  WriteText(ps, "%!PS\n/Helvetica findfont 20 scalefont setfont 72 720 moveto (" + text + ") show showpage\n");
  int code = 0;
  const std::string out = Shell("TEMP=/tmp gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                                    Quote(path.string()) + " " + Quote(ps.string()), code);
  std::filesystem::remove(ps);
  ASSERT_EQ(code, 0) << out;
}

// Pages of a PDF as Ghostscript counts them; -1 when it cannot read the file.
inline int PdfPages(const std::filesystem::path& path) {
  int code = 0;
  const std::string out = Shell("TEMP=/tmp gs -q -dNODISPLAY -dNOSAFER -c \"(" + path.string() +
                                    ") (r) file runpdfbegin pdfpagecount = quit\"", code);
  if (code != 0) return -1;
  try {
    return std::stoi(out);
  } catch (...) {
    return -1;
  }
}

class HostRunTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    base = root;
    datasource = "ds";
  }
  void TearDown() override {
    for (const char* name : {"TEMP", "USERNAME"}) unsetenv(name);
    TempPrefixTest::TearDown();
  }

  // The datasource pwadmin and pwexplorer work on: <prefix>/ds, or the folder a test names in
  // `datasource` for a second one.
  std::string Datasource() const { return root + "/" + datasource; }

#ifdef CORVANE_DLL
  // Lays the prefix out as scripts/install does: the install runs once per test program into a
  // folder of its own, and each test starts from a copy of it. `home` is then the installed
  // add-in's home; the test fails with the install's output when that fails.
  void InstallCopy() {
    static std::string installOutput;
    static const std::unique_ptr<TempFolder> installed = []() -> std::unique_ptr<TempFolder> {
      auto folder = std::make_unique<TempFolder>("corvane_install");
      const std::string build = std::filesystem::path(CORVANE_DLL).parent_path().parent_path().string();
      int code = 0;
      installOutput = Shell("CORVANE_PREFIX=" + Quote(folder->root()) + " CORVANE_REGISTRY=" +
                                Quote(folder->root() + "/system.reg") + " BUILD_DIR=" + Quote(build) + " bash " +
                                Quote(CORVANE_SOURCE_DIR "/scripts/install"), code);
      if (code != 0) return nullptr;
      return folder;
    }();
    ASSERT_TRUE(installed) << installOutput;
    int code = 0;
    const std::string out = Shell("cp -a " + Quote(installed->root() + "/.") + " " + Quote(root), code);
    ASSERT_EQ(code, 0) << out;
    home = base / "drive_c" / "Program Files" / "Corvane";
  }
#endif

  // pwadmin on the test datasource; code gets its exit code.
  std::string Admin(const std::string& args, int& code) const {
    return Shell(AdminOn(Datasource(), args), code);
  }
  // Seeds the datasource from a seed file; the test fails with pwadmin's output when that fails.
  void SeedFile(const std::string& file) {
    int code = 0;
    const std::string out = Admin("seed " + Quote(file), code);
    ASSERT_EQ(code, 0) << out;
  }
  // Writes the seed text to `file` below the prefix (the sources it names relatively lie beside
  // it) and seeds from it.
  void SeedText(const std::string& text, const std::string& file = "seed/test.seed") {
    WriteText(base / file, text);
    SeedFile((base / file).string());
  }

  // "pwadmin show" of a document (FOLDER\NAME), its attribute record, a folder's documents.
  std::string Show(const std::string& doc) const {
    int code = 0;
    return Admin("show " + Quote(doc), code);
  }
  std::map<std::string, std::string> Attributes(const std::string& doc) const { return ShownAttributes(Show(doc)); }
  // The record of a document that must be there: the test fails when pwadmin cannot show it.
  std::map<std::string, std::string> ExistingAttributes(const std::string& doc) const {
    int code = 0;
    const std::string out = Admin("show " + Quote(doc), code);
    EXPECT_EQ(code, 0) << out;
    return ShownAttributes(out);
  }
  std::set<std::string> Documents(const std::string& folder) const {
    int code = 0;
    return ListedDocuments(Admin("ls " + Quote(folder), code));
  }

  // The targets of a menu item: documents (FOLDER\NAME each) or a folder.
  static std::string OnDocs(const std::vector<std::string>& docs) {
    std::string target = "--docs";
    for (const std::string& d : docs) target += " " + Quote(d);
    return target;
  }
  static std::string OnFolder(const std::string& folder) { return "--folder " + Quote(folder); }

  // pwexplorer on the test datasource with `args` (its options and command), `env` assignments put
  // in front.
  std::string ExplorerLine(const std::string& args, const std::string& env = "") const {
    return ExplorerOn(Datasource(), args, env);
  }
  // The command line of pwexplorer on the test datasource running `command` ("run 'ITEM' --docs
  // ...", "external VERB ..."), answering from `script` (written to <name>.script; none: every box
  // takes its default answer) and writing a fresh <name>.transcript; `options` are more of
  // pwexplorer's options, `env` assignments put in front (a fault sweep's).
  std::string HostLine(const std::string& command, const std::optional<std::string>& script,
                       const std::string& options = "", const std::string& env = "", const std::string& name = "ui") {
    std::string args = options.empty() ? "" : options + " ";
    if (script) {
      WriteText(base / (name + ".script"), *script);
      args += "--ui script:" + Quote((base / (name + ".script")).string()) + " ";
    }
    std::filesystem::remove(base / (name + ".transcript"));
    return ExplorerLine(args + "--transcript " + Quote((base / (name + ".transcript")).string()) + " " + command, env);
  }
  // Runs that line; returns pwexplorer's exit code, output holds what it printed.
  int RunHost(const std::string& command, const std::optional<std::string>& script, const std::string& options = "",
              const std::string& env = "") {
    int code = 0;
    output = Shell(HostLine(command, script, options, env), code);
    return code;
  }

  std::string Transcript(const std::string& name = "ui") const { return ReadText(base / (name + ".transcript")); }
  // Everything the add-in logged in its home's logs folder.
  std::string Logs() const {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(home / "logs", ec)) all += ReadText(e.path());
    return all;
  }
  // A file on drive C: by its Windows path below "C:\".
  std::filesystem::path C(std::string rel) const {
    for (char& c : rel)
      if (c == '\\') c = '/';
    return base / "drive_c" / rel;
  }

  std::filesystem::path base;   // the prefix
  std::filesystem::path home;   // the add-in's home folder (C:\Corvane, or where the install put it)
  std::string output;           // what the last run printed
  std::string datasource;       // the datasource's folder below the prefix
};

}  // namespace corvane_test

// Skips the test with one line when Ghostscript is not installed (it makes and reads the real PDFs).
#define CORVANE_NEED_GHOSTSCRIPT()                \
  if (!::corvane_test::HaveGhostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed: no real PDFs"
