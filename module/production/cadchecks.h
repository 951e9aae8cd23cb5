// The CAD-check evaluators: for one design file and one check id, a cell text (which may carry
// cell marks, see shell/sheetinput.h) and a result: above 0 the check failed and the drawing is
// incomplete, 0 a pass, below 0 shown unmarked without failing the drawing. The evaluators read the
// design-file report of sheetprobe and the watermark listing of stampfind, made once per design
// file in TempDir and reused by the later checks of the same file.
#pragma once

#include <cstdint>
#include <string>

// The report and listing of the file being checked.
extern std::string DesignFileReportPath;
extern std::string WatermarkListingPath;
// The folder of the running CAD-standards report and its path (set by the report command).
extern int32_t CadCheckProjectId;
extern std::string CadCheckProjectPath;

// Sets the cell to "undefined" and empties the tip, then calls the check's evaluator; a check
// without one keeps "undefined" and returns -1. `extra` is not read.
int RunCheck(int checkId, const std::string& designFile, const std::string& extra, std::string& cell,
             std::string& tip);

// The exit codes for a design file that cannot be read whole (a stream that does not inflate
// whole, a broken element chain, a damaged container): sheetprobe's, and stampfind's (which it
// also gives a file it cannot read at all). Neither leaves its output then.
constexpr int32_t kSheetprobeDamagedExit = -3;
constexpr int32_t kStampfindDamagedExit = 1;
// The design files that sheetprobe or stampfind found damaged since the last forget: each is
// logged once ("***DAMAGED***") and neither program is run on it again until then.
int DamagedDesignFileCount();
void ForgetDamagedDesignFiles();

// The design file's folder (when it lies in TempDir, else TempDir) + base name + "_ref.txt", made
// by sheetprobe unless it exists already (or force is set).
// 1 when the report exists afterwards. Only ".DGN" files (any case) get a report; one left by a
// run that timed out is deleted.
int MakeDesignFileReport(const std::string& designFile, std::string& reportPath, int force);
// The same for the watermark listing: that folder + base name + "_wms.txt", made by stampfind.
int MakeWatermarkListing(const std::string& designFile, std::string& listingPath, int force);

// The evaluators (public for tests).
int EvalWatermark(const std::string& designFile, int mode, std::string& cell);
int EvalReferences(const std::string& designFile, int mode, std::string& cell);
int EvalWorkingUnits(const std::string& designFile, std::string& cell);
int EvalUnnamedCells(const std::string& designFile, std::string& cell);
int EvalLevelDescs(const std::string& designFile, std::string& cell);
int EvalDrawingScale(const std::string& designFile, std::string& cell, double& scale);
int EvalInroads(const std::string& designFile, std::string& cell);
int EvalIs3d(const std::string& designFile, std::string& cell);
int EvalAcadLinestyles(const std::string& designFile, std::string& cell);
int EvalLinestyleScale(const std::string& designFile, std::string& cell);
