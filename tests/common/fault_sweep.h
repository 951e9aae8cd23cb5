// A fault sweep, as SQLite's test harness does for its I/O: one run of a command with the N-th
// write call of the client failed (or the process killed just before it), for N = 1, 2, ... in
// turn, until a run completes without reaching its fault. After each faulted run the caller checks
// what the run left: the datasource's integrity, the check-outs, and each document either as before,
// as the finished run makes it, or in a state the next run completes.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/e2e_shell.h"

namespace corvane_test {

enum class Fault { Fail, Kill };

// The environment assignments (to put in front of a command line) that fault the `call`-th write
// call of the client and note in `note` that the fault was reached.
inline std::string FaultEnv(Fault fault, int call, const std::filesystem::path& note) {
  // The note's part quoted on its own, so the assignment still begins "CORVANE_DS_FAULT=kill:".
  return std::string("CORVANE_DS_FAULT=") + (fault == Fault::Kill ? "kill:" : "fail:") + std::to_string(call) +
         Quote(";note=" + note.string()) + " ";
}

// The step between the write calls a sweep faults: 1 (every call) unless CORVANE_SWEEP_STRIDE
// gives more. The sanitizer run of scripts/test sweeps every few calls: there each run costs several
// times as much, and what it looks for (memory faults) lies on the same paths.
inline int SweepStride() {
  const char* text = std::getenv("CORVANE_SWEEP_STRIDE");
  const int stride = text ? std::atoi(text) : 1;
  return stride > 1 ? stride : 1;
}

// Runs `run(env)` with the fault at write call 1, 1 + stride, ... (SweepStride) and `check(call)`
// after each run that reached its fault; returns the number of write calls a run makes, found
// exactly (with a stride, by halving the gap after the last call reached). A run that still reaches
// its fault after `maxCalls` calls fails the test. The last run is the one that completed.
inline int FaultSweep(Fault fault, const std::filesystem::path& note, int maxCalls,
                      const std::function<void(const std::string& env)>& run,
                      const std::function<void(int call)>& check) {
  // One run faulted at `call`: whether it reached its fault (then checked).
  const auto faulted = [&](int call) {
    std::filesystem::remove(note);
    LastKillFaultStatus() = -1;
    run(FaultEnv(fault, call, note));
    if (!std::filesystem::exists(note)) return false;
    SCOPED_TRACE("fault at write call " + std::to_string(call) + ": " + ReadText(note));
    // A kill that only noted its fault would sweep failures unseen: the run must have ended by it.
    if (fault == Fault::Kill) {
      EXPECT_TRUE(EndedBySigkill(LastKillFaultStatus()))
          << "the run reached its kill but did not end by SIGKILL (wait status " << LastKillFaultStatus() << ")";
    }
    check(call);
    return true;
  };
  const int stride = SweepStride();
  int reached = 0;   // the last call a run reached
  for (int call = 1;; call = std::min(call + stride, maxCalls)) {
    if (!faulted(call)) {
      // Between the last call reached and this one: halve the gap until the last call is found.
      // The last run is then one that completes, as without a stride: callers check what it left.
      int beyond = call;
      bool lastFaulted = false;
      while (beyond - reached > 1 && !::testing::Test::HasFatalFailure()) {
        const int mid = reached + (beyond - reached) / 2;
        lastFaulted = faulted(mid);
        (lastFaulted ? reached : beyond) = mid;
      }
      if (lastFaulted && !::testing::Test::HasFatalFailure()) faulted(beyond);
      return reached;
    }
    reached = call;
    if (::testing::Test::HasFatalFailure() || call >= maxCalls) break;
  }
  if (::testing::Test::HasFatalFailure()) return reached;
  ADD_FAILURE() << "the run still reached its fault at write call " << maxCalls;
  return maxCalls;
}

// Whether the run's fault struck where a creation had made its document and then reported a failure
// (or the process died right there): no run can prove such a document its own (the creation gave no
// id), so it is left and named for the user to check ("may be unfinished: check it"), never deleted.
inline bool StruckAfterACreation(const std::filesystem::path& note) {
  return ReadText(note).find("aaApi_CreateDocument+created") != std::string::npos;
}

// The rows of `sql` on the SQLite file, a line each with its columns joined by '|'; what went
// wrong instead when the file does not open or the statement does not run. Read in process: these
// checks run after every faulted run of a sweep.
inline std::string QueryLines(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string error = "cannot open " + database.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return error;
  }
  std::string out;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        out += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      out += "\n";
    }
  }
  if (rc != SQLITE_DONE) out = "query did not run: " + std::string(sqlite3_errmsg(db));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

