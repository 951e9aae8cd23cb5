// A fault sweep, as SQLite's test harness does for its I/O: one run of a command with the N-th
// write call of the client failed (or the process killed just before it), for N = 1, 2, ... in
// turn, until a run completes without reaching its fault. After each faulted run the caller checks
// what the run left: the datasource's integrity, the check-outs, and each document either as before,
// as the finished run makes it, or in a state the next run completes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/e2e_shell.h"

namespace corvane_test {

enum class Fault { Fail, Kill };

// The environment assignments (to put in front of a command line) that fault the `call`-th write
// call of the client and note in `note` that the fault was reached.
inline std::string FaultEnv(Fault fault, int call, const std::filesystem::path& note) {
  return std::string("CORVANE_DS_FAULT=") + (fault == Fault::Kill ? "kill:" : "fail:") + std::to_string(call) +
         " CORVANE_DS_FAULT_NOTE=" + Quote(note.string()) + " ";
}

// Runs `run(env)` with the fault at write call 1, 2, ... and `check(call)` after each run that
// reached its fault; returns the number of faulted runs (the run after the last completed without
// reaching its fault). A run that still reaches its fault after `maxCalls` calls fails the test.
inline int FaultSweep(Fault fault, const std::filesystem::path& note, int maxCalls,
                      const std::function<void(const std::string& env)>& run,
                      const std::function<void(int call)>& check) {
  for (int call = 1; call <= maxCalls; ++call) {
    std::filesystem::remove(note);
    run(FaultEnv(fault, call, note));
    if (!std::filesystem::exists(note)) return call - 1;
    SCOPED_TRACE("fault at write call " + std::to_string(call) + ": " + ReadText(note));
    check(call);
    if (::testing::Test::HasFatalFailure()) return call;
  }
  ADD_FAILURE() << "the run still reached its fault at write call " << maxCalls;
  return maxCalls;
}

// "ok" when the SQLite file passes its integrity check, else what the check said.
inline std::string IntegrityCheck(const std::filesystem::path& database) {
  int code = 0;
  std::string out = Shell("python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                          "print(\"\\n\".join(r[0] for r in c.execute(\"PRAGMA integrity_check\")))' " +
                              Quote(database.string()),
                          code);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return code == 0 ? out : "integrity check did not run: " + out;
}

// The names of the documents checked out in the datasource, one a line ("" when none).
inline std::string CheckedOutDocuments(const std::filesystem::path& database) {
  int code = 0;
  std::string out = Shell("python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                          "[print(r[0]) for r in c.execute(\"SELECT name FROM documents WHERE out_user_id IS NOT NULL ORDER BY name\")]' " +
                              Quote(database.string()),
                          code);
  return code == 0 ? out : "query did not run: " + out;
}

}  // namespace corvane_test
