// A temporary prefix with the add-in's home folder "C:\Corvane\" holding the real sheetprobe in its
// sys folder and the real stampfind at "C:\submittal\System\", TEMP and TempDir "C:\Temp\", a
// datasource with a report folder and "Reference Drawings" folders above it, and drawings built
// with the fixture builder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../shell/shell_fixture.h"
#include "data/lookup.h"
#include "dgnbuild.h"
#include "production/cadchecks.h"
#include "production/checktable.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace cadchecks_test {

// The report folder is Projects\Plant\Area1\Sheets; its parent holds "Reference Drawings".
// Projects\Other\Area2\Sheets has "Reference Drawings" only beside its parent (below the
// grandparent).
inline const char* const kSeed = R"SEED(
user | designer | Demo designer
application | 1 | MicroStation
state | 1 | 1.Create
workflow | 1 | Drawing Lifecycle | 1
environment | 1 | Drawings | 1 | dms_drawings
columns | Drawings | text | DOCUMENT_NO
folder | Projects | env=Drawings | workflow=Drawing Lifecycle
folder | Projects\Plant\Area1\Sheets
folder | Projects\Plant\Area1\Reference Drawings
folder | Projects\Other\Reference Drawings
folder | Projects\Other\Area2\Sheets
document | Projects\Plant\Area1\Sheets | 001-PLAN-A | file=001Plan.dgn | app=MicroStation | content=x
document | Projects\Plant\Area1\Sheets | local ref | file=local_ref.dgn | app=MicroStation | content=x
document | Projects\Plant\Area1\Sheets | BORDER A1 SHEET | file=border_a1.dgn | app=MicroStation | content=x
document | Projects\Plant\Area1\Reference Drawings | parent ref | file=parent_ref.dgn | app=MicroStation | content=x
document | Projects\Other\Reference Drawings | grandparent ref | file=gp_ref.dgn | app=MicroStation | content=x
)SEED";

class CadTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Children are waited for in small real steps, so the time-out of 200 polls is generous.
    setenv("CORVANE_SLEEP_SCALE", "0.01", 1);
    setenv("TEMP", "C:\\Temp", 1);
    setenv("CORVANE_LANG", "en_GB", 1);
    unsetenv("CORVANE_FAULT");
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    TempDir = "C:\\Temp\\";
    DesignFileReportPath.clear();
    WatermarkListingPath.clear();
    CheckTable = CheckTableRecord();
    SelectedChecks = SelectedChecksRecord();
    const std::filesystem::path c = root + "/drive_c";
    std::filesystem::create_directories(c / "Corvane" / "sys");
    std::filesystem::create_directories(c / "Temp");
    std::filesystem::create_directories(c / "submittal" / "System");
    std::filesystem::copy_file(SHEETPROBE, c / "Corvane" / "sys" / "sheetprobe");
    std::filesystem::copy_file(STAMPFIND, c / "submittal" / "System" / "stampfind");
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(kSeed, root, &error)) << error;
    sheets = FindProjectByPath("Projects\\Plant\\Area1\\Sheets");
    ASSERT_GT(sheets, 0);
    CadCheckProjectId = sheets;
    CadCheckProjectPath = "Projects/Plant/Area1/Sheets";
  }
  void TearDown() override {
    pwc::CloseDatasource();
    CadCheckProjectId = 0;
    CadCheckProjectPath.clear();
    for (const char* name : {"CORVANE_FAULT", "CORVANE_LANG", "TEMP"}) unsetenv(name);
    ShellTest::TearDown();
  }

  std::string Log() { return Slurp(LogFilePath); }

  // Builds a drawing of one model into TempDir and returns its Windows path.
  std::string Drawing(const std::string& fileName, const dgnbuild::ModelSpec& model,
                             const std::vector<std::string>& nonModel = {}) {
    return Drawing(fileName, std::vector<dgnbuild::ModelSpec>{model}, nonModel);
  }
  std::string Drawing(const std::string& fileName, const std::vector<dgnbuild::ModelSpec>& models,
                             const std::vector<std::string>& nonModel = {}) {
    dgnbuild::DesignSpec spec;
    spec.models = models;
    spec.nonModel = nonModel;
    const std::string path = TempDir + fileName;
    Put(path, dgnbuild::BuildDesignFile(spec));
    return path;
  }
  static dgnbuild::ModelSpec Model(std::vector<std::string> graphics = {}, std::vector<std::string> controls = {}) {
    dgnbuild::ModelSpec m;   // named "Default"
    m.graphics = std::move(graphics);
    m.controls = std::move(controls);
    return m;
  }
  static std::string Watermark(uint16_t status, const std::string& dictionaries = "KRL Plant v7", uint32_t expiry = 0) {
    dgnbuild::WatermarkSpec w;
    w.user = "checker";
    w.status = status;
    w.dictionaries = dictionaries;
    w.expiry = expiry;
    return dgnbuild::CellHeader("KRL CELL WMK", dgnbuild::WatermarkLinkages(w));
  }
  static std::string Reference(const std::string& fileName, bool on = true, double scale = 1,
                               const std::string& fullPath = "") {
    dgnbuild::ReferenceSpec r;
    r.fileName = fileName;
    r.fullPath = fullPath;
    r.on = on;
    r.scale = scale;
    return dgnbuild::Reference(r);
  }
  static std::string Scale(double value) {
    // (1 + (b0 & 0x7F) / 128) times 4 to the power of (b1 - 64), b0's top bit set: 1.0, 1.5, 4.0, ...
    int exponent = 0;
    double mantissa = value;
    while (mantissa >= 2) mantissa /= 4, ++exponent;
    while (mantissa < 1) mantissa *= 4, --exponent;
    const uint8_t bytes[4] = {uint8_t(0x80 | uint8_t((mantissa - 1) * 128)), uint8_t(64 + exponent), 0, 0};
    return dgnbuild::CheckerScale(bytes);
  }

  int32_t sheets = 0;
};

struct Outcome {
  std::string cell;
  int result;
};
inline Outcome Check(int id, const std::string& path) {
  Outcome o;
  std::string tip;
  o.result = RunCheck(id, path, "", o.cell, tip);
  return o;
}

}  // namespace cadchecks_test
