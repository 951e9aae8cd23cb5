// The populate mode: the FieldFill design application with its crvn macro project. It runs the
// key-ins of the start-up script (-iS): NEWFILE opens a drawing, POPULATE fills the enter-data
// fields of its title cell from the document record "<base>.XML" beside it, QUIT ends.
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "docrecord.h"
#include "dgnwalk/dgnwalk.h"
#include "ustation.h"
#include "winapi/winapi.h"

namespace ustation {
namespace {

constexpr const char* kMacroMarker = "crvn macro project";
constexpr size_t kScriptMaxBytes = 4 << 20;
constexpr size_t kSummaryMax = 89;   // a line of populate.log stays under 90 characters

// The title cell's texts (numbered from 1 after the cell header) and the record values they take.
const struct {
  int text;
  const char* tag;
} kFields[] = {
    {1, "PLANT_AREA_CODE"}, {2, "TITLE1"}, {3, "TITLE2"}, {4, "TITLE3"},  {5, "TITLE4"},
    {6, "DISCIPLINE_CODE"}, {8, "SCALE"},  {9, "SEQNO"},  {42, "REVISION_NO"},
};

std::vector<std::string> g_script;



// The text a record value takes in its field, in the form the title-block readers read it back:
// the plant area text holds the location prefix before the area code (NB and 12 read back as
// NB12), and the revision text holds the revision after its slash (B reads back as /B, so that
// the drawing number composed from the title block is the document's). false: the record has no
// value for the field.
bool FieldValue(const std::map<std::string, std::string>& values, const char* tag, std::string& value) {
  auto it = values.find(tag);
  if (it == values.end()) return false;
  value = it->second;
  const std::string_view name(tag);
  if (name == "PLANT_AREA_CODE") {
    auto prefix = values.find("LOCATION_PREFIX");
    if (prefix != values.end()) {
      const std::string p = win::TrimLine(prefix->second);
      if (!p.empty() && win::TrimLine(value).compare(0, p.size(), p) != 0) value = p + win::TrimLine(value);
    }
  } else if (name == "REVISION_NO") {
    const std::string r = win::TrimLine(value);
    if (!r.empty() && r[0] != '/') value = "/" + r;
  }
  return true;
}

bool ReadBounded(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while (bytes.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  if (bytes.size() > limit) bytes.resize(limit);
  return true;
}

std::string MacroPath(const Run& run) {
  std::string ws = run.args.workspace;
  if (!ws.empty() && ws.back() != '\\' && ws.back() != '/') ws += '\\';
  return ws + "system\\vba\\crvn.mvba";
}

std::string FileNameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// One line of populate.log, kept under 90 characters: the drawing's name (at most 60 of them)
// first, then as much of what happened as fits.
void Summary(const std::string& populateLog, const std::string& drawing, const std::string& what) {
  std::string name = FileNameOf(drawing);
  if (name.size() > 60) name.resize(60);
  std::string line = (name + " " + what).substr(0, kSummaryMax);
  if (std::FILE* f = win::OpenFile(populateLog, "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The drawing's own log "<base>.log" beside it.
class DrawingLog {
 public:
  explicit DrawingLog(const std::string& drawing)
      : f_(win::OpenFile(FolderOf(drawing) + BaseName(drawing) + ".log", "wb")) {}
  ~DrawingLog() {
    if (f_) std::fclose(f_);
  }
  void Line(const std::string& text) {
    if (f_) std::fprintf(f_, "%s\n", text.c_str());
  }
 private:
  std::FILE* f_;
};

void PopulateDrawing(Run& run, const std::string& drawing, const std::string& populateLog) {
  DrawingLog dlog(drawing);
  dlog.Line("FieldFill populate " + drawing);
  auto leave = [&](const std::string& why) {
    run.Log("\t%s: %s, left unchanged\n", drawing.c_str(), why.c_str());
    dlog.Line(why + ", left unchanged");
    Summary(populateLog, drawing, "not populated: " + why);
  };

  dgnwalk::DrawingEditor editor;
  dgnwalk::OpenResult opened = editor.Open(drawing);
  if (opened != dgnwalk::OpenResult::Ok) return leave(editor.FailureText(opened));

  const std::string recordPath = FolderOf(drawing) + BaseName(drawing) + ".XML";
  std::string bytes;
  std::map<std::string, std::string> values;
  if (!ReadBounded(recordPath, kRecordMaxBytes, bytes)) return leave("no record " + FileNameOf(recordPath));
  if (!ParseDocRecord(bytes, values)) return leave("no document record in " + FileNameOf(recordPath));

  std::string cellName;
  std::vector<dgnwalk::TextRef> texts = editor.TitleCellTexts(&cellName);
  if (texts.empty()) return leave("no title cell");
  dlog.Line("title cell " + cellName);

  // Every value must fit its field whole before any is written: a drawing is filled completely
  // or left as it was.
  struct Fill {
    const char* tag;
    const dgnwalk::TextRef* text;
    std::string value;
  };
  std::vector<Fill> fills;
  std::string tooLong;
  for (const auto& f : kFields) {
    std::string value;
    if (!FieldValue(values, f.tag, value)) {
      dlog.Line(std::string(f.tag) + ": absent, field left");
      continue;
    }
    std::string current;
    if (size_t(f.text) > texts.size() || !editor.FirstField(texts[size_t(f.text) - 1], current)) {
      dlog.Line(std::string(f.tag) + ": text #" + std::to_string(f.text) + " has no enter-data field");
      continue;
    }
    if (win::TrimLine(value).size() > current.size()) {
      const std::string why = std::string(f.tag) + " '" + value + "' is longer than its field of " +
                              std::to_string(current.size()) + " characters";
      dlog.Line(why);
      if (tooLong.empty()) tooLong = why;
      continue;
    }
    fills.push_back({f.tag, &texts[size_t(f.text) - 1], win::TrimLine(value)});
  }
  if (!tooLong.empty()) return leave(tooLong);

  int filled = 0;
  for (const Fill& f : fills) {
    dgnwalk::FieldChange change;
    if (!editor.SetEnterDataField(*f.text, f.value, change)) continue;
    ++filled;
    dlog.Line(std::string(f.tag) + ": '" + change.oldValue + "' -> '" + change.newValue + "'");
  }
  if (editor.Changed()) {
    std::string packed, why;
    if (!editor.Pack(packed, why) || !ReplaceFile(drawing, packed, why)) return leave("not written: " + why);
  }
  run.Log("\t%s: %d fields populated\n", drawing.c_str(), filled);
  dlog.Line(std::to_string(filled) + " fields populated");
  Summary(populateLog, drawing, "populated, " + std::to_string(filled) + " fields");
}

}  // namespace

bool PopulateReady(Run& run) {
  const std::string script = run.Input('S');
  std::string bytes;
  if (script.empty() || !ReadBounded(script, kScriptMaxBytes, bytes)) {
    run.Log("start-up script (-iS) '%s' not found\n", script.c_str());
    return false;
  }
  g_script.clear();
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    g_script.push_back(win::TrimLine(bytes.substr(at, end - at)));
    at = end + 1;
  }
  for (const std::string& line : g_script) {
    if (!win::EqualNoCase(line, "VBA LOAD CRVN.MVBA")) continue;
    const std::string macro = MacroPath(run);
    if (run.args.workspace.empty() || !FileHolds(macro, kMacroMarker)) {
      run.Log("macro project '%s' not found\n", macro.c_str());
      return false;
    }
  }
  return true;
}

void PopulateWork(Run& run) {
  const std::string populateLog = FolderOf(run.Input('S')) + "populate.log";
  run.Log("\tdesign file (-iD) %s\n", run.Input('D').c_str());
  bool macroLoaded = false;
  std::string current;
  for (const std::string& line : g_script) {
    if (line.empty()) continue;
    if (win::EqualNoCase(line, "VBA LOAD CRVN.MVBA")) {
      macroLoaded = true;
      run.Log("\tkey-in %s\n", line.c_str());
    } else if (line.size() > 8 && win::StartsWithNoCase(line, "NEWFILE ")) {
      current = win::TrimLine(line.substr(8));
      run.Log("\tkey-in NEWFILE %s\n", current.c_str());
    } else if (win::EqualNoCase(line, "POPULATE")) {
      if (!macroLoaded) run.Log("\tPOPULATE without the macro project loaded: skipped\n");
      else if (current.empty()) run.Log("\tPOPULATE without a drawing: skipped\n");
      else PopulateDrawing(run, current, populateLog);
    } else if (win::EqualNoCase(line, "QUIT")) {
      run.Log("\tkey-in QUIT\n");
      break;
    } else {
      run.Log("\tkey-in (not run here) %s\n", line.c_str());
    }
  }
}

}  // namespace ustation
