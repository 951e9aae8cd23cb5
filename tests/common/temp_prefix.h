// One temporary prefix for tests: a fresh folder used as $CORVANE_PREFIX, with the registry file
// beside it, waits scaled to nothing and no UI script or transcript left over from the caller.
// Everything it sets is cleared and the folder removed when it goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane_test {

// The folder and variables without a test fixture around them (fuzz targets, benches, helpers).
class ScopedPrefix {
 public:
  explicit ScopedPrefix(const char* tag = "corvane_test") {
    std::string tmpl = std::string(TempRoot()) + "/" + tag + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    root_ = tmpl;
    setenv("CORVANE_PREFIX", root_.c_str(), 1);
    setenv("CORVANE_REGISTRY", (root_ + "/system.reg").c_str(), 1);
    setenv("CORVANE_SLEEP_SCALE", "0", 1);
    unsetenv("CORVANE_UI_SCRIPT");
    unsetenv("CORVANE_UI_TRANSCRIPT");
  }
  ~ScopedPrefix() {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
    for (const char* name : {"CORVANE_PREFIX", "CORVANE_REGISTRY", "CORVANE_SLEEP_SCALE",
                             "CORVANE_UI_SCRIPT", "CORVANE_UI_TRANSCRIPT"})
      unsetenv(name);
  }
  ScopedPrefix(const ScopedPrefix&) = delete;
  ScopedPrefix& operator=(const ScopedPrefix&) = delete;

  const std::string& root() const { return root_; }
  // Creates a file (and its folders) by its path below the prefix.
  void Touch(const std::string& rel, const std::string& content = "x") const {
    std::filesystem::path p = root_ + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static const char* TempRoot() {
    const char* t = getenv("TMPDIR");
    return t && *t ? t : "/tmp";
  }
  std::string root_;
};

// The gtest fixture: a new prefix per test.
class TempPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_ = std::make_unique<ScopedPrefix>(); root = prefix_->root(); }
  void TearDown() override { prefix_.reset(); }
  void Touch(const std::string& rel, const std::string& content = "x") { prefix_->Touch(rel, content); }
  std::string Read(const std::string& rel) { return prefix_->Read(rel); }
  std::string root;

 private:
  std::unique_ptr<ScopedPrefix> prefix_;
};

// The real files from outside the project (../shared/fixtures beside the checkout). A user's clone
// has none: the test skips with one line saying so.
inline std::string SharedFixtures() {
  std::filesystem::path p = std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "fixtures";
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? std::filesystem::canonical(p, ec).string() : std::string();
}

}  // namespace corvane_test

#define CORVANE_NEED_SHARED_FIXTURES(var)                                                         \
  const std::string var = ::corvane_test::SharedFixtures();                                       \
  if (var.empty()) GTEST_SKIP() << "no ../shared/fixtures beside the checkout (outside design files)"
