#include "attributes/checkattsrules.h"

#include <cstdio>
#include <map>

#include "attributes/checkatts.h"
#include "attributes/checkattsreport.h"
#include "data/attrecord.h"
#include "data/attrowcache.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "data/xmlrecord.h"
#include "pwclient/aaapi.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "winapi/winapi.h"

StringList RequiredAtts;
int RequiredAttsLoaded = 0;
std::vector<Title1Fix> Title1Fixes;
int Title1FixesLoaded = 0;

using namespace checkatts;

namespace {

// Set while a pair is checked (from the look-up of its native name on): outside a pair every
// question reads afresh. A pair's log lines are held (LogHold) and go out together when it ends;
// a correction writes them first.
bool InPair = false;

// The attribute row of the document being checked, read once: every check reads several of its
// values. A folder's table is remembered for the run while a pair is checked.
AttRowCache Rows;

// The name, file name and state of the pair's documents, each read once a pair: the checks
// ask for them several times and a check writes attribute records only. State names are read
// once a run: they are the workflow's, which a check does not change.
struct DocFacts {
  bool found = false;
  std::string name, fileName;
  LONG stateId = 0;
};
std::map<std::pair<int32_t, int32_t>, DocFacts> PairDocs;
std::map<LONG, std::string> RunStates;   // state id -> name ("" when not found)

// A pair's span (from the look-up of its native name on): the documents' facts are read afresh
// when the outermost one starts. Outside a pair every question reads afresh.
class PairScope {
 public:
  PairScope() : outer_(!InPair) {
    if (!outer_) return;
    PairDocs.clear();
    InPair = true;
    Rows.KeepTables(true);
  }
  ~PairScope() {
    if (!outer_) return;
    InPair = false;
    Rows.KeepTables(false);
  }
  PairScope(const PairScope&) = delete;
  PairScope& operator=(const PairScope&) = delete;

 private:
  bool outer_;
};

// The facts of a selected document (the first by default).
void FactsFromSelection(DocFacts& f, LONG index = 0) {
  f.found = true;
  if (const wchar_t* v = aaApi_GetDocumentStringProperty(DOC_PROP_NAME, index)) f.name = PwText(v);
  if (const wchar_t* v = aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, index)) f.fileName = PwText(v);
  f.stateId = aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, index);
}

// The facts of the documents of the folder being checked, taken from its listing: its pairs'
// native halves are not selected again one by one.
std::map<std::pair<int32_t, int32_t>, DocFacts> ListedDocs;

// The listing of folder p has just selected these documents, in this order.
void TakeListedFacts(int32_t p, const std::vector<int32_t>& ids) {
  ListedDocs.clear();
  for (size_t i = 0; i < ids.size(); ++i) FactsFromSelection(ListedDocs[{p, ids[i]}], (LONG)i);
}

const DocFacts& Facts(int32_t p, int32_t d) {
  if (!InPair) PairDocs.clear(), RunStates.clear();
  auto [it, added] = PairDocs.try_emplace({p, d});
  DocFacts& f = it->second;
  if (!added) return f;
  if (auto listed = ListedDocs.find({p, d}); InPair && listed != ListedDocs.end()) {
    f = listed->second;
    return f;
  }
  if (aaApi_SelectDocument(p, d) == 1) FactsFromSelection(f);
  return f;
}

// The twin look-up of a pair has just selected the published document by its name: its facts
// are taken from that selection instead of selecting it once more. When the first selected
// document is another one, nothing is taken.
void TakeSelectedFacts(int32_t p, int32_t d) {
  if (!InPair || aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0) != d ||
      aaApi_GetDocumentNumericProperty(DOC_PROP_PROJECTID, 0) != p)
    return;
  auto [it, added] = PairDocs.try_emplace({p, d});
  if (added) FactsFromSelection(it->second);
}

void DocName(int32_t p, int32_t d, std::string& name) { name = Facts(p, d).name; }

void DocFileName(int32_t p, int32_t d, std::string& fileName) {
  if (p == TestDocProjectId && d == TestDocDocumentId) GetDocFileName(p, d, fileName);
  else fileName = Facts(p, d).fileName;
}

