#include "production/cadchecks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "data/lookup.h"
#include "production/watermarklisting.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/runner.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

std::string DesignFileReportPath;
std::string WatermarkListingPath;
int32_t CadCheckProjectId = 0;
std::string CadCheckProjectPath;

namespace {

constexpr size_t kCellMax = 1023;
constexpr size_t kLabelMax = 127;
constexpr size_t kLineMax = 255;
constexpr int kChildLimit = 200;

bool Holds(const std::string& text, const char* key) { return text.find(key) != std::string::npos; }

// The text from position `at` on ("" when the text is shorter).
std::string From(const std::string& text, size_t at) { return at < text.size() ? text.substr(at) : std::string(); }

// The text after the first equals sign ("" when there is none).
std::string AfterEquals(const std::string& text) {
  const size_t eq = text.find('=');
  return eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

void CutTrailingBelow(std::string& text, unsigned char limit, int count) {
  for (int k = 0; k < count && !text.empty() && (unsigned char)text.back() < limit; ++k) text.pop_back();
}

void CutTrailingOutside(std::string& text) {
  while (!text.empty() && ((unsigned char)text.back() < 32 || (unsigned char)text.back() > 124)) text.pop_back();
}

std::string FileName(const std::string& path) {
  std::string name;
  FileNameFromPath(path, name);
  return name;
}

bool German() { return win::UserLanguageIsGerman(); }

// 3 x value against its whole part: true when they differ by 0.1 or more.
bool OffThirds(double value) { return std::fabs(std::trunc(3 * value) - 3 * value) >= 0.1; }

// The design-file report of the file being checked, open for reading.
class ReportLines {
 public:
  ~ReportLines() {
    if (file_) std::fclose(file_);
  }
  // Makes (or reuses) the report and opens it; false after the log line `missingFormat` (which
  // names the report path).
  bool Open(const std::string& designFile, const char* missingFormat) {
    if (MakeDesignFileReport(designFile, DesignFileReportPath, 0)) file_ = win::OpenFile(DesignFileReportPath, "rb");
    if (!file_) WriteLog(missingFormat, DesignFileReportPath.c_str());
    return file_ != nullptr;
  }
  // The next non-empty line; false at the end.
  bool Next(std::string& line) {
    ReadLineBytes(file_, line, cursor_);
    return !line.empty();
  }
  // Whether the line last read is the report's line of `key`: the key where the report writes
  // it, at the start of a line (the report's own leading blanks included). A drawing's text
  // inside a line is never taken for one.
  bool Key(const std::string& line, const char* key) const { return KeyLine(line, cursor_, key); }
  // The same, a line of `limit` characters or more counting as a single blank.
  bool Next(std::string& line, size_t limit) {
    if (!Next(line)) return false;
    if (line.size() >= limit) line = " ";
    return true;
  }
  // The first line of `key` (and shorter than `limit`); false when none.
  bool Find(const char* key, std::string& line, size_t limit = 1024) {
    while (Next(line))
      if (Key(line, key) && line.size() < limit) return true;
    return false;
  }
  void Rewind() {
    std::rewind(file_);
    cursor_ = LineCursor();
  }

 private:
  std::FILE* file_ = nullptr;
  LineCursor cursor_;
};

// The design files of this run that sheetprobe or stampfind could not read whole.
std::set<std::string>& DamagedFiles() {
  static std::set<std::string> files;
  return files;
}

// Runs one outside program that writes `output` for the design file; see MakeDesignFileReport.
// `damagedExit` is the program's exit code for a design file it cannot read whole: such a file is
// logged and counted once, and not given to either program again in this run.
int MakeOutput(const std::string& designFile, const std::string& output, int force, const std::string& program,
               const std::string& parameters, const char* tool, int32_t damagedExit) {
  if (!force && win::IsFile(output)) return 1;
  if (DamagedFiles().count(designFile)) return 0;
  if (!CommandLineValueOk(designFile.c_str(), "design file")) return 0;
  int32_t status = -1;
  const int32_t code = RunAndWaitA(program.c_str(), parameters.c_str(), &status, kChildLimit);
  if (status == 0 && code == damagedExit && !win::IsFile(output)) {
    WriteLog("\t***DAMAGED*** %s: %s cannot read the design file whole\n", designFile.c_str(), tool);
    DamagedFiles().insert(designFile);
    return 0;
  }
  if (status == kRunTimedOut) {
    // What a run that was ended leaves is incomplete: it must not be read now or reused later.
    WriteLog("\t%s timed out on %s; its output %s is deleted\n", tool, designFile.c_str(), output.c_str());
    win::DeleteFile(output);
    return 0;
  }
  return win::IsFile(output) ? 1 : 0;
}

// The folder a design file's report and listing go to: the design file's own folder when it lies
// in the work folder (a document's folder of its own there), else the work folder.
std::string OutputFolder(const std::string& designFile) {
  const size_t cut = designFile.find_last_of("\\/");
  if (cut == std::string::npos || cut + 1 < TempDir.size()) return TempDir;
  const std::string folder = designFile.substr(0, cut + 1);
  if (!win::EqualNoCase(folder.substr(0, TempDir.size()), TempDir)) return TempDir;
  return folder;
}

bool IsDesignFile(const std::string& designFile, std::string& baseName) {
  const PathParts parts = SplitPath(designFile);
  baseName = parts.name;
  return !designFile.empty() && !FileName(designFile).empty() && win::EqualNoCase(parts.ext, ".DGN");
}

int32_t ParentProject(int32_t projectId) {
  if (projectId <= 0 || aaApi_SelectProject(projectId) != 1) return 0;
  return aaApi_GetProjectNumericProperty(PROJ_PROP_PARENTID, 0);
}

// The "Reference Drawings" sub-folder of the report folder's parent, else of its grandparent.
int32_t ReferenceDrawingsFolder() {
  auto below = [](int32_t folder) -> int32_t {
    if (folder <= 0) return 0;
    std::string path;
    GetProjectPath(folder, path);
    for (char& c : path)
      if (c == '/') c = '\\';
    return FindSubProject(folder, path + "\\Reference Drawings");
  };
  const int32_t parent = ParentProject(CadCheckProjectId);
  WriteLog("\tRef parent proj %d\n", parent);
  int32_t found = below(parent);
  if (!found) found = below(ParentProject(parent));
  WriteLog("\tRef drawings proj %d\n", found);
  return found;
}

}  // namespace

int DamagedDesignFileCount() { return int(DamagedFiles().size()); }
void ForgetDamagedDesignFiles() { DamagedFiles().clear(); }

int MakeDesignFileReport(const std::string& designFile, std::string& reportPath, int force) {
  std::string base;
  const bool dgn = IsDesignFile(designFile, base);
  reportPath = OutputFolder(designFile) + base + "_ref.txt";
  if (!dgn) return 0;
  WriteLog("\tsheetprobe file=%s\n", designFile.c_str());
  return MakeOutput(designFile, reportPath, force, HomeDir + "sys\\sheetprobe.exe",
                    " \"" + designFile + "\" -1 0 0 0 \"" + reportPath + "\"", "sheetprobe", kSheetprobeDamagedExit);
}

int MakeWatermarkListing(const std::string& designFile, std::string& listingPath, int force) {
  std::string base;
  const bool dgn = IsDesignFile(designFile, base);
  listingPath = OutputFolder(designFile) + base + "_wms.txt";
  if (!dgn) return 0;
  WriteLog("\tstampfind file=%s\n", designFile.c_str());
  return MakeOutput(designFile, listingPath, force, HomeDir + "..\\submittal\\System\\stampfind.exe",
                    "\"" + designFile + "\" \"" + listingPath + "\"", "stampfind", kStampfindDamagedExit);
}

int EvalWatermark(const std::string& designFile, int mode, std::string& cell) {
  if (Holds(FileName(designFile), "Border")) {
    cell = "N/A for Ref";
    WriteLog("\tJUST A REF FILE IGNBORE wm %s\n", designFile.c_str());
    return 0;
  }
  const bool german = German();
  if (mode == 1)
    cell = german ? "[r]keine" : "[r]none branded";
  else
    cell = german ? "[r]fehlt" : "[r]missing";
  if (!MakeWatermarkListing(designFile, WatermarkListingPath, 0)) {
    WriteLog("\tWatermark output missing %s", WatermarkListingPath.c_str());
    return 1;
  }
  WatermarkListingInfo info;
  if (!ReadWatermarkListing(WatermarkListingPath, info)) {
    cell = "[r]Unrecognized";
    return 1;
  }
  if (info.notV8) {
    cell = "DGN not v8";
    return 13;
  }
  if (info.watermarkFound) WriteLog("\t%s\n", "Watermark found");
  if (mode == 1) {
    if (info.dictionariesSeen) {
      cell.clear();
      for (size_t i = 0; i < info.dictionaries.size(); ++i) {
        std::string line = info.dictionaries[i];
        if (line.size() >= 512) line = " ";
        CutTrailingBelow(line, '#', 2);
        if (i) cell += ' ';
        cell += line;
      }
    }
    return 0;
  }
  for (const std::string& line : info.statusLines) {
    switch (JudgeWatermarkStatus(line)) {
      case WatermarkVerdict::Ok:
        cell = "OK";
        break;
      case WatermarkVerdict::FileModified:
        cell = "File Modified%TIP%The DGN file has been changed since the watermark was placed";
        return 29;
      case WatermarkVerdict::ConformFailed:
        cell = "Stamped Invalid%TIP%The DGN file did not comply to the standard";
        return 28;
      case WatermarkVerdict::Expired:
        cell = "Stamp Expired%TIP%The CAD standard has been updated since";
        return -27;
      case WatermarkVerdict::Other:
        // An invalid or unreadable stamp certifies nothing: it fails as a stamp that did not comply.
        cell = "Stamped Invalid%TIP%Watermark Status=" + WatermarkStatusWord(line);
        return 28;
    }
  }
  return 0;
}

int EvalReferences(const std::string& designFile, int mode, std::string& cell) {
  const int32_t referenceDrawings = ReferenceDrawingsFolder();
  cell = "[y]unable to identify";
  ReportLines report;
  if (!report.Open(designFile, "\tRef output missing %s\n")) return 1;
  if (Holds(FileName(designFile), "Border")) {
    cell = "N/A for Ref";
    WriteLog("\tJUST A REF FILE IGNBORE missing wm %s\n", designFile.c_str());
    return 0;
  }
  const bool german = German();
  cell = mode == 3 ? (german ? "keine" : "none") : "";
  std::string model = "Default", lastMissing, line;
  int missing = mode == 3 ? 1 : 0;
  bool off = false;
  while (report.Next(line, 256)) {
    if (report.Key(line, "model name=") && line.size() > 11) {
      model = line.substr(11);
      CutTrailingBelow(model, '#', 2);
    }
    std::string reference;
    if (report.Key(line, "off  reference filename=") && line.size() > 22) {
      reference = From(line, 24);
      off = true;
    } else if (report.Key(line, "  reference filename=") && line.size() > 22) {
      reference = From(line, 21);
      off = false;
      if (win::StartsWith(reference, "PW_WORKDIR")) {
        const size_t slash = reference.find('\\');
        if (slash != std::string::npos) reference = reference.substr(slash + 1);
      }
    } else if (report.Key(line, "  full reference path=file://") && line.size() > 29) {
      reference = From(line, 29);
    } else if (report.Key(line, "  full reference path=")) {
      reference = From(line, 22);
    } else {
      continue;
    }
    CutTrailingBelow(reference, '#', 1);
    std::string name = FileName(reference);
    if (name.empty() || win::EqualNoCase(name, lastMissing)) continue;
    if (mode == 3) {
      name = win::Lower(name);
      if (Holds(name, ".dgn") && win::StartsWith(name, "border")) {
        cell = off ? "Off%TIP%" + name + " " : "OK%TIP%" + name;
        return 0;
      }
      continue;
    }
    WriteLog("\tREFCHECK: %s %s \n", FileName(designFile).c_str(), name.c_str());
    const bool found = FindDocsByFileName(CadCheckProjectId, name) > 0 ||
                       (referenceDrawings > 0 && FindDocsByFileName(referenceDrawings, name) > 0);
    if (found) {
      if (cell.empty()) cell = "Attached%TIP%All Ref Files Found";
      continue;
    }
    WriteLog("\t\tmissing: %s: \n", name.c_str());
    if (missing == 10) {
      cell += " ...";
      break;
    }
    if (missing == 0) {
      cell = "Not Found%TIP%Not found in \"Reference Drawings\" " + name;
      if (!win::EqualNoCase(model, "Default")) cell += "[in model " + model + "]";
    } else {
      cell += "," + name;
    }
    lastMissing = name;
    ++missing;
  }
  if (cell.empty()) cell = german ? "keine" : "none";
  return mode == 3 ? 1 : missing;
}

int EvalWorkingUnits(const std::string& designFile, std::string& cell) {
  cell = "[y]unable to identify";
  ReportLines report;
  if (!report.Open(designFile, "\tRef output missing %s")) return 1;
  cell.clear();
  std::string master, sub, unitLine, uorsLine, line;
  bool haveMaster = false, haveSub = false;
  while (report.Next(line)) {
    if (report.Key(line, "master unit label=")) {
      master = AfterEquals(line).substr(0, kLabelMax);
      haveMaster = true;
    } else if (report.Key(line, "sub unit label=")) {
      sub = AfterEquals(line).substr(0, kLabelMax);
      haveSub = true;
    }
    if (report.Key(line, "one master unit=")) unitLine = line.substr(0, kLineMax);
    if (report.Key(line, "uors per master=")) uorsLine = line.substr(0, kLineMax);
    if (haveMaster && haveSub) break;
  }
  CutTrailingOutside(unitLine);
  CutTrailingOutside(uorsLine);
  size_t cut = uorsLine.find(".000");
  if (cut == std::string::npos) {
    for (const char* p : {"000.0", "000.1", "000.2", "000.3", "000.4"}) {
      const size_t at = uorsLine.find(p);
      if (at != std::string::npos) {
        cut = at + 3;
        break;
      }
    }
  }
  if (cut != std::string::npos) uorsLine.resize(cut);
  const size_t key = uorsLine.find("uors per master=");
  const std::string uors = key == std::string::npos ? std::string() : uorsLine.substr(key + 16);
  for (std::string* label : {&master, &sub}) {
    if (win::StartsWith(*label, "'"))
      *label = "%39";
    else if (win::StartsWith(*label, "\""))
      *label = "%34";
    else if (label->empty() || win::StartsWith(*label, "  "))
      *label = "blank";
    if (!label->empty() && label->back() == ' ') label->pop_back();
  }
  int result = 1;
  const char* feet = nullptr;
  if (Holds(unitLine, "survey foot") && unitLine.size() > 20)
    feet = "survey feet";
  else if (Holds(unitLine, "foot") && unitLine.size() > 20)
    feet = "feet";
  if (feet) {
    cell = win::FormatText("%s/%s/%s/%s%%TIP%%%s/%s", feet, master.c_str(), sub.c_str(), uors.c_str(), unitLine.c_str(),
                  uorsLine.c_str());
    result = 0;
  } else {
    cell = win::FormatText("%s/%s/%s%%TIP%%%s/%s", master.c_str(), sub.c_str(), uors.c_str(), unitLine.c_str(),
                  uorsLine.c_str());
  }
  if (!Holds(cell, "sf/sf")) result = -1;
  if (Holds(cell, "blank")) result = 1;
  WriteLog("\tMU is %s", cell.c_str());
  return result;
}

int EvalUnnamedCells(const std::string& designFile, std::string& cell) {
  cell = "[y]unable to identify";
  ReportLines report;
  if (!report.Open(designFile, "\t**ERROR** Ref output missing %s\n")) return 1;
  int count = 0;
  std::string line;
  while (report.Next(line))
    if ((report.Key(line, "cell name=") || report.Key(line, "CELL name=") || report.Key(line, "Cell name=")) &&
        line.size() < 13)
      ++count;
  cell = std::to_string(count);
  return -count;
}

int EvalLevelDescs(const std::string& designFile, std::string& cell) {
  cell = "[y]unable to identify";
  ReportLines report;
  if (!report.Open(designFile, "\tRef output missing %s")) return 1;
  cell.clear();
  std::string level, list = "Missing descr for ", line;
  int count = 0;
  while (report.Next(line, 256)) {
    if (report.Key(line, "level name=")) {
      level = AfterEquals(line);
      CutTrailingOutside(level);
    }
    if (report.Key(line, "level description=")) {
      std::string description = AfterEquals(line);
      CutTrailingBelow(description, 32, int(description.size()));
      description = win::Lower(description);
      if (win::EqualNoCase(level, "default") || !(description.empty() || Holds(description, "if used, add"))) continue;
      ++count;
      if (count <= 10)
        list += (count > 1 ? "; " : "") + level;
      else if (count == 11)
        list += " ...";
    }
  }
  cell = count ? win::FormatText("%d%%TIP%%%s", count, list.c_str()) : "OK";
  return count;
}

int EvalDrawingScale(const std::string& designFile, std::string& cell, double& scale) {
  cell = German() ? "fehlt" : "none";
  scale = 1.0;
  if (Holds(FileName(designFile), "Border")) {
    cell = "N/A for Ref";
    WriteLog("\tJUST A REF FILE IGNORE DRGSCALE %s\n", designFile.c_str());
    return 0;
  }
  std::string line, borderFile;
  double referenceScale = 1.0;
  {
    ReportLines report;
    if (!report.Open(designFile, "\tRef output missing %s")) return 1;
    if (report.Find("RULEMELD DRAWINGSCALE=", line, 244)) {
      scale = std::atof(AfterEquals(line).c_str());
      const bool check = std::fabs(3 * std::trunc(scale) - 3 * scale) >= 0.1;
      cell = win::FormatText(check ? "user %4.2f%%TIP%%Check Scale" : "user %4.2f", scale);
      return -1;
    }
    // The path is looked at in lower case; the caller's text stays as it is.
    const std::string lowered = win::Lower(designFile);
    if (Holds(lowered, "border_")) return 1;
    report.Rewind();
    bool found = false;
    while (report.Next(line)) {
      if (!(report.Key(line, "  reference filename=") || report.Key(line, "off  reference filename=")) ||
          line.size() >= 244)
        continue;
      const size_t key = line.find("reference filename=");
      const size_t at = line.find("border_", key);
      if (at == std::string::npos) continue;
      std::string text = line.substr(at);
      CutTrailingBelow(text, 32, 2);
      // The border beside the drawing, else in the work folder.
      borderFile = OutputFolder(designFile) + text;
      if (!win::IsFile(borderFile)) borderFile = TempDir + text;
      found = true;
      break;
    }
    if (!found) return 1;
    // The scale line is the fifth after the file name, or the sixth when the fifth is not it.
    std::string scaleLine;
    int read = 0;
    for (; read < 5 && report.Next(line); ++read) scaleLine = line;
    if (read < 5 || (!report.Key(scaleLine, "  reference Scale=") && !report.Next(scaleLine))) scaleLine.clear();
    if (scaleLine.find('=') != std::string::npos) referenceScale = std::atof(AfterEquals(scaleLine).c_str());
  }
  const std::string savedReport = DesignFileReportPath;
  if (!MakeDesignFileReport(borderFile, DesignFileReportPath, 0)) {
    DesignFileReportPath = savedReport;
    return 1;
  }
  std::string borderCell;
  double borderScale = 1.0;
  EvalDrawingScale(borderFile, borderCell, borderScale);
  if (borderScale <= 0) {
    cell = "border=>none";
  } else {
    const double total = borderScale * referenceScale;
    cell = win::FormatText(OffThirds(total) ? "user %4.2f%%TIP%%Check Scale" : "border %4.2f", total);
  }
  DesignFileReportPath = savedReport;
  return 0;
}

namespace {

// cell: `absent`, or `present` when a report line holds `key`; the result of the line's finding.
int FlagCheck(const std::string& designFile, std::string& cell, const char* key, const char* absent,
              const char* present, int presentResult) {
  cell = absent;
  ReportLines report;
  if (!report.Open(designFile, "\tRef output missing %s")) return 1;
  std::string line;
  if (!report.Find(key, line)) return 0;
  cell = present;
  return presentResult;
}

}  // namespace

int EvalInroads(const std::string& designFile, std::string& cell) {
  return FlagCheck(designFile, cell, "INROADS FILE", "no", "yes", 0);
}

int EvalIs3d(const std::string& designFile, std::string& cell) {
  return FlagCheck(designFile, cell, "model3d=1", "2D", "3D", 0);
}

int EvalAcadLinestyles(const std::string& designFile, std::string& cell) {
  return FlagCheck(designFile, cell, "AUTOCAD LINESTYLE", "no", "yes", 1);
}

int EvalLinestyleScale(const std::string& designFile, std::string& cell) {
  cell = "n/a";
  ReportLines report;
  if (!report.Open(designFile, "\tRef output missing %s")) return 1;
  std::string line;
  while (report.Next(line)) {
    if (!report.Key(line, "LINESTYLESCALE") || line.find('=') == std::string::npos || line.size() >= 244) continue;
    const double v = std::atof(AfterEquals(line).c_str());
    if (std::fabs(v) < 0.0001)
      cell = "1.0";
    else if (std::fabs(v - 1) < 0.0001)
      cell = win::FormatText("%4.2f", 1.0);
    else
      cell = win::FormatText(OffThirds(v) ? "%5.3f%%TIP%%Check Scale" : "%5.3f", v);
    break;
  }
  return 0;
}

int RunCheck(int checkId, const std::string& designFile, const std::string& /*extra*/, std::string& cell,
             std::string& tip) {
  cell = "undefined";
  tip.clear();
  WriteLog("\tPerform Check=%d on %s\n", checkId, designFile.c_str());
  double scale = 1.0;
  int result = -1;
  switch (checkId) {
    case 1010: result = EvalWatermark(designFile, 0, cell); break;
    case 1012: result = EvalWatermark(designFile, 1, cell); break;
    case 1030: result = EvalReferences(designFile, 0, cell); break;
    case 1031: result = EvalReferences(designFile, 1, cell); break;
    case 1032: result = EvalReferences(designFile, 2, cell); break;
    case 1034: result = EvalReferences(designFile, 3, cell); break;
    case 1065: result = EvalLevelDescs(designFile, cell); break;
    case 1070: result = EvalUnnamedCells(designFile, cell); break;
    case 1080:
    case 1081: result = EvalAcadLinestyles(designFile, cell); break;
    case 1090: result = EvalWorkingUnits(designFile, cell); break;
    case 2100: result = EvalIs3d(designFile, cell); break;
    case 2250: result = EvalInroads(designFile, cell); break;
    case 3010: result = EvalDrawingScale(designFile, cell, scale); break;
    case 4030: result = EvalLinestyleScale(designFile, cell); break;
    default: break;
  }
  if (cell.size() > kCellMax) cell.resize(kCellMax);
  return result;
}
