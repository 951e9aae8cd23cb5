// The CAD-check prefix (cad_fixture.h) with the real gridpush and the report templates in the home
// folder's sys folder, the default check files, a UI script, and the workbook read back with xlrd.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "cad_fixture.h"
#include "mfc/uidriver.h"

namespace qasheets_test {

class QaTest : public cadchecks_test::CadTest {
 protected:
  void SetUp() override {
    CadTest::SetUp();
    const std::filesystem::path sys = std::filesystem::path(root) / "drive_c" / "Corvane" / "sys";
    std::filesystem::copy_file(GRIDPUSH, sys / "gridpush");
    std::filesystem::copy_file(std::filesystem::path(GRIDPUSH).parent_path() / "gridpush.py", sys / "gridpush.py");
    for (const char* f : {"Checks-Custom.txt", "Checks-Selected.txt", "Attributes-selected.txt"})
      std::filesystem::copy_file(std::filesystem::path(RES_DIR) / f, sys / f);
    const std::string make = std::string("/usr/bin/python3 ") + RES_DIR + "/make_qa_templates.py '" + sys.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("CORVANE_UI_SCRIPT");
    CadTest::TearDown();
  }
  void Script(const std::string& text) {
    Put("C:\\ui.script", text);
    setenv("CORVANE_UI_SCRIPT", win::MapPath("C:\\ui.script").c_str(), 1);
    mfc::ResetUi();
  }
  // "row|col|marks|text" lines of the workbook's first sheet.
  static std::string ReadBack(const std::string& linuxPath) {
    std::string out;
    const std::string command = std::string("/usr/bin/python3 ") + READBACK + " '" + linuxPath + "'";
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      pclose(pipe);
    }
    return out;
  }
};

}  // namespace qasheets_test