void DocStateName(int32_t p, int32_t d, std::string& state) {
  const DocFacts& f = Facts(p, d);
  state.clear();
  if (!f.found) return;
  auto [it, added] = RunStates.try_emplace(f.stateId);
  if (added && aaApi_SelectState(f.stateId) == 1)
    if (const wchar_t* name = aaApi_GetStateStringProperty(STATE_PROP_NAME, 0)) it->second = PwText(name);
  state = it->second;
}

std::string Att(int32_t p, int32_t d, int32_t a, const char* name) { return Rows.Get(p, d, a, name); }

int SetAtt(int32_t p, int32_t d, int32_t a, const char* name, const std::string& value) {
  return Rows.Set(p, d, a, name, value);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void CutTrailingBelow33(std::string& s, int most) {
  for (int k = 0; k < most && !s.empty() && static_cast<unsigned char>(s.back()) < 33; ++k) s.pop_back();
}

void LoadRequiredAtts() {
  RequiredAttsLoaded = 1;
  RequiredAtts.clear();
  std::FILE* f = win::OpenFile(HomeDir + "sys\\Required_Atts.txt", "rb");
  if (!f) {
    WriteLog("\t REQ ATTS FILE FAILED (%s)", FileErrorText().c_str());
    return;
  }
  for (;;) {
    std::string line;
    bool full = ReadContentLine(f, line);
    if (!full && line.empty()) break;   // end of the file
    // A CR LF line keeps its CR: it is no character of the name.
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20) line.pop_back();
    if (line.size() >= 2) RequiredAtts.push_back(win::Widen(line));
    if (!full && std::feof(f)) break;
  }
  std::fclose(f);
}

void EnsureTitle1Fixes() {
  if (Title1FixesLoaded) return;
  Title1FixesLoaded = 1;
  if (LoadTitle1Fixes(HomeDir + "sys\\Title1_Fixes.txt", Title1Fixes) == 0)
    WriteLog("\tTITLE1 FIXES FILE FAILED - no TITLE1 fixes\n");
}

const struct {
  const char* code;
  const char* discipline;   // null: no test
} kDisciplines[] = {
    {"A", "ARCHITECTURAL"}, {"C", "CIVIL"}, {"E", "ELECTRICAL"}, {"G", "GENERAL"}, {"I", nullptr},
    {"M", "MECHANICAL"}, {"P", "MINE PRODUCTION AND MINE PLANNING"}, {"PF", "PROCESS FLOW DIAGRAMS"},
    {"PI", "PIPING AND INSTRUMENTATION"}, {"S", "STRUCTURAL"},
};

int CheckPlantAreaOnce(std::string& prefix, std::string& code, std::string& description, std::string& title,
                       bool retry) {
  description.clear();
  int found = LookupPlantArea(code, description);   // loads the table, strips the code
  if (found == 0) return 0;
  if (found < 0) return -1;
  for (const char* word : {"CANCELLED", "CANCELED", "SUPERSEDED", "RENUMBERED", "SUPERCEDED"})
    if (Contains(title, word)) return 2;
  title = win::Upper(std::move(title));
  CutTrailingBelow33(title, 3);
  CutTrailingBelow33(description, 3);
  if (Contains(title, description.c_str()) || win::EqualNoCase(title, description)) return 1;
  WriteLog("\t PLANT AREAS ERR title %d chars desc %d \n", (int)title.size(), (int)description.size());
  int result = -2;
  if (!retry) return result;
  std::string description2;
  if (!prefix.empty()) {
    std::string p = prefix;
    CutTrailingBelow33(p, 2);
    std::string glued = p + code, none;
    if (CheckPlantAreaOnce(none, glued, description2, title, false) >= 1) {
      result = 1;
      prefix.clear();
      code = glued;
    }
  } else if (code.size() == 3) {
    std::string p = code.substr(0, 1), c = code.substr(1);
    WriteLog("\t PLANT AREAS 2ndval of area %s prefix %s\n", c.c_str(), p.c_str());
    int r = CheckPlantAreaOnce(p, c, description2, title, false);
    if (r >= 1) {
      result = r;
      prefix = p;
      code = c;
      WriteLog("\t PLANT AREAS 2ndval of area %s prefix %s is ok CHANGE\n", c.c_str(), p.c_str());
    }
  }
  return result;
}

}  // namespace

