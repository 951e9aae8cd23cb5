// Temporary folders for tests. TempFolder is a fresh folder under $TMPDIR (else /tmp), removed with
// everything in it when it goes. ScopedPrefix uses one as $CORVANE_PREFIX, with the registry file
// beside it, waits scaled to nothing and no UI script, transcript or datasource left over from the
// caller; everything it sets is cleared when it goes. TempPrefixTest is the gtest fixture around it.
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

class TempFolder {
 public:
  // mkdtemp's failure is an error, never an empty or shared folder: the clean-up removes it whole.
  explicit TempFolder(const char* tag = "corvane_test") {
    std::string tmpl = std::string(TempRoot()) + "/" + tag + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    root_ = tmpl;
  }
  ~TempFolder() {
    if (keep_) return;
    std::error_code ec;
    // Tests take rights away from files and folders; give them back so everything goes.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string operator/(const std::string& rel) const { return root_ + "/" + rel; }
  // Leaves the folder in place (to look at after a failure).
  void Keep() { keep_ = true; }
  // Creates a file (and its folders) by its path below the folder.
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
  bool keep_ = false;
};

// The prefix and its variables without a test fixture around them (fuzz targets, benches, helpers).
class ScopedPrefix : public TempFolder {
 public:
  explicit ScopedPrefix(const char* tag = "corvane_test") : TempFolder(tag) {
    setenv("CORVANE_PREFIX", root().c_str(), 1);
    setenv("CORVANE_REGISTRY", (root() + "/system.reg").c_str(), 1);
    setenv("CORVANE_SLEEP_SCALE", "0", 1);
    for (const char* name : kCleared) unsetenv(name);
  }
  ~ScopedPrefix() {
    for (const char* name : {"CORVANE_PREFIX", "CORVANE_REGISTRY", "CORVANE_SLEEP_SCALE"}) unsetenv(name);
    for (const char* name : kCleared) unsetenv(name);
  }

 private:
  static constexpr const char* kCleared[] = {"CORVANE_UI_SCRIPT", "CORVANE_UI_TRANSCRIPT", "CORVANE_DATASOURCE",
                                             "CORVANE_TIMEOUT_SCALE", "CORVANE_DS_FAULT"};
};

// The gtest fixture: a new prefix per test.
class TempPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = std::make_unique<ScopedPrefix>();
    root = prefix_->root();
  }
  void TearDown() override { prefix_.reset(); }
  void Touch(const std::string& rel, const std::string& content = "x") { prefix_->Touch(rel, content); }
  std::string Read(const std::string& rel) { return prefix_->Read(rel); }
  ScopedPrefix& Prefix() { return *prefix_; }
  std::string root;

 private:
  std::unique_ptr<ScopedPrefix> prefix_;
};

// The real files from outside the project (../shared/fixtures beside the checkout), or "" when a
// clone stands alone.
inline std::string SharedFixtures() {
  std::filesystem::path p = std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "fixtures";
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? std::filesystem::canonical(p, ec).string() : std::string();
}

}  // namespace corvane_test

// Declares `var` as the shared fixtures folder, or skips the test with one line saying why.
#define CORVANE_NEED_SHARED_FIXTURES(var)                                                         \
  const std::string var = ::corvane_test::SharedFixtures();                                       \
  if (var.empty()) GTEST_SKIP() << "no ../shared/fixtures beside the checkout (outside design files)"
