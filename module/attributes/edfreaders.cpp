#include "attributes/edfreaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/runner.h"
#include "winapi/winapi.h"

int PopFromEdfTrace = 0;

namespace {

constexpr size_t kReportText = 255;
constexpr size_t kValueMax = 511;
constexpr int kTitleSlots = 43;
constexpr int kSignatureSlots = 193;
constexpr size_t kMaxDictionaries = 25;
const char kNotV8Line[] = "Not a V8 dgn file.";

bool Holds(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

// The text after the first occurrence of key ("" when absent).
std::string After(const std::string& line, const char* key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return {};
  std::string rest = line.substr(at + std::strlen(key));
  if (rest.size() > kReportText) rest.resize(kReportText);
  return rest;
}

void RemoveAll(std::string& s, const std::string& what) {
  for (size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
}

// The report of one design file, open for reading; closed with the object.
class Report {
 public:
  explicit Report(const std::string& path) : file_(win::OpenFile(path, "rb")) {}
  ~Report() {
    if (file_) std::fclose(file_);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  // The next non-empty line; false at the end.
  bool Next(std::string& line) {
    ReadLineBytes(file_, line, cursor_);
    return !line.empty();
  }
  // The next non-empty line that begins a line of the report, passing over the rest of a cut one.
  bool NextLineStart(std::string& line) {
    while (Next(line))
      if (LineStart()) return true;
    return false;
  }
  // Whether the line last read begins a line of the report.
  bool LineStart() const { return cursor_.lineStart; }
  // Whether the line last read is the report's line of `key`: the key where the report writes
  // it, at the start of a line. A drawing's text inside a line is never taken for one.
  bool Key(const std::string& line, const char* key) const { return KeyLine(line, cursor_, key); }
  // Reads the next n lines into slots 0..n-1: a line of 10 or more characters gives the text
  // after its first 9, cleaned and trimmed; a shorter line leaves its slot empty. A line the
  // line reader cut fills one slot with its first part: the rest of it is no line of its own,
  // so the texts after it keep their slots.
  std::vector<std::string> Slots(int n) {
    std::vector<std::string> slots(n);
    std::string line;
    for (int i = 0; i < n && NextLineStart(line); ++i) {
      if (line.size() < 10) continue;
      std::string text = line.substr(9);
      CleanEdfText(text);
      text = win::Trim(text, " ");
      if (text.size() > kReportText) text.resize(kReportText);
      slots[i] = text;
    }
    return slots;
  }

 private:
  std::FILE* file_;
  LineCursor cursor_;
};

// The cell name of a "CELL name=" line: the text after its first 10 characters, without up
// to two trailing control characters.
bool CellName(const Report& report, const std::string& line, std::string& name) {
  if (!report.Key(line, "CELL name=")) return false;
  name = line.substr(10);
  if (name.size() > kReportText) name.resize(kReportText);
  for (int k = 0; k < 2 && !name.empty() && (unsigned char)name.back() < 32; ++k) name.pop_back();
  return true;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (win::EqualNoCase(name, n)) return true;
  return false;
}

const std::string& Slot(const std::vector<std::string>& slots, int n) {
  static const std::string kEmpty;
  return n >= 0 && n < (int)slots.size() ? slots[n] : kEmpty;
}

// Slot n+1, then slot n+2 and slot n, each after a blank, as far as they hold text.
std::string Join(const std::vector<std::string>& slots, int n) {
  const std::string& first = Slot(slots, n + 1);
  if (first.empty()) return Slot(slots, n);
  std::string text = first;
  if (!Slot(slots, n + 2).empty()) text += " " + Slot(slots, n + 2);
  if (!text.empty() && !Slot(slots, n).empty()) text += " " + Slot(slots, n);
  if (text.size() > kReportText) text.resize(kReportText);
  return text;
}

int HighestRevisionRow(const EdfSignatureCell& cell) {
  int best = -1, result = 0;
  for (int r = 0; r < 8; ++r) {
    const std::string& v = cell.rows[r].revision;
    if (v.empty()) continue;
    if (v[0] >= '0' && v[0] <= '9') {
      int n = std::atoi(v.c_str());
      if (n > best - 1000) {
        result = r;
        best = n + 1000;
      }
    } else if ((int)(signed char)v[0] > best) {
      // Letters rank below every number; a letter O counts lowest of all.
      result = r;
      best = (signed char)v[0];
      if (v[0] == 'O' || v[0] == 'o') best = 0;
    }
  }
  return result;
}

// The location named by the last word of TITLE1, when a line of sys\locations.txt holds it.
std::string LookupLocation(const std::string& title1) {
  if (title1.size() < 2) return {};
  size_t blank = title1.rfind(' '), dash = title1.rfind('-');
  size_t cut = blank == std::string::npos ? dash : dash == std::string::npos ? blank : std::max(blank, dash);
  if (cut == std::string::npos) return {};
  std::string word = win::Upper(title1.substr(cut + 1));
  if (word.size() >= 257) return {};
  std::FILE* f = win::OpenFile(HomeDir + "sys\\locations.txt", "rb");
  if (!f) return {};
  std::string line, found;
  for (ReadLineBytes(f, line); !line.empty(); ReadLineBytes(f, line)) {
    if (line.find(word) != std::string::npos) {
      found = word;
      break;
    }
  }
  std::fclose(f);
  return found;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string EdfReportPath(const std::string& designFile) {
  PathParts parts = SplitPath(designFile);
  return TempDir + parts.name + ".output.txt";
}

bool RunSheetprobe(const std::string& designFile, bool* damaged) {
  if (damaged) *damaged = false;
  const std::string report = EdfReportPath(designFile);
  // A report already there may be another drawing's of the same file name, or left by an earlier
  // run: it goes first, so that a run that fails or does not start leaves no report to read.
  if (win::Exists(report) && !win::DeleteFile(report)) {
    WriteLog("\t%s: the old report %s could not be removed; the drawing is not read (%s)\n", designFile.c_str(),
             report.c_str(), FileErrorText().c_str());
    return false;
  }
  if (!CommandLineValueOk(designFile.c_str(), "design file")) return true;
  const std::string program = HomeDir + "sys\\sheetprobe.exe";
  const std::string parameters = " \"" + designFile + "\" -1 0 0 0 \"" + report + "\"";
  int32_t status = -1;
  const int32_t code = RunAndWaitA(program.c_str(), parameters.c_str(), &status, 1200);
  if (status == 0 && code == kSheetprobeDamaged) {
    WriteLog("\t***DAMAGED*** %s: sheetprobe cannot read the design file whole\n", designFile.c_str());
    if (damaged) *damaged = true;
  }
  return true;
}

namespace {

// The title cell of the report as it stands.
int ReadTitleReport(const std::string& designFile, EdfTitleCell& values) {
  values = EdfTitleCell();
  Report report(EdfReportPath(designFile));
  if (!report.IsOpen()) return -1;
  std::string line, name;
  report.Next(line);
  if (line.compare(0, sizeof kNotV8Line - 1, kNotV8Line) == 0) {
    values.plantArea = "Not a v8 DGN - cannot process";
    return 0;
  }
  report.Next(line);
  std::vector<std::string> slots;
  bool found = false;
  while (report.Next(line)) {
    if (!CellName(report, line, name)) continue;
    if (IsOneOf(name, {"G-A1 TITLE DATA INFILL (5 DIGITS) v1", "G-B1 TITLE DATA INFILL (5 DIGITS) v1",
                       "G-A1 TITLE DATA INFILL (5 DIGITS) v2", "G-B1 TITLE DATA INFILL (5 DIGITS) v2",
                       "G-A1 TITLE DATA INFILL (5 DIGITS) v3", "G-B1 TITLE DATA INFILL (5 DIGITS) v3"}))
      return -4;
    if (IsOneOf(name, {"G-A1 TITLE DATA INFILL (5 DIGITS) v4", "G-B1 TITLE DATA INFILL (5 DIGITS) v4",
                       "G-A1 TITLE DATA INFILL (5 DIGITS) v5", "G-B1 TITLE DATA INFILL (5 DIGITS) v5"})) {
      if (found) return -5;
      found = true;
      slots = report.Slots(kTitleSlots);
    }
  }
  values.title1 = Slot(slots, 1);
  values.title2 = Slot(slots, 2);
  values.title3 = Slot(slots, 3);
  values.title4 = Slot(slots, 4);
  values.scale = Slot(slots, 7);
  values.plantArea = Slot(slots, 0);
  values.discipline = Slot(slots, 5);
  values.numberPart = Slot(slots, 6);
  values.sequenceNo = Slot(slots, 8);
  values.revision = Slot(slots, 41);
  return 1;
}

// The signature cell of the report as it stands.
int ReadSignatureReport(const std::string& designFile, EdfSignatureCell& cell) {
  cell = EdfSignatureCell();
  Report report(EdfReportPath(designFile));
  if (!report.IsOpen()) return -1;
  std::string line, name;
  report.Next(line);
  report.Next(line);
  std::vector<std::string> slots;
  bool found = false;
  while (report.Next(line)) {
    if (!CellName(report, line, name)) continue;
    if (IsOneOf(name, {"G-A1 SIGNATURE DATA INFILL v4", "G-B1 SIGNATURE DATA INFILL v4",
                       "G-A1 SIGNATURE DATA INFILL v5", "G-B1 SIGNATURE DATA INFILL v5"})) {
      if (found) return 0;
      found = true;
      slots = report.Slots(kSignatureSlots);
    }
  }
  for (int r = 0; r < 8; ++r) {
    const int s = r < 4 ? 21 + 5 * r : 1 + 5 * (r - 4);
    const int t = r < 4 ? 122 + 16 * r : 99 + r;
    const int u = r < 4 ? 107 + 16 * r : 43 + 15 * (r - 4);
    EdfSignatureRow& row = cell.rows[r];
    row.revision = Slot(slots, s);
    row.date = Slot(slots, t).empty() ? Slot(slots, s + 1) : Slot(slots, t);
    row.comment = Join(slots, s + 2);
    row.authoriser = Join(slots, u + 12);
    if (row.authoriser.empty()) row.authoriser = Join(slots, u + 9);
  }
  cell.approvalRevision = Slot(slots, 179);
  cell.approvalSignatory = Slot(slots, 177);
  cell.firstText = Slot(slots, 0);
  return HighestRevisionRow(cell);
}

}  // namespace

int ReadTitleCell(const std::string& designFile, EdfTitleCell& values) {
  values = EdfTitleCell();
  if (!RunSheetprobe(designFile)) return -1;
  return ReadTitleReport(designFile, values);
}

int ReadSignatureCell(const std::string& designFile, EdfSignatureCell& cell) {
  cell = EdfSignatureCell();
  if (!RunSheetprobe(designFile)) return -1;
  return ReadSignatureReport(designFile, cell);
}

int ReadWatermarks(const std::string& designFile, EdfWatermark& consultant, EdfWatermark& client) {
  consultant = EdfWatermark();
  client = EdfWatermark();
  const std::string path = EdfReportPath(designFile);
  if (!win::Exists(path)) {
    WriteLog("\t%s: extracting sig from\n", designFile.c_str());
    RunSheetprobe(designFile);
  }
  Report report(path);
  std::string line;
  if (!report.IsOpen() || !report.Next(line)) return 0;
  if (line.compare(0, sizeof kNotV8Line - 1, kNotV8Line) == 0) return 0;
  report.Next(line);
  report.Next(line);
  if (report.Key(line, "Watermark Start")) WriteLog("\t%s\n", "Watermark found");
  EdfWatermark* current = nullptr;
  auto bothRead = [&] { return client.present && consultant.present; };
  while (report.Next(line)) {
    if (report.Key(line, "Watermark Cell=")) {
      if (report.Key(line, "Watermark Cell=T-KRLMIN WATERMARK")) {
        current = &client;
        client.present = 1;
        client.cell = "KRLMIN";
      } else {
        current = &consultant;
        consultant.present = 1;
        std::string cell = line;
        for (const char* word : {"KRLMIN ", " KRLMIN", "CELL ", " CELL", " WATERMARK", " WMK", " WMRK",
                                 " WMARK", "KRL ", " KRL"})
          RemoveAll(cell, word);
        cell = cell.size() > 15 ? cell.substr(15) : std::string();
        if (cell.size() > kReportText) cell.resize(kReportText);
        consultant.cell = cell;
      }
    }
    if (current) {
      if (report.Key(line, "Watermark Status=OK")) current->statusOk = 1;
      else if (report.Key(line, "Watermark Status=File Modified")) current->statusOk = 0;
      if (report.Key(line, "Watermark Status=")) current->status = After(line, "Watermark Status=");
      if (report.Key(line, "Watermark Stamped By User=")) current->stampedBy = After(line, "Watermark Stamped By User=");
      if (report.Key(line, "Watermark Date Stamped=")) current->dateStamped = After(line, "Watermark Date Stamped=");
      if (report.Key(line, "Watermark Excluded Cells=")) current->excludedCells = After(line, "Watermark Excluded Cells=");
      if (report.Key(line, "Watermark Created By Sheetmeld Server Version=4.2")) current->cadBuild = "SHM v4.2";
      if (report.Key(line, "Watermark Was certified Against The Following Dictionaries=")) {
        while (report.Next(line)) {
          if (Holds(line, "Plant Design")) current->dictionaryCode = "P";
          if (Holds(line, "Electrical_Cells")) current->dictionaryCode = "E";
          if (Holds(line, "Mechanical_Cells")) current->dictionaryCode = "M";
          if (Holds(line, "Concrete")) current->dictionaryCode = "C";
          if (Holds(line, ": ")) {
            std::string build = After(line, ": ");
            current->cadBuild = build.substr(0, build.find('\\'));
          }
          if (report.Key(line, "Watermark End")) break;
          // One dictionary a report line: the rest of a line the reader cut is no entry of its own.
          if (current->dictionaries.size() < kMaxDictionaries && report.LineStart()) {
            std::string d = line.size() > kReportText ? line.substr(0, kReportText) : line;
            for (int k = 0; k < 2 && !d.empty(); ++k)
              if (d.back() == '.' || d.back() == ',' || (unsigned char)d.back() < 32) d.pop_back();
            current->dictionaries.push_back(d);
          }
        }
      }
    }
    if (report.Key(line, "Watermark End") && bothRead()) break;
  }
  return 1;
}

int ExtractDrawingValues(const std::string& designFile, EdfTitleValuesRecord& values, EdfDrawingExtras& extras) {
  extras = EdfDrawingExtras();
  // One sheetprobe run per drawing: its report serves the title, signature and watermark readers.
  // When an old report could not be removed first, nothing is read from it.
  const bool fresh = RunSheetprobe(designFile, &extras.damaged);
  // A damaged drawing has no report: nothing of it can be read, which is not the same as a
  // drawing whose title block is empty.
  if (extras.damaged) {
    values = EdfTitleValuesRecord();
    return 0;
  }
  EdfTitleCell title;
  if (fresh) ReadTitleReport(designFile, title);
  values.TITLE1 = title.title1;
  values.TITLE2 = title.title2;
  values.TITLE3 = title.title3;
  values.TITLE4 = title.title4;
  values.SCALE = title.scale;

  EdfSignatureCell signature;
  int b = fresh ? ReadSignatureReport(designFile, signature) : -1;
  const EdfSignatureRow& row = signature.rows[b < 0 ? 0 : b];
  values.HighestRev = row.revision;
  values.RevDate = row.date;
  values.RevComment = row.comment;
  values.RevAuthorisedBy = row.authoriser;
  extras.firstSignatureText = extras.firstSignatureText2 = signature.firstText;

  extras.location = LookupLocation(values.TITLE1);

  // The approval belongs to the highest revision only when its revision text is that
  // revision's, as a whole (letters and numbers alike).
  if (!signature.approvalRevision.empty() && win::EqualNoCase(signature.approvalRevision, values.HighestRev))
    extras.approvalSignatory = signature.approvalSignatory;

  EdfWatermark consultant, client;
  if (fresh) ReadWatermarks(designFile, consultant, client);
  values.ConsultantWatermark = consultant.statusOk;
  values.ClientWatermark = client.statusOk;
  values.CertDate = client.dateStamped;
  values.CadBuild = consultant.cadBuild;
  extras.consultantCell = consultant.cell;
  extras.consultantExcludedCells = consultant.excludedCells;
  extras.consultantStampedBy = consultant.stampedBy;
  extras.consultantDateStamped = consultant.dateStamped;
  extras.consultantDictionaries = consultant.dictionaries;
  extras.emptyText.clear();

  extras.drawingNumber = title.plantArea + "-" + title.numberPart + title.discipline + "-" + title.sequenceNo + title.revision;
  return 1;
}

void CleanEdfText(std::string& text) {
  for (const char* what : {"\n", "\r", ", string =", "<<", ">>"}) RemoveAll(text, what);
}

void CleanEdfValue(std::string& value, std::string& notes, const char* label) {
  const std::string head = label ? label : "";
  bool sixNoted = false, controlNoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char& c = value[i];
    if (c == '\'' || c == '"') {
      c = ' ';
      notes += head + " -> changed quote to space in '" + value + "'\n";
    }
    if (value[i] == 6) {
      value[i] = 'I';
      if (!sixNoted) notes += head + " -> changed chr(6) to 'I' in '" + value + "'\n";
      sixNoted = true;
    }
    // Only control characters go: bytes from 0x80 up are the letters and signs of Windows-1252
    // (umlauts, the degree sign) and stay part of the value.
    const int code = (unsigned char)value[i];
    if (code < 32) {
      value[i] = ' ';
      if (!controlNoted) {
        char note[64];
        std::snprintf(note, sizeof note, " -> changed chr(%d) to '?' in  '", code);
        notes += head + note + value + "'\n";
      }
      controlNoted = true;
    }
    if (value.compare(i, 3, "%%d") == 0) value.replace(i, 3, "DEG");
    if (value[i] == '^') value.replace(i, 1, "DEG");
    if (value.size() > kValueMax) value.resize(kValueMax);
  }
}

int NormaliseEdfDate(std::string& text) {
  if (text.empty()) return 1;
  std::string t = text;
  if (t.size() < 12) {
    for (int k = 0; k < 2; ++k) {
      size_t dot = t.find('.');
      if (dot != std::string::npos) t[dot] = '/';
    }
  }
  size_t first = t.find('/');
  if (first == std::string::npos) {
    WriteLog("\n\t***DATE ERROR** no first slash in '%s' ", t.c_str());
    return 0;
  }
  size_t second = t.find('/', first + 1);
  if (second == std::string::npos) {
    WriteLog("\n\t***DATE ERROR** no second slash in '%s'", t.substr(0, first).c_str());
    return 0;
  }
  int day = std::atoi(t.c_str());
  int month = std::atoi(t.c_str() + first + 1);
  int year = std::atoi(t.c_str() + second + 1);
  if (PopFromEdfTrace) {
    WriteLog("\n\tinput mon %s", t.c_str() + first + 1);
    WriteLog("\n\tinput yr %s", t.c_str() + second + 1);
  }
  if (year >= 67 && year <= 99) year += 1900;
  else if (year >= 0 && year <= 66) year += 2000;
  if (PopFromEdfTrace) WriteLog("\n\tchecked date %d/%d/%d", day, month, year);
  // The day must exist in its month: 31/02 or 29/02 of a common year is refused.
  if (!(year > 1920 && year < 2050 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month)))
    return 0;
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  text = out;
  return 1;
}