// ---- configuration ---------------------------------------------------------------------------

namespace {

// The '|' separated fields of a line, each trimmed.
std::vector<std::string> BarFields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    size_t bar = line.find('|', start);
    fields.push_back(win::Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

// Row: kind | name prefix | replacement | spelling | spelling ...  (kind "typo" or "title"); false
// when the fields make no row (no replacement or no spelling).
bool Title1FixOf(const std::vector<std::string>& fields, Title1Fix& row) {
  if (fields.size() < 4 || fields[2].empty()) return false;
  row.typo = !win::EqualNoCase(fields[0], "title");
  row.namePrefix = fields[1];
  row.replacement = fields[2];
  for (size_t i = 3; i < fields.size(); ++i)
    if (!fields[i].empty()) row.spellings.push_back(fields[i]);
  return !row.spellings.empty();
}

}  // namespace

int LoadTitle1Fixes(const std::string& path, std::vector<Title1Fix>& rows) {
  rows.clear();
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return 0;
  for (;;) {
    std::string line;
    bool full = ReadContentLine(f, line);
    if (!full && line.empty()) break;
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
    Title1Fix row;
    if (Title1FixOf(BarFields(line), row)) rows.push_back(std::move(row));
    if (!full && std::feof(f)) break;
  }
  std::fclose(f);
  return (int)rows.size();
}

int LoadPlantAreasTrimmed(const std::string& path) {
  PlantAreaCount = LoadPlantAreas(path);
  return PlantAreaCount;
}

// ---- the checks ------------------------------------------------------------------------------

int CheckDocCode(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  std::string type, prefix, area, discipline, sheet, seq, revision;
  SplitDrawingNo(name, type, prefix, area, discipline, sheet, seq, revision);
  std::string code = Att(projectId, documentId, attRecordId, "PLANT_AREA_CODE");
  if (code.empty()) {
    WriteLog("\tNO PLANT AREA - RETURN -1\n");
    return -1;
  }
  std::string location = Att(projectId, documentId, attRecordId, "LOCATION_PREFIX");
  WriteLog("\tChecking rev %s area %s=%s prefix %s=%s\n", revision.c_str(), area.c_str(), code.c_str(),
           prefix.c_str(), location.c_str());
  if (Contains(revision, "~") && code.size() == 2 && location == "0") {
    std::string newLocation =
        name.size() > 1 && name[0] == 'F' && static_cast<unsigned char>(name[1]) < ':' ? "F" : "";
    SetAtt(projectId, documentId, attRecordId, "PLANT_AREA_CODE", "0" + code);
    SetAtt(projectId, documentId, attRecordId, "LOCATION_PREFIX", newLocation);
    return 2;
  }
  if (area.size() != code.size()) {
    if (prefix.size() + area.size() == code.size()) area = prefix + area;
    else if (area.size() == code.size() + 1) area.erase(0, 1);
  }
  if (!win::EqualNoCase(area, code)) return 0;
  // A missing part of the code is a bad document code.
  const struct {
    const char* name;
    const char* log;
  } parts[] = {{"SEQNO", "\tNO SEQ - RETURN -1\n"},
               {"DISCIPLINE_CODE", "\tNO DIS - RETURN -1\n"},
               {"REVISION_NO", "\tNO REV - RETURN -1\n"},
               {"DRAWING_NO", "\tNO DWGNO - RETURN -1\n"}};
  for (const auto& part : parts) {
    if (Att(projectId, documentId, attRecordId, part.name).empty()) {
      WriteLog("%s", part.log);
      return -1;
    }
  }
  return 1;
}

int FixTitle1Typos(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  if (attRecordId == 0 || name.empty()) return 0;
  EnsureTitle1Fixes();
  std::string title = Att(projectId, documentId, attRecordId, "TITLE1");
  for (const Title1Fix& row : Title1Fixes) {
    if (!row.namePrefix.empty()) {
      WriteLog("\tchecked %s = %s\n", name.c_str(), row.namePrefix.c_str());
      if (name.compare(0, row.namePrefix.size(), row.namePrefix) != 0) continue;
    }
    for (const std::string& spelling : row.spellings) {
      if (!win::EqualNoCase(title, spelling)) continue;
      SetAtt(projectId, documentId, attRecordId, "TITLE1", row.replacement);
      WriteLog("\ttypo='%s' fixed'\n", title.c_str());
      AppendDocReport("\t%s '%s'->'%s' \n", row.typo ? "fixed TITLE1 typo" : "fixed TITLE1", title.c_str(),
                      row.replacement.c_str());
      return 1;
    }
  }
  return 0;
}

int CheckPlantArea(std::string& prefix, std::string& code, std::string& description, std::string& title) {
  if (PlantAreaCount == 0 && LoadPlantAreasTrimmed(HomeDir + "sys\\plantareas.txt") == 0) {
    WriteLog("\tFAILED TO READ PLANT AREAS\n");
    description.clear();
    return 0;
  }
  int result = CheckPlantAreaOnce(prefix, code, description, title, true);
  if (!description.empty() && description.back() == ' ') description.pop_back();
  return result;
}

namespace {

// The location prefix of the record differs from the drawing number's: corrected where the
// number shows how (a zero prefix is not reversed on a ~ revision), else reported. 1 a finding,
// 0 none, -1 after a failed correction.
int FixLocationPrefix(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name,
                      const std::string& prefix, const std::string& area, const std::string& location) {
  std::string code = Att(projectId, documentId, attRecordId, "PLANT_AREA_CODE");
  int findings = 1;
  bool write = false;
  if (prefix.size() == 1 && area.size() == 2) {
    if (!Contains(name, "~") && prefix == "0") {
      WriteLog("\tFixing Prefix rev ->'%s' plant-> '%s' '%s'  \n", prefix.c_str(), area.c_str(), code.c_str());
      write = true;
    } else {
      WriteLog("\tZERO PREFIX ON ~ REV SKIPPED Prefix '%s' = '%s', plant '%s' = '%s'  \n", prefix.c_str(),
               location.c_str(), area.c_str(), code.c_str());
      --findings;
    }
  } else if (prefix.empty() && area.size() == 3) {
    write = true;
  } else if (prefix != "0") {
    AppendDocReport("\tPLANT AREA %s (cant fix) - should be location prefix '%s' and plant area '%s'\n",
                    code.c_str(), prefix.c_str(), area.c_str());
  }
  if (write) {
    int a = SetAtt(projectId, documentId, attRecordId, "LOCATION_PREFIX", prefix);
    int b = SetAtt(projectId, documentId, attRecordId, "PLANT_AREA_CODE", area);
    if (!a || !b) {
      AppendDocReport("\tPLANT AREA %s - ERROR FIXING location prefix '%s' and plant area '%s'\n", code.c_str(),
                      prefix.c_str(), area.c_str());
      return -1;
    }
    AppendDocReport("\tPLANT AREA %s - changed to location prefix '%s' and plant area '%s'\n", code.c_str(),
                    prefix.c_str(), area.c_str());
  }
  return findings;
}

}  // namespace

int CheckPlantAreaAtts(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  if (attRecordId == 0 || name.empty()) return 0;
  std::string drawingNo = Att(projectId, documentId, attRecordId, "DRAWING_NO");
  if (drawingNo.empty()) return 0;
  std::string type, prefix, area, discipline, sheet, seq, revision;
  SplitDrawingNo(drawingNo, type, prefix, area, discipline, sheet, seq, revision);
  if (type.size() > 4) return 0;
  int findings = 0;
  std::string title = Att(projectId, documentId, attRecordId, "TITLE1"), description;
  if (CheckPlantArea(prefix, area, description, title) == -2) {
    WriteLog("\tTITLE1= '%s'  \n", title.c_str());
    ++findings;
    AppendDocReport("\tTITLE1 '%s' is not '%s' \n", title.c_str(), description.c_str());
  }
  std::string location = Att(projectId, documentId, attRecordId, "LOCATION_PREFIX");
  if (win::EqualNoCase(prefix, location)) return findings;
  const int fixed = FixLocationPrefix(projectId, documentId, attRecordId, name, prefix, area, location);
  return fixed < 0 ? -1 : findings + fixed;
}

int CheckDisciplineAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  if (attRecordId == 0 || name.empty()) return 0;
  std::string code = Att(projectId, documentId, attRecordId, "DISCIPLINE_CODE");
  std::string discipline = Att(projectId, documentId, attRecordId, "DISCIPLINE");
  if (code.size() > 2) return 0;
  for (const auto& row : kDisciplines) {
    if (!win::EqualNoCase(code, row.code)) continue;
    if (!row.discipline || win::EqualNoCase(discipline, row.discipline)) return 0;
    if (!SetAtt(projectId, documentId, attRecordId, "DISCIPLINE", row.discipline)) {
      AppendDocReport("\tDISCIPLINE_CODE %s - ERROR FIXING DISCIPLINE from '%s' to '%s'\n", code.c_str(),
                      discipline.c_str(), row.discipline);
      return -1;
    }
    AppendDocReport("\tDISCIPLINE_CODE is '%s', DISCIPLINE '%s' -> changed to  '%s' \n", code.c_str(),
                    discipline.c_str(), row.discipline);
    return 1;
  }
  return 0;
}

