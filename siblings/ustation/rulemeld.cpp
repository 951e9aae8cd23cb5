// The compliance-checker mode: one check per graphic element of the drawing (a cell header passes
// when its name is listed in the standard, any other element when its level is allowed), then
// "Report_inf_1.csv" (header, one result line, a summary) or, with ReportAllErrors = 1,
// "Report_all_1.csv" with one line per error; watermark cells are not checked. With -iCERTIFY it
// then stamps the watermark cell the job's WaterMarkCell line names (OK without errors, else
// Conform Failed), replacing an earlier one. Its log is the batch log under APPDATA; what stops it
// is logged as "ERROR: ...".
#include "rulemeld.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dgnstamp.h"
#include "dgnwalk/dgnwalk.h"
#include "winapi/winapi.h"

namespace ustation {
namespace {

constexpr size_t kMaxJobBytes = 1 << 20;
constexpr std::string_view kBlanks = " \t\r\n";   // cut from both ends of a job line and its parts

bool ReadBounded(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while (bytes.size() < kMaxJobBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  if (bytes.size() > kMaxJobBytes) bytes.resize(kMaxJobBytes);
  return true;
}

template <class Each>
void ForEachLine(const std::string& text, Each each) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    each(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

std::string BatchLogPath() {
  std::string appData;
  if (!win::GetEnv("APPDATA", appData)) return "";
  return appData + "\\velmora software\\rulemeld client\\log files\\batch report.log";
}

CheckerJob g_job;
Standard g_standard;

// A CSV field: commas and line ends would split the line.
std::string CsvSafe(std::string s) {
  for (char& c : s)
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  return s;
}

// Stamps the job's watermark cell: OK without errors, else Conform Failed; an earlier one of
// that name is replaced.
void Certify(Run& run, long checks, long passed, long errors) {
  if (g_job.watermarkCell.empty()) {
    run.Log("certify: the job names no WaterMarkCell, no watermark stamped\n");
    return;
  }
  dgnwalk::WatermarkValues w;
  w.totalVerified = static_cast<int32_t>(std::min<long>(checks, INT32_MAX));
  w.timeStamped = static_cast<int32_t>(std::time(nullptr));
  win::GetEnv("USERNAME", w.user);
  win::GetEnv("COMPUTERNAME", w.computerName);
  w.extraInfo = std::to_string(passed) + " passed, " + std::to_string(errors) + " errors";
  w.dictionaries = g_job.standardFile;
  w.status = errors == 0 ? 1 : 4;
  int replaced = 0;
  std::string why;
  if (StampWatermark(g_job.designFile, g_job.watermarkCell, w, replaced, why))
    run.Log("certify: watermark %s stamped (%s), %d earlier replaced\n", g_job.watermarkCell.c_str(),
            errors == 0 ? "OK" : "Conform Failed", replaced);
  else
    run.Log("ERROR: certify: watermark %s not stamped: %s\n", g_job.watermarkCell.c_str(), why.c_str());
}

}  // namespace

CheckerJob ParseCheckerJob(const std::string& text) {
  CheckerJob job;
  ForEachLine(text, [&](const std::string& raw) {
    std::string line = win::Trim(raw, kBlanks);
    if (line.empty() || line[0] == '#') return;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string name = win::Trim(line.substr(0, eq), kBlanks), value = win::Trim(line.substr(eq + 1), kBlanks);
    if (win::EqualNoCase(name, "DGN")) {
      size_t q = value.find(" ? ");
      job.designFile = win::Trim(value.substr(0, q), kBlanks);
    } else if (win::EqualNoCase(name, "CSVOutputDir")) {
      job.csvFolder = value;
    } else if (win::EqualNoCase(name, "ReportAllErrors")) {
      job.allErrors = value == "1";
    } else if (win::EqualNoCase(name, "FeatureTables")) {
      job.standardFile = value;
    } else if (win::EqualNoCase(name, "WaterMarkCell") && job.watermarkCell.empty()) {
      job.watermarkCell = value;
    }
  });
  return job;
}

Standard ParseStandard(const std::string& text) {
  Standard s;
  ForEachLine(text, [&](const std::string& raw) {
    std::string line = win::Trim(raw, kBlanks);
    if (line.empty() || line[0] == '#') return;
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) return;
    const std::string kind = line.substr(0, blank), value = win::Trim(line.substr(blank + 1), kBlanks);
    if (win::EqualNoCase(kind, "level")) {
      char* end = nullptr;
      unsigned long id = std::strtoul(value.c_str(), &end, 10);
      if (end != value.c_str() && *end == '\0' && id <= 0xffffffffUL) s.levels.insert(static_cast<uint32_t>(id));
    } else if (win::EqualNoCase(kind, "cell") && !value.empty()) {
      s.cells.insert(win::Upper(value));
    }
  });
  return s;
}

bool RulemeldReady(Run& run) {
  const std::string log = BatchLogPath();
  if (!log.empty()) run.SetLog(log);
  std::string text;
  const std::string jobPath = run.Input('J');
  if (jobPath.empty() || !ReadBounded(jobPath, text)) {
    run.Log("ERROR: job file '%s' not found\n", jobPath.c_str());
    return false;
  }
  g_job = ParseCheckerJob(text);
  if (g_job.designFile.empty() || !win::IsFile(g_job.designFile)) {
    run.Log("ERROR: design file '%s' not found\n", g_job.designFile.c_str());
    return false;
  }
  if (g_job.csvFolder.empty() || !win::IsFolder(g_job.csvFolder)) {
    run.Log("ERROR: CSV output folder '%s' not found\n", g_job.csvFolder.c_str());
    return false;
  }
  if (g_job.standardFile.empty() || !ReadBounded(g_job.standardFile, text)) {
    run.Log("ERROR: standard file '%s' not found\n", g_job.standardFile.c_str());
    return false;
  }
  g_standard = ParseStandard(text);
  return true;
}

void RulemeldWork(Run& run) {
  if (run.faults.noOutput) {
    run.Log("no output (test fault)\n");
    return;
  }
  dgnwalk::DrawingEditor editor;
  dgnwalk::OpenResult opened = editor.Open(g_job.designFile);
  if (opened != dgnwalk::OpenResult::Ok) {
    run.Log("ERROR: %s: %s\n", g_job.designFile.c_str(), editor.FailureText(opened).c_str());
    return;
  }
  struct Failure {
    int64_t id;
    uint32_t level;
    std::string why;
  };
  std::vector<Failure> failures;
  long checks = 0;
  bool inWatermark = false;   // a watermark cell and its components are a stamp, not drawing content
  for (dgnwalk::EditCache& ec : editor.GraphicCaches()) {
    dgnwalk::Cache cache{ec.bytes};
    dgnwalk::WalkCache(cache, [&](const dgnwalk::Element& e) {
      dgnwalk::WatermarkRecord record;
      if (e.hdr.type == 2) inWatermark = dgnwalk::ReadWatermarkRecord(e, record) == 1;
      else if (!e.hdr.complex()) inWatermark = false;
      if (inWatermark || e.hdr.deleted() || !e.hdr.isGraphics()) return;
      ++checks;
      if (e.hdr.type == 2) {
        const std::string name = dgnwalk::FindStringLinkage(e, 1);
        if (!g_standard.cells.count(win::Upper(name))) failures.push_back({e.hdr.uniqueID, e.hdr.level, "cell " + name + " not in standard"});
      } else if (!g_standard.levels.count(e.hdr.level)) {
        failures.push_back({e.hdr.uniqueID, e.hdr.level, "level " + std::to_string(e.hdr.level) + " not allowed"});
      }
    });
  }
  const long errors = static_cast<long>(failures.size()), passed = checks - errors;
  std::string folder = g_job.csvFolder;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  const std::string fileName = CsvSafe(g_job.designFile);
  const std::string out = folder + (g_job.allErrors ? "Report_all_1.csv" : "Report_inf_1.csv");
  std::FILE* f = win::OpenFile(out, "wb");
  if (!f) {
    run.Log("ERROR: cannot write %s\n", out.c_str());
    return;
  }
  if (g_job.allErrors) {
    std::fprintf(f, "FileNo,DesignFile,ElementID,Level,Error\n");
    for (const Failure& x : failures)
      std::fprintf(f, "1,%s,%lld,%u,%s\n", fileName.c_str(), static_cast<long long>(x.id), x.level, CsvSafe(x.why).c_str());
  } else {
    std::fprintf(f, "FileNo,DesignFile,Model,Standard,Checked,Passed,Errors\n");
    std::fprintf(f, "1,%s,Default,%s,%ld,%ld,%ld\n", fileName.c_str(), CsvSafe(g_job.standardFile).c_str(), checks, passed, errors);
    std::fprintf(f, "Total,,,,%ld,%ld,%ld\n", checks, passed, errors);
  }
  std::fclose(f);
  run.Log("checked %s: %ld checks, %ld passed, %ld errors\n", g_job.designFile.c_str(), checks, passed, errors);
  if (run.args.flags.count("CERTIFY")) Certify(run, checks, passed, errors);
}

}  // namespace ustation
