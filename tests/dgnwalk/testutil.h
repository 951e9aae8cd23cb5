// Helpers of the dgnwalk tests: temporary folders, files, child runs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/temp_prefix.h"

namespace testutil {

// A fresh temporary folder, removed with everything in it when the object goes.
struct TempDir : corvane_test::TempFolder {
  TempDir() : TempFolder("dgnwalk_test") {}
  const std::string path = root();
};

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
std::vector<std::string> ListFolder(const std::string& path);   // names, sorted; empty when missing

struct RunResult {
  int exitCode = -1000;   // sign-extended from 8 bits
  std::string out;        // standard output
};
// Runs a program with extra environment values (an empty value unsets the variable).
RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
              const std::string& cwd = "");
// Output of a shell command line (for the independent tools); exit code in `rc`.
std::string Shell(const std::string& command, int* rc = nullptr);
bool HaveTool(const std::string& path);

// "a\nb\n" -> "a\r\nb\r\n"
std::string Crlf(const std::string& text);

}  // namespace testutil
