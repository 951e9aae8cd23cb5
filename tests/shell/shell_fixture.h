// A fresh temporary prefix per test (the drive folders, the registry file, the transcript),
// and a module state reset to its just-loaded form.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane_shell.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("CORVANE_PREFIX", root.c_str(), 1);
    setenv("CORVANE_REGISTRY", (root + "/system.reg").c_str(), 1);
    setenv("CORVANE_UI_TRANSCRIPT", (root + "/transcript.txt").c_str(), 1);
    setenv("CORVANE_SLEEP_SCALE", "0", 1);
    unsetenv("CORVANE_UI_SCRIPT");
    ResetModuleStateForTest();
    LogFilePath = root + "/test.log";   // helpers that log write here
  }
  void TearDown() override {
    ResetModuleStateForTest();
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
    unsetenv("CORVANE_UI_TRANSCRIPT");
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
  std::string root;
};
