// Common set-up of the runner and progress tests: a temporary prefix, a log file, a UI
// transcript, optional UI script, and standard input away from any terminal.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_prefix.h"

#include "shell/environment.h"
#include "shell/log.h"
#include "mfc/uidriver.h"
#include "shell/progress.h"

namespace fs = std::filesystem;

// State under test is process-wide (environment variables, globals, one shared dialog), so each
// test starts by putting it back to known values instead of relying on what the last one left.
class ShellUi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The redirect holds for the whole process, and TearDown does not undo it.
    int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    folder_ = std::make_unique<corvane_test::TempFolder>("corvane_runner");
    dir_ = folder_->root();
    ::setenv("CORVANE_PREFIX", dir_.c_str(), 1);
    ::setenv("CORVANE_UI_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
    ::setenv("CORVANE_SLEEP_SCALE", "0.001", 1);
    ::unsetenv("CORVANE_UI_SCRIPT");
    mfc::ResetUi();
    LogFilePath = (dir_ / "test.log").string();
    LogWriteFailed = 0;
    ModuleVersion = "3.7.5.8";
    ProgressPercent = 0;
    ProgressText.clear();
    ProgressCancelled = 0;
  }
  void TearDown() override {
    // The dialog object outlives the test, so its window must go here or the next test would
    // inherit it.
    SharedProgressDialog.DestroyWindow();
    folder_.reset();
  }
  void Script(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before the variable names it and the UI is reset. A second call replaces the first
    // script.
    std::ofstream(dir_ / "script.txt") << text;
    ::setenv("CORVANE_UI_SCRIPT", (dir_ / "script.txt").c_str(), 1);
    mfc::ResetUi();
  }
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  static std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<std::string> Transcript() { return Lines(dir_ / "transcript.txt"); }
  std::string Log() {
    std::ifstream in(dir_ / "test.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::unique_ptr<corvane_test::TempFolder> folder_;
  fs::path dir_;
};