// "ok" when the SQLite file passes its integrity check, else what the check said.
inline std::string IntegrityCheck(const std::filesystem::path& database) {
  std::string out = QueryLines(database, "PRAGMA integrity_check");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The names of the documents checked out in the datasource, one a line ("" when none).
inline std::string CheckedOutDocuments(const std::filesystem::path& database) {
  return QueryLines(database, "SELECT name FROM documents WHERE out_user_id IS NOT NULL ORDER BY name");
}

}  // namespace corvane_test

namespace corvane_test {

// Each document's state as a test compares it (document -> a text of what it holds).
using DocStates = std::map<std::string, std::string>;

// A command swept from the same start every time: before each run the datasource folder is put
// back as it stood, so every faulted run meets the work the finished run does.
struct SweepFromStart {
  std::filesystem::path datasource;                    // the folder holding datasource.db
  std::function<void(const std::string& env)> run;     // one run of the command, env in front
  std::function<DocStates()> state;                    // what each document holds
};

// What a faulted run left, over the whole sweep.
struct SweepSeen {
  int faulted = 0;      // faulted runs
  int before = 0;       // documents left as before
  int finished = 0;     // documents left as the finished run makes them
  int other = 0;        // documents in neither state (each completed by the next run)
  std::string others;   // "fault at N: document: state" a line each of those
  int unproven = 0;     // documents a creation made but reported failed (StruckAfterACreation): left
                        // as made, named for the user, by the run and the next run alike
};

inline std::string StatesText(const DocStates& states) {
  std::string text;
  for (const auto& [doc, state] : states) text += doc + ": " + state + "\n";
  return text;
}

// The sweep of `c`: a run without a fault first gives each document's finished state. Then, for
// each faulted run: the datasource passes its integrity check; a failed call leaves nothing
// checked out; each document is as before or finished (any other state is counted in `other`,
// and the caller says whether its command may leave one); and the next run, without a fault,
// frees every check-out (a killed run's too) and finishes every document, except one a creation
// made and reported failed, which no run can prove its own (counted in `unproven`).
inline SweepSeen SweepEachWrite(Fault fault, const std::filesystem::path& note, int maxCalls,
                                const SweepFromStart& c) {
  namespace fs = std::filesystem;
  SweepSeen seen;
  const fs::path start = c.datasource.string() + ".start";
  fs::remove_all(start);
  fs::copy(c.datasource, start, fs::copy_options::recursive);
  const auto restore = [&] {
    fs::remove_all(c.datasource);
    fs::copy(start, c.datasource, fs::copy_options::recursive);
  };
  const fs::path db = c.datasource / "datasource.db";
  const DocStates before = c.state();
  c.run("");
  const DocStates finished = c.state();
  EXPECT_NE(before, finished) << "the run without a fault changes nothing:\n" << StatesText(finished);
  EXPECT_EQ(CheckedOutDocuments(db), "");
  seen.faulted = FaultSweep(
      fault, note, maxCalls,
      [&](const std::string& env) {
        restore();
        c.run(env);
      },
      [&](int call) {
        const bool unproven = StruckAfterACreation(note);
        EXPECT_EQ(IntegrityCheck(db), "ok");
        if (fault == Fault::Fail) {
          EXPECT_EQ(CheckedOutDocuments(db), "") << "after a failed call";
        }
        const DocStates now = c.state();
        for (const auto& [doc, state] : now) {
          const auto was = before.find(doc), done = finished.find(doc);
          if (was != before.end() && state == was->second) {
            ++seen.before;
          } else if (done != finished.end() && state == done->second) {
            ++seen.finished;
          } else if (unproven) {
            ++seen.unproven;
          } else {
            ++seen.other;
            seen.others += "fault at " + std::to_string(call) + ": " + doc + ": " + state + "\n";
          }
        }
        c.run("");
        EXPECT_EQ(IntegrityCheck(db), "ok");
        EXPECT_EQ(CheckedOutDocuments(db), "") << "after the next run";
        if (!unproven) {
          EXPECT_EQ(StatesText(c.state()), StatesText(finished)) << "the next run does not finish the work";
        }
      });
  restore();
  fs::remove_all(start);
  return seen;
}

}  // namespace corvane_test