int CheckRequiredAtts(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  if (attRecordId == 0 || name.empty()) return 0;
  if (!RequiredAttsLoaded) {
    WriteLog("\tREQUATT load\n");
    LoadRequiredAtts();
  }
  const std::string drawingNo = Att(projectId, documentId, attRecordId, "DRAWING_NO");
  int findings = 0;
  for (const std::wstring& wide : RequiredAtts) {
    std::string required = win::Narrow(wide);
    for (int k = 0; k < 2 && !required.empty() && static_cast<unsigned char>(required.back()) < 32; ++k)
      required.pop_back();
    std::string value;
    if (win::EqualNoCase(required, "FILENAME")) DocFileName(projectId, documentId, value);
    else value = Att(projectId, documentId, attRecordId, required.c_str());
    if (!value.empty()) continue;
    if (drawingNo.empty()) {
      AppendDocReport("\t %s = BLANK - EMPTY DOCUMENT\n", required.c_str());
      return findings + 1;
    }
    AppendDocReport("\t %s = BLANK\n", required.c_str());
    WriteLog("\tFD reqAtt='%s' val='%s' ERROR %d %d %d \n", required.c_str(), value.c_str(), projectId, documentId,
             attRecordId);
    ++findings;
  }
  return findings;
}

int CheckRevisionStatusAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  if (attRecordId == 0 || name.empty()) return 0;
  std::string status = Att(projectId, documentId, attRecordId, "REVISION_STATUS");
  if (!status.empty()) return 0;
  std::string revision = Att(projectId, documentId, attRecordId, "REVISION_NO");
  AppendDocReport("\tREVISION_NO is '%s', REVISION_STATUS is '%s' should be '%s' \n", revision.c_str(),
                  status.c_str(), revision == "~" ? "NUMBER ISSUED" : "APPROVED");
  return 1;
}

