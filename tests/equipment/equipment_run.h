// The add-in's home for the equipment register's end-to-end tests: C:\Corvane with the add-in and
// the template of a new entry (the register's commands are external, no command list), C:\Temp
// as TEMP, the session's user "tester".
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "common/host_run.h"

inline std::filesystem::path InstallEquipmentHome(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path home = root / "drive_c" / "Corvane";
  fs::create_directories(home / "logs");
  fs::copy_file(CORVANE_DLL, home / "corvane.dll");
  corvane_test::WriteText(home / "sys" / "no_native.eqn", "equipment register entry\r\n");
  corvane_test::WriteText(root / "drive_c" / "Temp" / ".keep", "");
  corvane_test::WriteText(root / "system.reg", corvane_test::kModuleRegistry);
  setenv("TEMP", "C:\\Temp", 1);
  setenv("USERNAME", "tester", 1);
  return home;
}
