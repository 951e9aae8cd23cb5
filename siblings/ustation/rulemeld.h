// The compliance-checker mode (-waRULEMELD): checks a drawing against a standard file named in
// the job file (-iJ) and writes the checker's CSV report into the job's CSV folder.
#pragma once

#include <set>
#include <string>

#include "ustation.h"

namespace ustation {

// The job's values the checker uses.
struct CheckerJob {
  std::string designFile;      // "DGN   =": the path before " ? "
  std::string csvFolder;       // "CSVOutputDir  ="
  bool allErrors = false;      // "ReportAllErrors  = 1"
  std::string standardFile;    // "FeatureTables": the last word of the line, a path
  std::string watermarkCell;   // "WaterMarkCell" in any of its spellings: the cell certify stamps
};
// Reads a job text (bounded by its caller); lines are "Name = value".
CheckerJob ParseCheckerJob(const std::string& text);

// The standard: "level <id>" and "cell <name>" lines ('#' comments); cell names compare without
// regard to case.
struct Standard {
  std::set<uint32_t> levels;
  std::set<std::string> cells;   // upper-cased
};
Standard ParseStandard(const std::string& text);

bool RulemeldReady(Run& run);
void RulemeldWork(Run& run);

}  // namespace ustation
