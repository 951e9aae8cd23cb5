// A temporary prefix with the add-in's home folder "C:\Corvane\" (corvane.dll and its sys files),
// TEMP "C:\Temp", a datasource seeded by pwadmin, and runs of pwexplorer with a UI script.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "common/temp_prefix.h"

namespace attchecks {

using corvane_test::ReadText;
using corvane_test::WriteText;

using Atts = std::map<std::string, std::string>;

// The environment of the test folders: every column the commands read or write.
constexpr const char* kSeedHead =
    "user | designer | Demo designer\n"
    "application | 1 | MicroStation\n"
    "application | 9 | Acrobat PDF\n"
    "state | 1 | 1.Create\n"
    "state | 2 | 2.Distribute\n"
    "workflow | 1 | Drawing Lifecycle | 1, 2\n"
    "environment | 1 | Drawings | 1 | dms_drawings\n"
    "columns | Drawings | text | DOCUMENT_NATURE, TITLE1, TITLE2, PLANT_AREA_CODE, LOCATION_PREFIX, SEQNO\n"
    "columns | Drawings | text | DISCIPLINE_CODE, DISCIPLINE, REVISION_NO, DRAWING_NO, REVISION_STATUS\n"
    "columns | Drawings | text | ENTERPRISE_STATUS, DESCRIPTION\n"
    "attrdef | Drawings | TITLE1 | label=Title 1 | source=$EDIT#TITLE1$\n"
    "attrdef | Drawings | DESCRIPTION | label=Description\n"
    "attrdef | Drawings | DRAWING_NO | label=Drawing number | changeable=2\n"
    "folder | Projects | env=Drawings | workflow=Drawing Lifecycle\n"
    "folder | Published | env=Drawings | workflow=Drawing Lifecycle\n";

class E2eTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    base = root;
    home = base / "drive_c" / "Corvane";
    std::filesystem::create_directories(home / "logs");
    std::filesystem::create_directories(base / "drive_c" / "Temp");
    std::filesystem::copy_file(CORVANE_DLL, home / "corvane.dll");
    WriteText(home / "sys" / "Commands.txt", "docKRLCheckAtts projKRLListDGNinfo docKRLBulkModify\n");
    WriteText(base / "system.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"
              "\"library\"=\"C:\\\\Corvane\\\\corvane.dll\"\r\n");
    setenv("TEMP", "C:\\Temp", 1);
    setenv("USERNAME", "tester", 1);
    unsetenv("CORVANE_OPEN");
  }

  static std::string Shell(const std::string& cmd, int& code) { return corvane_test::Shell(cmd, code); }

  void Seed(const std::string& body) {
    WriteText(base / "seed" / "test.seed", std::string(kSeedHead) + body);
    int code = 0;
    std::string out = Shell(std::string(PWADMIN) + " --datasource " + (base / "ds").string() + " seed " +
                                (base / "seed" / "test.seed").string(), code);
    ASSERT_EQ(code, 0) << out;
  }

  // Runs a menu item on documents ("FOLDER\NAME") or, with folder set, on a folder; returns
  // pwexplorer's exit code.
  int Run(const std::string& item, const std::vector<std::string>& docs, const std::string& script,
          const std::string& folder = "") {
    WriteText(base / "ui.script", script);
    std::filesystem::remove(base / "transcript.txt");
    std::string cmd = std::string(PWEXPLORER) + " --datasource " + (base / "ds").string() + " --ui script:" +
                      (base / "ui.script").string() + " --transcript " + (base / "transcript.txt").string() +
                      " run '" + item + "'";
    if (!folder.empty()) cmd += " --folder '" + folder + "'";
    else cmd += " --docs";
    for (const auto& d : docs) cmd += " '" + d + "'";
    int code = 0;
    output = Shell(cmd, code);
    return code;
  }

  Atts Attributes(const std::string& doc) {
    int code = 0;
    std::string out =
        Shell(std::string(PWADMIN) + " --datasource " + (base / "ds").string() + " show '" + doc + "'", code);
    EXPECT_EQ(code, 0) << out;
    return corvane_test::ShownAttributes(out);
  }

  std::string Transcript() const { return ReadText(base / "transcript.txt"); }
  std::string Logs() const {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(home / "logs", ec)) all += ReadText(e.path());
    return all;
  }
  // A file under drive C: by its Windows path below "C:\".
  std::filesystem::path C(const std::string& rel) const {
    std::string p = rel;
    for (char& c : p)
      if (c == '\\') c = '/';
    return base / "drive_c" / p;
  }

  std::filesystem::path base, home;
  std::string output;
};

// One seed document with its attributes.
inline std::string SeedDoc(const std::string& folder, const std::string& name, const Atts& atts,
                           const std::string& state = "2.Distribute", const std::string& file = "") {
  std::string own = name;
  for (char& c : own)
    if (c == '/' || c == '~') c = '_';
  std::string s = "document | " + folder + " | " + name + " | file=" + (file.empty() ? own + ".dgn" : file) +
                  " | state=" + state + "\n";
  for (const auto& [k, v] : atts) s += "attr | " + k + " | " + v + "\n";
  return s;
}

}  // namespace attchecks
