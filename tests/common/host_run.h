// End-to-end runs of the host in a test prefix: a datasource "ds" seeded with pwadmin, pwexplorer
// run on it answering from a UI script and writing a transcript, and what a run left behind (its
// output, the transcript, the add-in's logs, the documents as pwadmin shows them). The including
// target defines PWEXPLORER and PWADMIN, the paths of the built programs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "common/temp_prefix.h"

#if !defined(PWEXPLORER) || !defined(PWADMIN)
#error "common/host_run.h needs PWEXPLORER and PWADMIN (the built programs) defined by the test target"
#endif

namespace corvane_test {

class HostRunTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    base = root;
  }
  void TearDown() override {
    for (const char* name : {"TEMP", "USERNAME"}) unsetenv(name);
    TempPrefixTest::TearDown();
  }

  std::string Datasource() const { return root + "/ds"; }

  // pwadmin on the test datasource; code gets its exit code.
  std::string Admin(const std::string& args, int& code) const {
    return Shell(std::string(PWADMIN) + " --datasource " + Quote(Datasource()) + " " + args, code);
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

  // The command line of pwexplorer on the test datasource running `command` ("run 'ITEM' --docs
  // ...", "external VERB ..."), answering from `script` (written to <name>.script) and writing a
  // fresh <name>.transcript; `options` are more of pwexplorer's options, `env` assignments put in
  // front (a fault sweep's).
  std::string HostLine(const std::string& command, const std::string& script, const std::string& options = "",
                       const std::string& env = "", const std::string& name = "ui") {
    WriteText(base / (name + ".script"), script);
    std::filesystem::remove(base / (name + ".transcript"));
    return env + PWEXPLORER + " --datasource " + Quote(Datasource()) + (options.empty() ? "" : " " + options) +
           " --ui script:" + Quote((base / (name + ".script")).string()) + " --transcript " +
           Quote((base / (name + ".transcript")).string()) + " " + command;
  }
  // Runs that line; returns pwexplorer's exit code, output holds what it printed.
  int RunHost(const std::string& command, const std::string& script, const std::string& options = "",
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
};

}  // namespace corvane_test
