// The CAD-check prefix (cad_fixture.h) with the real gridpush and the report templates in the home
// folder's sys folder, the default check files, a UI script, and the workbook read back with xlrd.
#pragma once

#include <filesystem>
#include <string>

#include "cad_fixture.h"
#include "common/e2e_shell.h"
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
    ASSERT_EQ(corvane_test::RunShell(make, nullptr), 0);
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
    int code = 0;
    return corvane_test::Shell(std::string("/usr/bin/python3 ") + READBACK + " " + corvane_test::Quote(linuxPath), code);
  }
};

}  // namespace qasheets_test
