// A fresh temporary prefix per test (the drive folders, the registry file, the transcript),
// and a module state reset to its just-loaded form.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/temp_prefix.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

class ShellTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    setenv("CORVANE_UI_TRANSCRIPT", (root + "/transcript.txt").c_str(), 1);
    ResetModuleStateForTest();
    LogFilePath = root + "/test.log";   // helpers that log write here
  }
  void TearDown() override {
    ResetModuleStateForTest();
    TempPrefixTest::TearDown();
  }
  // Writes a file given by its Windows path text (folders created).
  void Put(const std::string& winPath, const std::string& content) {
    std::filesystem::path p = win::MapPath(winPath);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string Slurp(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Transcript() { return Slurp(root + "/transcript.txt"); }
};
