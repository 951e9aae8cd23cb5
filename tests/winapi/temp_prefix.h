// A fresh temporary folder per test, used as $CORVANE_PREFIX and the registry's home.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempPrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/winapi_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("CORVANE_PREFIX", root.c_str(), 1);
    setenv("CORVANE_REGISTRY", (root + "/system.reg").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
    unsetenv("CORVANE_PREFIX");
    unsetenv("CORVANE_REGISTRY");
  }
  // Creates a file (and its folders) by its Linux path below the prefix.
  void Touch(const std::string& rel, const std::string& content = "x") {
    std::filesystem::path p = root + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root;
};
