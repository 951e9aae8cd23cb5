// The end-to-end set-up of "Populate EDF": the add-in's home with sheetprobe, the plant areas and
// the design application's files, the batch stand-in installed where the registry names it, and
// runs of pwexplorer on a seeded datasource.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/host_run.h"

namespace populateedf {

class PopulateEdfHostTest : public corvane_test::HostRunTest {
 protected:
  explicit PopulateEdfHostTest(std::string commands) : commands_(std::move(commands)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, commands_);
    fs::copy_file(SHEETPROBE, home / "sys" / "sheetprobe");
    corvane_test::WriteText(home / "sys" / "plantareas.txt", "660 PROCESS PLANT\n");
    // What the design program checks it was given: the application and its macro project.
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"template.xl_", "FieldFill design application (V8)\n"},
             {"template2.xl_", "FieldFill design application (V8i)\n"},
             {"template3.xl_", "FieldFill support library\n"},
             {"template.fm_", "crvn macro project\n"}})
      corvane_test::WriteText(home / "sys" / name, text);
    ustation = root + "/drive_c/Bentley/Program/MicroStation/ustation.exe";
    fs::create_directories(fs::path(ustation).parent_path());
    fs::copy_file(USTATION, ustation);
    corvane_test::WriteText(base / "drive_c/Bentley/Workspace/users/untitled.ucf", "default user\n");
    fs::create_directories(base / "drive_c/Bentley/Workspace/system/vba");
    corvane_test::WriteText(base / "drive_c/Bentley/home/prefs/dfltuser.cfg", "preferences\n");
    registry = std::string(corvane_test::kModuleRegistry) +
               "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.05\\1]\r\n"
               "\"Pathname\"=\"C:\\\\Bentley\\\\Program\\\\MicroStation\\\\ustation.exe\"\r\n\r\n";
    corvane_test::WriteText(base / "system.reg", registry);
    // Children must be waited for: polls of a scale of 0 would time out at once.
    setenv("CORVANE_SLEEP_SCALE", "0.01", 1);
    unsetenv("CORVANE_FAULT");
  }
  void TearDown() override {
    for (const char* v : {"CORVANE_USTATION_RECORD", "CORVANE_FAULT", "CORVANE_USTATION_PAUSE"}) unsetenv(v);
    HostRunTest::TearDown();
  }

  std::string ustation;   // the batch program's file
  std::string registry;   // the registry as laid out: the add-in's entry and the batch program's

 private:
  std::string commands_;
};

}  // namespace populateedf