int CheckWorkflowStatusAtts(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name) {
  if (attRecordId == 0 || name.empty()) return 0;
  // The state of this document (selected here, not whichever document was selected last).
  std::string state;
  DocStateName(projectId, documentId, state);
  std::string lead;
  if (win::EqualNoCase(state, "1.Create")) lead = "Workflow is 1.Create";
  else if (Att(projectId, documentId, attRecordId, "REVISION_NO") == "~") lead = "Revision is ~";
  else return 0;
  int findings = 0;
  const struct {
    const char* name;
    bool acceptGone;   // CANCELLED and SUPERSEDED stand as they are
  } statuses[] = {{"REVISION_STATUS", true}, {"ENTERPRISE_STATUS", false}};
  for (const auto& s : statuses) {
    std::string value = Att(projectId, documentId, attRecordId, s.name);
    if (value.empty() || win::EqualNoCase(value, "NUMBER ISSUED")) continue;
    if (s.acceptGone && (win::EqualNoCase(value, "CANCELLED") || win::EqualNoCase(value, "SUPERSEDED"))) continue;
    ++findings;
    if (SetAtt(projectId, documentId, attRecordId, s.name, "NUMBER ISSUED")) {
      AppendDocReport("\t%s, %s is '%s' => 'NUMBER ISSUED'\n", lead.c_str(), s.name, value.c_str());
      WriteLog("\t%s, %s is %s, changed to 'NUMBER ISSUED'\n", lead.c_str(), s.name, value.c_str());
    } else {
      AppendDocReport("\t%s, %s is '%s', Failed to change to 'NUMBER ISSUED'\n", lead.c_str(), s.name, value.c_str());
      WriteLog("\t%s, %s is %s, FAILED-> 'NUMBER ISSUED'\n", lead.c_str(), s.name, value.c_str());
    }
  }
  return findings;
}

namespace {

// The six checks of one half; their summed findings.
int RunChecks(int32_t p, int32_t d, int32_t a, const std::string& name) {
  return FixTitle1Typos(p, d, a, name) + CheckPlantAreaAtts(p, d, a, name) + CheckDisciplineAtt(p, d, a, name) +
         CheckRequiredAtts(p, d, a, name) + CheckRevisionStatusAtt(p, d, a, name) +
         CheckWorkflowStatusAtts(p, d, a, name);
}

}  // namespace

namespace {

// The published half of a pair: reported, not counted. False when the pair ends with it (a
// bad document or plant-area code, reported). name and record are the published document's.
bool CheckPublishedHalf(const std::string& nativeName, int32_t publishedProjectId, int32_t publishedDocumentId,
                        std::string& name, int32_t& record) {
  record = Rows.LoadDocument(publishedProjectId, publishedDocumentId);
  DocName(publishedProjectId, publishedDocumentId, name);
  const int r = CheckDocCode(publishedProjectId, publishedDocumentId, record, name);
  if (r <= 0) {
    AppendDocReport(r < 0 ? "%s (published) \tPUBLISHED - BAD DOCUMENT CODE. SKIPPED\n"
                          : "%s (published) \tPUBLISHED - BAD PLANT AREA CODE. SKIPPED\n",
                    nativeName.c_str());
    WriteLog("\tPub proj doc %d %d BAD DOCUMENT CODE - SKIPPED\n", publishedProjectId, publishedDocumentId);
    return false;
  }
  if (name.empty()) {
    AppendDocReport("\t%s NONAME (published) = EMPTY DOCUMENT proj %d doc %d \n",
                    Att(publishedProjectId, publishedDocumentId, record, "DRAWING_NO").c_str(), publishedProjectId,
                    publishedDocumentId);
    return true;
  }
  int count = 0;
  AppendDocReport("%s (published)", name.c_str());
  if (r == 2) {
    AppendDocReport("\t REVERSE ZERO PREFIX FOR ~ REV\n");
    ++count;
  }
  WriteLog("\tPub proj doc %d %d att %d\n", publishedProjectId, publishedDocumentId, record);
  std::string nature = Att(publishedProjectId, publishedDocumentId, record, "DOCUMENT_NATURE");
  if (!win::EqualNoCase(nature, "Published"))
    AppendDocReport(" DOCUMENT_NATURE='%s', should be 'Published'\n", nature.c_str());
  count += RunChecks(publishedProjectId, publishedDocumentId, record, name);
  if (count == 0) AppendDocReport("\tno errors\n");
  return true;
}

// The native half of a pair, reported under the published document's name: its findings are
// the pair's.
int CheckNativeHalf(int32_t nativeProjectId, int32_t nativeDocumentId, const std::string& name) {
  int count = 0;
  AppendDocReport("%s   (native)", name.c_str());
  const int32_t nativeRecord = Rows.LoadDocument(nativeProjectId, nativeDocumentId);
  const int r = CheckDocCode(nativeProjectId, nativeDocumentId, nativeRecord, name);
  if (r == 2) {
    AppendDocReport("\t REVERSE ZERO PREFIX FOR ~ REV\n");
    ++count;
  }
  if (r <= 0) {
    AppendDocReport(r < 0 ? "\t - BAD DOCUMENT CODE. SKIPPED\n" : "\t - BAD PLANT AREA CODE. SKIPPED\n");
    WriteLog("\tNative proj doc %d %d BAD DOCUMENT CODE - SKIPPED\n", nativeProjectId, nativeDocumentId);
    return count + 1;
  }
  std::string ownName;
  DocName(nativeProjectId, nativeDocumentId, ownName);
  if (!ownName.empty()) {
    std::string nature = Att(nativeProjectId, nativeDocumentId, nativeRecord, "DOCUMENT_NATURE");
    if (!win::EqualNoCase(nature, "Native"))
      AppendDocReport(" DOCUMENT_NATURE='%s', should be 'Native'\n", nature.c_str());
    count += RunChecks(nativeProjectId, nativeDocumentId, nativeRecord, ownName);
    if (count == 0) AppendDocReport("\tno errors\n");
  } else {
    AppendDocReport("\t%s NONAME    (native) = EMPTY DOCUMENT proj %d doc %d\n",
                    Att(nativeProjectId, nativeDocumentId, nativeRecord, "DRAWING_NO").c_str(), nativeProjectId,
                    nativeDocumentId);
    ++count;
  }
  return count;
}

int CheckPairHalves(int32_t nativeProjectId, int32_t nativeDocumentId, int32_t publishedProjectId,
                    int32_t publishedDocumentId) {
  WriteLog("\tChecking proj %d doc %d", nativeProjectId, nativeDocumentId);
  std::string nativeName;
  if (nativeProjectId > 0 && nativeDocumentId > 0) DocName(nativeProjectId, nativeDocumentId, nativeName);
  if (publishedProjectId <= 0 || publishedDocumentId <= 0) {
    AppendDocReport("%s   (native) \tCORRESPONDING PUBLISHED DOCUMENT NOT FOUND (IN SAME FOLDER)\n",
                    nativeName.c_str());
    return 1;
  }
  std::string name;
  int32_t publishedRecord = 0;
  if (!CheckPublishedHalf(nativeName, publishedProjectId, publishedDocumentId, name, publishedRecord)) return 1;
  if (nativeProjectId <= 0 || nativeDocumentId <= 0) {
    AppendDocReport("%s (published) \tCORRESPONDING DOCUMENT NOT FOUND IN SAME FOLDER IN NATIVE\n",
                    Att(publishedProjectId, publishedDocumentId, publishedRecord, "DRAWING_NO").c_str());
    return 1;
  }
  return CheckNativeHalf(nativeProjectId, nativeDocumentId, name);
}

}  // namespace

int CheckDocPair(int32_t nativeProjectId, int32_t nativeDocumentId, int32_t publishedProjectId,
                 int32_t publishedDocumentId) {
  Rows.Forget();   // values and documents are read afresh for every pair
  DocReportText.clear();
  LogHold hold;
  int findings;
  {
    PairScope pair;
    findings = CheckPairHalves(nativeProjectId, nativeDocumentId, publishedProjectId, publishedDocumentId);
  }
  // The pair's report replaces the last pair's; with nothing to report there is none.
  if (DocReportText.empty() || !Rewrite(DocReportPath, DocReportText)) {
    win::DeleteFile(DocReportPath);
    if (!DocReportText.empty()) AppendTo(DocReportPath, DocReportText);
  }
  return findings;
}

namespace checkatts {

// The work folder emptied and what a run remembers of states and folder tables forgotten.
void StartRunFolder() {
  EmptyFolder(TempDir);
  RunStates.clear();
  Rows.ForgetTables();
  WriteLog("\tdeleting dir %s\n", TempDir.c_str());
}

}  // namespace checkatts

namespace {

// The documents of a folder check: the native folder of the folder checked with its documents
// (their facts taken from the listing) and the published twin folder (0 when it is missing).
struct FolderDocs {
  std::string path;   // of the folder checked
  int32_t nativeFolder = 0, publishedFolder = 0;
  std::vector<int32_t> natives;
};

FolderDocs ListFolderDocs(int32_t projectId) {
  FolderDocs f;
  std::vector<int32_t> ids, flags;
  ListProjectDocs(projectId, ids, flags);
  TakeListedFacts(projectId, ids);
  GetProjectPath(projectId, f.path);
  int32_t nativeDoc = 0, publishedDoc = 0;
  if (!ids.empty())
    FindNativePublishedTwins(projectId, ids[0], f.nativeFolder, nativeDoc, f.publishedFolder, publishedDoc);
  // A twin folder that was not found is missing: nothing is listed or searched in it.
  if (f.publishedFolder == f.nativeFolder) f.publishedFolder = 0;
  // Checked in the native folder itself, the list above serves (a cut list is listed again: the
  // listing logs its cut each time).
  if (f.nativeFolder > 0 && f.nativeFolder == projectId && (int)ids.size() < MaxListedDocs) {
    f.natives = std::move(ids);
  } else {
    ListedDocs.clear();
    if (f.nativeFolder > 0) {
      ListProjectDocs(f.nativeFolder, f.natives, flags);
      TakeListedFacts(f.nativeFolder, f.natives);
    }
  }
  return f;
}

// The i-th native document of the folder with its published twin (looked up by name); the
// pair's findings, its report added to the folder's when there are any.
int CheckFolderDoc(const FolderDocs& f, int i) {
  const int n = (int)f.natives.size();
  LogHold hold;
  WriteLog("\nNEWLOOP %d of %d is ", i + 1, n);
  PairScope pair;
  std::string name;
  DocName(f.nativeFolder, f.natives[i], name);
  WriteLog("%s nativedoc %d ", name.c_str(), f.natives[i]);
  int32_t twin = 0;
  if (f.publishedFolder > 0 && !name.empty()) Finddocname(name.c_str(), f.publishedFolder, nullptr, nullptr, twin);
  if (twin > 0) TakeSelectedFacts(f.publishedFolder, twin);
  WriteLog("Pubdoc %d TIME ", twin);
  LogCurrentTime();
  WriteLog("\n");
  DocReportPath = TempDir + "docreport.txt";
  int findings = CheckDocPair(f.nativeFolder, f.natives[i], twin > 0 ? f.publishedFolder : 0, twin);
  WriteLog("\nreturn %d errs\n", findings);
  if (findings != 0 && !AppendPairReport(ProjReportPath))
    WriteLog("\n\tERROR WRITING %s (%s)\n", ProjReportPath.c_str(), FileErrorText().c_str());
  return findings;
}

}  // namespace

int CheckFolderAtts(int32_t projectId) {
  std::string work = CheckAttsFolder();
  if (!work.empty()) {
    TempDir = work;
    win::CreateFolder(TempDir.substr(0, TempDir.size() - 1));
  }
  ProjReportPath = TempDir + "projreport.txt";
  win::DeleteFile(ProjReportPath);
  ReportFilesScope reports;
  StartRunFolder();
  WriteLog("\tget docids for proj %d\n", projectId);

  const FolderDocs docs = ListFolderDocs(projectId);
  const int n = (int)docs.natives.size();
  AppendAttReport("\nFolder\t%s: %d Documents", docs.path.c_str(), n);
  WriteLog("\nFolder\t%s: %d Documents nativeproj %d pubproj %d\n", docs.path.c_str(), n, docs.nativeFolder,
           docs.publishedFolder);

  int total = 0;
  for (int i = 0; i < n; ++i) total += CheckFolderDoc(docs, i);
  AppendAttReport(", %d errors\n", total);
  if (total != 0) AppendToAttReport(ProjReportPath);
  ListedDocs.clear();
  WriteLog("\nreturn %d totelerrs\n", total);
  return total;
}
