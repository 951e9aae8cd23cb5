// Attribute access by document and column name.
#include "data/attbyname.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "data/attrecord.h"
#include "data/lookup.h"
#include "data/runjournal.h"
#include "data/xmlrecord.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/winapi.h"

StringList AttColumnNames;

namespace {

// Names an import resets before it applies a record.
const char* const ImportResetNames[] = {
    "CONSULTANT", "QXTR_PROJECT_NUMBER_TB", "MILE_POST1", "MILE_POST2", "QUANTITIES_TB",
    "BRIDGE_SERIAL_NUMBER1", "BRIDGE_SERIAL_NUMBER2", "SIGN_NUMBER", "SIGN_STRUCTURE_TYPE",
    "LIGHT_TOWER_ID", "STRUCTURE_ID", "BRIDGE_NUMBER1_TB", "BRIDGE_NUMBER2_TB", "SHEET_NUMBER_TB",
    "SHEET_TOTAL_TB", "STATION1", "STATION2", "STATION1_TB", "STATION2_TB", "FN_TITLE_LINE1_TB",
    "FN_TITLE_LINE2_TB", "FN_TITLE_LINE3_TB", "FN_REVISION_DATE", "REVISION_COMMENT",
    "FN_DOCUMENT_STATE", "FN_DOCUMENT_SUBTYPE", "LOCATION1_TB", "LOCATION2_TB", "FN_COMMENT",
    "INTERFACE_NAME", "FN_TITLE_LINE4_TB", "STRUCTURE_TYPE1", "STRUCTURE_TYPE2",
    "AUTHOR_FIRST_NAME", "AUTHOR_LAST_NAME", "DIRECTION1", "DIRECTION2", "DOCUMENT_CATEGORY",
    "AUTHOR_DATE", "DOCUMENT_SUB_CATEGORY", "QXTR_DESCRIPTION", "SIGN_STRUCTURE_MATERIAL",
    "SHEET_SIZE", "PLAN_SET", "STANDARD_NUMBER", "Road_Consultant", "Survey_Consultant",
    "BR_MULTI_STRUCTURE", "Bridge_Consultant"};

// Names an import does not take from the record when the document already has a value.
const char* const ImportProjectNames[] = {
    "COUNTY_NAME_TB", "PROJECT_ROUTE", "COUNTY_NUMBER", "YEAR_TB", "DISTRICT", "FN_COUNTY",
    "FN_DOCUMENT_STATE", "FN_PROJECT_NUMBER", "FN_PROJECT_ROUTE", "FN_DISTRICT"};

struct EnvTable {
  LONG environmentId = 0;
  LONG tableId = 0;
  LONG idColumnId = 0;
};

bool EnvLookup(int32_t projectId, EnvTable& env) {
  return aaApi_GetEnvTableInfoByProject(projectId, &env.environmentId, &env.tableId,
                                        &env.idColumnId) == 1;
}

std::string S(std::string_view v) { return std::string(v); }

// Selects the table's columns; the number of columns.
LONG SelectColumns(const EnvTable& env) { return aaApi_SelectColumnsByTable(env.tableId); }

// Selects the document's row(s); the number of rows.
LONG SelectDocRow(const EnvTable& env, int32_t projectId, int32_t documentId) {
  LONG columnCount = 0;
  return aaApi_SelectLinkDataByObject(env.tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId,
                                      nullptr, &columnCount, nullptr, 0);
}

// Position of the named column in the current column list, -1 when none.
LONG FindColumn(LONG columnCount, std::string_view name) {
  for (LONG i = 0; i < columnCount; ++i)
    if (win::EqualNoCase(PwText(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i), 511), name))
      return i;
  return -1;
}

bool Protected(std::string_view name) { return IsInStringList(name, NoTouchAtts) != 0; }

std::string ErrorDetail() { return PwText(aaApi_GetLastErrorDetail()); }

// The A_ATTRNO of one of the document's own rows: wanted when that record is linked to the
// document, else the first row's; 0 when the document has none.
LONG OwnRecordId(const EnvTable& env, int32_t projectId, int32_t documentId, LONG wanted) {
  const LONG count = SelectColumns(env);
  const LONG key = FindColumn(count, "A_ATTRNO");
  const LONG rows = key < 0 ? 0 : SelectDocRow(env, projectId, documentId);
  if (rows < 1) return 0;
  for (LONG row = 0; row < rows; ++row)
    if (wanted > 0 && aaApi_GetLinkDataNumericColumnValue(row, key) == wanted) return wanted;
  return aaApi_GetLinkDataNumericColumnValue(0, key);
}

// The environment table of one import, looked up once for all the values it sets: the import
// changes nothing in the datasource until its one flush (its values stay pending in the client),
// so the table, its columns and the document's row stay as they were looked up.
struct ImportTable {
  bool found = false;
  EnvTable env;
  std::vector<std::string> names;   // the column names, in column order
  std::vector<LONG> ids;            // their column ids
};

// Looks the table up as PresetDocAtt does (environment, columns, code lists, the document's row).
ImportTable LoadImportTable(int32_t projectId, int32_t documentId) {
  ImportTable table;
  if (!EnvLookup(projectId, table.env)) return table;
  table.found = true;
  const LONG count = SelectColumns(table.env);
  aaApi_SelectEnvCodeDefs(table.env.environmentId, table.env.tableId, -1, -1);
  SelectDocRow(table.env, projectId, documentId);
  for (LONG i = 0; i < count; ++i) {
    table.names.push_back(PwText(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i), 511));
    table.ids.push_back(aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i));
  }
  return table;
}

// PresetDocAtt on the table of the import: the same checks, log lines and client update; the
// value is set whole, as the record carries it.
int ImportPreset(const ImportTable& table, std::string_view name, std::wstring_view value) {
  if (Protected(name)) return 0;
  if (!table.found) {
    WriteLog("\n\tPresetdoc Error in etEnvTableInfoByProject\n");
    return 0;
  }
  const auto column = std::find_if(table.names.begin(), table.names.end(),
                                   [&](const std::string& n) { return win::EqualNoCase(n, name); });
  if (column == table.names.end()) {
    WriteLog("\tAttr name NOT FOUND\n");
    return 0;
  }
  const std::wstring wide(value);
  if (!aaApi_UpdateLinkDataColumnValue(table.env.tableId, table.ids[size_t(column - table.names.begin())],
                                       wide.c_str())) {
    WriteLog("\n\tSetdocat fails on SetLinkDataColVal\n");
    return -1;   // the client failed: not a name the record may lack
  }
  return 1;
}

// Whether a file name taken from a record is a plain name.
bool PlainFileName(std::string_view name) {
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return name != "." && name != "..";
}

}  // namespace

void FreeLinkDataDescs() {
  aaApi_FreeLinkDataInsertDesc();
  aaApi_FreeLinkDataUpdateDesc();
}

int PresetDocAtt(int32_t projectId, int32_t documentId, int32_t /*attRecordId*/,
                 std::string_view name, std::string_view value) {
  if (Protected(name)) return 0;
  EnvTable env;
  if (!EnvLookup(projectId, env)) {
    WriteLog("\n\tPresetdoc Error in etEnvTableInfoByProject\n");
    return 0;
  }
  const LONG count = SelectColumns(env);
  aaApi_SelectEnvCodeDefs(env.environmentId, env.tableId, -1, -1);
  SelectDocRow(env, projectId, documentId);
  const LONG column = FindColumn(count, name);
  if (column < 0) {
    WriteLog("\tAttr name NOT FOUND\n");
    return 0;
  }
  const std::wstring wide = win::Widen(value.substr(0, std::min<size_t>(value.size(), 511)));
  if (!aaApi_UpdateLinkDataColumnValue(env.tableId, aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, column),
                                       wide.c_str())) {
    WriteLog("\n\tSetdocat fails on SetLinkDataColVal\n");
    return 0;
  }
  return 1;
}

bool EnvHasColumn(int32_t projectId, std::string_view name) {
  EnvTable env;
  return EnvLookup(projectId, env) && FindColumn(SelectColumns(env), name) >= 0;
}

int FlushDocAtts(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  EnvTable env;
  if (!EnvLookup(projectId, env)) {
    WriteLog("\n\tFLushError in etEnvTableInfoByProject\n");
    return 0;
  }
  // The pending values belong to the row the setters selected: write them to that record.
  LONG record = attRecordId;
  if (documentId > 0) {
    record = OwnRecordId(env, projectId, documentId, attRecordId);
    if (record <= 0) {
      WriteLog("\n\tNo attribute record linked to doc %d in proj %d: nothing written\n", documentId,
               projectId);
      return 0;
    }
    if (attRecordId != record)
      WriteLog("\n\tattrec %d is not the record of doc %d; writing to its record %d\n", attRecordId,
               documentId, record);
  }
  if (!aaApi_UpdateEnvAttr(env.tableId, record)) {
    WriteLog("\n\tError in UpdateEnvAttr env %d tab %d tcol %d attrec %d\n", env.environmentId,
             env.tableId, env.idColumnId - 1, record);
    AfxMessageBox(("Update att ERR " + ErrorDetail()).c_str(), MB_OK);
    return 0;
  }
  NoteOwnRecordWrite(env.tableId, record);
  if (documentId > 0) NoteOwnWrite(projectId, documentId);
  return 1;
}

int SetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name,
              std::string_view value) {
  if (Protected(name)) {
    WriteLog("\n\tSKIPPED setting Attname %s - is in no touch lst", S(name).c_str());
    return 0;
  }
  FreeLinkDataDescs();
  if (!PresetDocAtt(projectId, documentId, attRecordId, name, value)) return 0;
  return FlushDocAtts(projectId, documentId, attRecordId);
}

int preSetdefaultdocat(int32_t projectId, int32_t documentId, int32_t /*attRecordId*/,
                       std::string_view name, std::string& value) {
  const std::string n(name);
  WriteLog("\n\tpreSetdefaultdocat seeks Attname %s\n", n.c_str());
  if (Protected(name)) return 0;
  EnvTable env;
  if (!EnvLookup(projectId, env)) {
    WriteLog("\n\tPreset: Error in etEnvTableInfoByProject\n");
    return 0;
  }
  const LONG count = SelectColumns(env);
  const LONG rows = SelectDocRow(env, projectId, documentId);
  FreeLinkDataDescs();
  const LONG column = FindColumn(count, name);
  // The attribute definitions of this table, matched to the column by its column id.
  const LONG defs = column < 0 ? 0 : aaApi_SelectEnvAttrDefs(env.environmentId, env.tableId, -1);
  const LONG columnId = column < 0 ? 0 : aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, column);
  for (LONG i = 0; i < defs; ++i) {
    if (aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_COLUMNID, i) != columnId) continue;
    WriteLog("\n\tSetdocat fnd %s\n", n.c_str());
    value = rows > 0 ? PwText(aaApi_GetLinkDataColumnValue(0, column)) : std::string();
    const wchar_t* def = aaApi_GetEnvAttrDefStringProperty(ATTRDEF_PROP_DEFAULT, i);
    if (!def) {
      value.clear();
      WriteLog("\n\tpreSetdefaultdocat failed");
      return 0;
    }
    const std::string defaultText = PwText(def);
    if (defaultText.rfind("SELECT ", 0) == 0) {
      WriteLog("\n\tpreSetdefaultdocat performing= %s", defaultText.c_str());
      HAADMSBUFFER buffer = aaApi_SqlSelectDataBuffer(def, nullptr);
      const wchar_t* got = buffer ? aaApi_SqlSelectDataBufGetValue(buffer, 0, 0) : nullptr;
      if (!got) {
        if (buffer) aaApi_DmsDataBufferFree(buffer);
        WriteLog("\n\tTo default from PW=%s\n", value.c_str());
        return 0;
      }
      value = PwText(got);
      aaApi_DmsDataBufferFree(buffer);
      WriteLog("\n\tpreSetdefaultdocat queries Att= %s", value.c_str());
    } else {
      value = defaultText;
    }
    WriteLog("\n\tSetdocat %s\n", value.c_str());
    if (!aaApi_UpdateLinkDataColumnValue(env.tableId, columnId, win::Widen(value).c_str())) {
      WriteLog("\n\tSetdocat fails on SetLinkDataColVal\n");
      return 0;
    }
    WriteLog("\n\t setat %s", value.c_str());
    return 1;
  }
  WriteLog("\tAttr name NOT FOUND in setting att\n");
  return 0;
}

int GetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name,
              std::string& value) {
  value.clear();
  EnvTable env;
  if (!EnvLookup(projectId, env)) return 0;
  const LONG count = SelectColumns(env);
  const LONG column = FindColumn(count, name);
  if (column < 0) return 0;
  LONG columnCount = 0;
  const LONG rows =
      attRecordId > 0
          ? aaApi_SelectLinkDataByObject(env.tableId, LINKDATA_OBJECT_RECORD, attRecordId, 0, nullptr,
                                         &columnCount, nullptr, 0)
          : SelectDocRow(env, projectId, documentId);
  if (rows < 1) return 0;
  value = PwText(aaApi_GetLinkDataColumnValue(0, column));
  return value.empty() ? 0 : 1;
}

int GetStrings(int32_t projectId, int32_t documentId) {
  AttColumnNames.clear();
  WriteLog("\n\tGetStrings: start\n");
  EnvTable env;
  if (!EnvLookup(projectId, env)) {
    WriteLog("\n\tGetStrings: Error in etEnvTableInfoByProject\n");
    return 0;
  }
  const LONG count = SelectColumns(env);
  SelectDocRow(env, projectId, documentId);
  for (LONG i = 0; i < count; ++i)
    AttColumnNames.push_back(win::Widen(PwText(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i), 511)));
  return 1;
}

namespace {

// What an export reads of a folder's environment: its table, and its column names in order.
struct ExportEnv {
  EnvTable env;
  std::vector<std::string> columns;
};

int ExportScopes = 0;
std::map<int32_t, ExportEnv> RememberedExportEnvs;

// The folder's environment as the export needs it: its table, with attribute and GUI
// definitions, and its columns; false when one of them cannot be read.
bool ReadExportEnv(int32_t projectId, ExportEnv& e) {
  if (!EnvLookup(projectId, e.env)) return false;
  if (!aaApi_SelectEnvAttrDefs(e.env.environmentId, e.env.tableId, -1)) return false;
  if (!aaApi_SelectEnvAttrGuiDefs(e.env.environmentId, e.env.tableId, -1, aaApi_GetActiveInterface(1)))
    return false;
  const LONG count = SelectColumns(e.env);
  for (LONG i = 0; i < count; ++i)
    e.columns.push_back(PwText(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i), 511));
  return true;
}

// Inside an AttExportScope the folder's environment is read once (a failed read is not kept).
const ExportEnv* FindExportEnv(int32_t projectId, ExportEnv& local) {
  if (ExportScopes == 0) return ReadExportEnv(projectId, local) ? &local : nullptr;
  auto it = RememberedExportEnvs.find(projectId);
  if (it != RememberedExportEnvs.end()) return &it->second;
  if (!ReadExportEnv(projectId, local)) return nullptr;
  return &RememberedExportEnvs.emplace(projectId, std::move(local)).first->second;
}

}  // namespace

AttExportScope::AttExportScope() { ++ExportScopes; }

AttExportScope::~AttExportScope() {
  if (--ExportScopes == 0) RememberedExportEnvs.clear();
}

std::string ExportRefusedAtt;
std::vector<std::string> ImportUnsetAtts;

int ExportAttsToXml(int32_t projectId, int32_t documentId, int32_t /*attRecordId*/,
                    std::string_view recordPath, bool leaveOutEmpty) {
  ExportRefusedAtt.clear();
  ExportEnv local;
  const ExportEnv* e = FindExportEnv(projectId, local);
  if (!e) return 0;
  const LONG count = static_cast<LONG>(e->columns.size());
  const LONG rows = SelectDocRow(e->env, projectId, documentId);
  std::string fileName;
  GetDocFileName(projectId, documentId, fileName);
  const size_t twice = fileName.find(".dgn.dgn");
  if (twice != std::string::npos) fileName.resize(twice + 4);
  // The description goes into the record whole, as the attribute values do.
  std::wstring description;
  GetDocDescriptionW(projectId, documentId, description);
  // An attribute named description follows the document's own description line, written also
  // when empty, so that a reader tells the two apart (the record's own lines come first), also in
  // a record that leaves out what is empty: without it the attribute would stand first.
  const bool descriptionColumn = std::any_of(e->columns.begin(), e->columns.end(),
                                             [](const std::string& n) { return win::EqualNoCase(n, "description"); });
  if (!CreateDocRecord(recordPath, fileName, std::wstring_view(description), descriptionColumn)) {
    if (!DocRecordCanCarry(description)) {
      ExportRefusedAtt = "the document's description";
      WriteLog("\tTHE DESCRIPTION IS NOT WRITTEN TO THE RECORD %s: it cannot be carried whole\n",
               std::string(recordPath).c_str());
    }
    return 0;
  }
  for (LONG i = 0; i < count; ++i) {
    const std::string& name = e->columns[i];
    const wchar_t* stored = rows > 0 ? aaApi_GetLinkDataColumnValue(0, i) : nullptr;
    const std::wstring value = stored ? stored : L"";
    if (win::EqualNoCase(name, "a_attrno") || win::EqualNoCase(win::Narrow(value), "CAD")) continue;
    if (leaveOutEmpty && value.empty()) continue;
    // Every value goes into the record whole; one that cannot is refused, never cut or replaced.
    if (!WriteDocRecordItemW(name, value)) {
      ExportRefusedAtt = name;
      WriteLog("\tATTRIBUTE %s NOT WRITTEN TO THE RECORD %s: its value cannot be carried whole\n", name.c_str(),
               std::string(recordPath).c_str());
      // A record without the values after this one must not pass for the document's: it goes.
      FinishDocRecord();
      win::DeleteFile(recordPath);
      return 0;
    }
  }
  FinishDocRecord();
  return 1;
}

namespace {

// Whether the element is the `nth` element of its tag (any case) in the record as it was handed
// out, with the same value: nobody changed it.
bool HandedOutAsIs(const DocRecordElements& handedOut, const std::string& tag, int nth, const std::wstring& value) {
  for (const DocRecordElement& e : handedOut.items)
    if (win::EqualNoCase(e.tag, tag) && nth-- == 0) return e.value == value;
  return false;
}

}  // namespace

int ImportAttsFromXml(int32_t projectId, int32_t documentId, int32_t attRecordId,
                      std::string_view recordPath, const DocRecordElements* handedOut) {
  ImportUnsetAtts.clear();
  int result = 1;
  // Up to the document's file name the import only reads and sets pending values: its lines go
  // out together before that change.
  std::optional<LogHold> hold(std::in_place);
  if (AttColumnNames.empty()) GetStrings(projectId, documentId);
  const ImportTable table = LoadImportTable(projectId, documentId);
  WriteLog("\tRESET STARTS ON %d Attributes\n", static_cast<int>(AttColumnNames.size()));
  std::vector<std::string> resetRefused;   // resets the client refused
  for (const std::wstring& wide : AttColumnNames) {
    const std::string name = PwText(wide.c_str());
    // The record key is never reset.
    if (name.empty() || Protected(name) || win::EqualNoCase(name, "A_ATTRNO")) continue;
    if (const int set = ImportPreset(table, name, L""); set <= 0) {
      WriteLog("\t\t%s:\t\tCAN'T RESET\n", name.c_str());
      if (set < 0) resetRefused.push_back(name);
    }
  }
  const std::string path(recordPath);
  if (!OpenDocRecord(recordPath)) {
    FreeLinkDataDescs();   // the resets must not reach a later flush
    WriteLog("\tUNABLE TO READ XML FILE  %s\n", path.c_str());
    ImportUnsetAtts.push_back("the record (it cannot be read)");
    return 0;
  }
  for (const char* name : ImportResetNames)
    if (const int set = ImportPreset(table, name, L""); set <= 0) {
      WriteLog("\t\t%s:\t\tCAN'T RESET\n", name);
      if (set < 0) resetRefused.push_back(name);
    }
  // Values handed out and given back as they were are not set again, so the resets must not
  // reach the record in their place (the default's discard below does this too, except for a
  // protected name): a reset refused then changes nothing.
  if (handedOut) {
    FreeLinkDataDescs();
  } else if (!resetRefused.empty()) {
    for (const std::string& name : resetRefused) ImportUnsetAtts.push_back(name + " (reset)");
    result = -1;
  }
  std::string countyDefault;
  preSetdefaultdocat(projectId, documentId, attRecordId, "COUNTY_NAME_TB", countyDefault);

  std::string tag, value, fileName;
  std::wstring wide, description;
  // The record's own lines come first: an element of their names among the attributes is the
  // attribute. Given back as they were handed out, the own lines change nothing either.
  bool setFileName = false, setDescription = false;
  DocRecordOwnLines lines;
  std::map<std::string, int> seen;     // elements read so far by upper-cased tag
  std::vector<std::string> preset;     // the attributes set pending, for the flush's outcome
  while (ReadDocRecordItemW(tag, wide)) {
    value = win::Narrow(wide);   // for the log and the 8-bit checks; the value is set from `wide`
    const int nth = seen[win::Upper(tag)]++;
    const DocRecordOwnLines::Line own = lines.Own(tag);
    if (own != DocRecordOwnLines::kNone || win::EqualNoCase(tag, "File_format")) {
      WriteLog("\t\t%s:\t\t%s\n", tag.c_str(), value.c_str());
      const bool asHandedOut = handedOut && HandedOutAsIs(*handedOut, tag, nth, wide);
      if (own == DocRecordOwnLines::kFileName && !asHandedOut) {
        fileName = value;
        setFileName = true;
      }
      if (own == DocRecordOwnLines::kDescription && !asHandedOut) {
        description = wide;
        setDescription = true;
      }
      continue;
    }
    // A value given back as it was handed out was not changed: it is not set, so the document
    // keeps its own value as it stands.
    if (handedOut && HandedOutAsIs(*handedOut, tag, nth, wide)) continue;
    bool projectName = false;
    for (const char* p : ImportProjectNames) projectName = projectName || win::EqualNoCase(tag, p);
    if (projectName) {
      wide.clear();
      value.clear();
      std::string current;
      if (GetDocAtt(projectId, documentId, attRecordId, tag, current) && !current.empty()) {
        WriteLog("\tunused\t%s:\t\t%s\n", tag.c_str(), current.c_str());
        continue;
      }
    }
    const int set = ImportPreset(table, tag, wide);
    if (set > 0) {
      WriteLog("\t\t%s:\t\t%s\n", tag.c_str(), value.c_str());
      preset.push_back(tag);
    } else {
      ImportUnsetAtts.push_back(tag);
      WriteLog("\t\t%s: UNABLE TO PRESET IN PW to %s\n", tag.c_str(), value.c_str());
      if (result > 0 || set < 0) result = set < 0 ? -1 : 0;
    }
  }
  if (!DocRecordEnded()) {
    // The elements after the line that stopped the reader are not applied.
    WriteLog("\tXML FILE %s NOT READ TO ITS END\n", path.c_str());
    ImportUnsetAtts.push_back("the record's elements after a line that is no element");
    if (result > 0) result = 0;
  }
  // The file name and the flush change the document: every line before them goes out first,
  // those a caller holds too.
  hold.reset();
  LogRelease release;
  if (setFileName) {
    WriteLog("\tFname %s", fileName.c_str());
    fileName = win::Lower(fileName);
    const size_t twice = fileName.find(".dgn.dgn");
    if (twice != std::string::npos) {
      fileName.resize(twice + 4);
      WriteLog("\tFname fixed %s", fileName.c_str());
    }
    if (!PlainFileName(fileName)) {
      WriteLog("\t\tREFUSED file name %s: it holds a path\n", fileName.c_str());
      ImportUnsetAtts.push_back("the file name " + fileName);
      if (result > 0) result = 0;
    } else if (!SetDocNameFileDesc(projectId, documentId, "", fileName, "")) {
      WriteLog("\t\tFAILED to set Filename & Decscirption");
      ImportUnsetAtts.push_back("the file name " + fileName);
      result = -1;
    }
  } else {
    WriteLog("\tFname unchanged");
  }
  // The description is set whole where the record's differs from the document's (a new document
  // was made with its 8-bit form); an empty one leaves the document's as it is.
  std::wstring current;
  if (setDescription && GetDocDescriptionW(projectId, documentId, current) && current != description) {
    if (description.empty() || !SetDocDescriptionW(projectId, documentId, description)) {
      WriteLog("\t\tFAILED to set the description %s\n", win::Narrow(description).c_str());
      ImportUnsetAtts.push_back("the description");
      // An empty description cannot be set: told, as a value not set; a refused write as the client's.
      if (!description.empty()) result = -1;
      else if (result > 0) result = 0;
    }
  }
  WriteLog("\t\tflushing %d", attRecordId);
  if (!FlushDocAtts(projectId, documentId, attRecordId)) {
    WriteLog("\t\t%s: UNABLE TO flush IN PW to %s\n", tag.c_str(), value.c_str());
    // None of the values set pending reached the document.
    ImportUnsetAtts.insert(ImportUnsetAtts.end(), preset.begin(), preset.end());
    result = -1;
  }
  CloseDocRecord();
  return result;
}

int ResetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name) {
  const int ok = PresetDocAtt(projectId, documentId, attRecordId, name, "");
  WriteLog(ok ? "\t\t%s:\t\tRESET\n" : "\t\t%s:\t\tCAN'T RESET\n", S(name).c_str());
  return ok;
}

int ResetDocClassAtts(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  if (AttColumnNames.empty()) GetStrings(projectId, documentId);
  WriteLog("\tZRESET STARTS ON proj %d doc %d, %d Attributes\n", projectId, documentId,
           static_cast<int>(AttColumnNames.size()));
  const StringList names = AttColumnNames;
  for (const std::wstring& wide : names) {
    const std::string name = PwText(wide.c_str());
    if (win::EqualNoCase(name, "documentClass") || win::EqualNoCase(name, "drawingCategory") ||
        win::EqualNoCase(name, "drawingType")) {
      WriteLog("\n\tResetting: %s", name.c_str());
      ResetDocAtt(projectId, documentId, attRecordId, name);
    }
  }
  WriteLog("\n");
  return 1;
}

int32_t GetAttRecordId(int32_t projectId, int32_t documentId) {
  EnvTable env;
  if (!EnvLookup(projectId, env)) {
    WriteLog("\n\tFError in GetEnvTableInfoByProject\n");
    return 0;
  }
  const LONG count = SelectColumns(env);
  const LONG key = FindColumn(count, "A_ATTRNO");
  if (key < 0) {
    WriteLog("\n\tNo A_ATTRNO column in tabid %d env %d\n", env.tableId, env.environmentId);
    return 0;
  }
  AttrNoColumn = key;
  if (SelectDocRow(env, projectId, documentId) < 1) {
    WriteLog("\n\tNSEL=0 ERR in GetEnvTableInfoByProject lAttridcol = %d, tabid %d env %d\n", key,
             env.tableId, env.environmentId);
    return 0;
  }
  const LONG id = aaApi_GetLinkDataNumericColumnValue(0, key);
  if (id == 0)
    WriteLog("\n\tATTRID VAL FError in GetLinkByProject lAttridcol = %d, tabid %d env %d\n", key,
             env.tableId, env.environmentId);
  return id;
}

int CreateAttRecord(int32_t& attRecordId, int32_t projectId, int32_t documentId) {
  EnvTable env;
  if (!EnvLookup(projectId, env)) return 0;
  // A document has one record: the one its creation made is taken, never a second one beside it
  // (values written later would reach one of the two and leave the other stale).
  if (const LONG own = OwnRecordId(env, projectId, documentId, attRecordId); own > 0) {
    attRecordId = own;
    WriteLog("\n\tattrec %d already linked to doc %d, no second one made\n", own, documentId);
    return 1;
  }
  const AALINK link{1, projectId, documentId};
  LONG id = 0;
  if (aaApi_CreateEnvAttr(env.tableId, &link, &id) != 1) return 0;
  attRecordId = id;
  NoteOwnWrite(projectId, documentId);
  WriteLog("\n\tcreateEnvAttr tab %d attrec %d\n", env.tableId, id);
  return 1;
}

void DeleteAttRecord(int32_t attRecordId, int32_t projectId) {
  EnvTable env;
  if (EnvLookup(projectId, env)) aaApi_DeleteEnvAttr(env.tableId, attRecordId);
}

int FindAttrNoColumn(int32_t columnCount) {
  const LONG column = FindColumn(columnCount, "a_attrno");
  return column < 0 ? -1 : column;
}

void treatdocdirect(int32_t projectId, int32_t documentId, std::string_view columnName,
                    std::string& value, int write) {
  EnvTable env;
  if (!EnvLookup(projectId, env)) {
    WriteLog("\n\tFError in GetEnvTableInfoByProject\n");
    return;
  }
  LONG columnCount = 0;
  const LONG rows = aaApi_SelectLinkDataByObject(env.tableId, LINKDATA_OBJECT_DOCUMENT, projectId,
                                                 documentId, nullptr, &columnCount, nullptr, 0);
  SelectColumns(env);
  if (rows < 1) return;
  LONG keyColumn = -1;
  for (LONG i = 0; i < columnCount && keyColumn < 0; ++i)
    if (win::EqualNoCase(PwText(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, i)),
                         "a_attrno"))
      keyColumn = i;
  for (LONG i = 0; i < columnCount; ++i) {
    const std::string name = PwText(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, i));
    if (name.empty()) return;
    if (!win::EqualNoCase(name, columnName)) continue;
    if (!write) {
      value = PwText(aaApi_GetLinkDataColumnValue(0, i));
      return;
    }
    if (keyColumn < 0) return;
    const LONG record = aaApi_GetLinkDataNumericColumnValue(0, keyColumn);
    const LONG columnId = aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, i);
    // Only this value goes to the record: whatever other calls left pending is dropped.
    FreeLinkDataDescs();
    SelectColumns(env);
    aaApi_SelectEnvCodeDefs(env.environmentId, env.tableId, -1, -1);
    if (!aaApi_UpdateLinkDataColumnValue(env.tableId, columnId, win::Widen(value).c_str())) {
      WriteLog("\n\ttreatdocdirect fails on SetLinkDataColVal\n");
      return;
    }
    if (!aaApi_UpdateEnvAttr(env.tableId, record))
      WriteLog("\n\tError in UpdateEnvAttr env %d tab %d tcol %d attrec %d\n", env.environmentId,
               env.tableId, keyColumn, record);
    else
      NoteOwnWrite(projectId, documentId);
    return;
  }
}

void RestoreDrawingName(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string& name) {
  GetDocName(projectId, documentId, name);
  std::string before;
  GetDocAtt(projectId, documentId, attRecordId, "DRAWING_NO", before);
  WriteLog("\tDRG NO was %s\n", before.c_str());
  WriteLog("\tRESTORE ORIGDrgnNAME %s\n", name.c_str());
  std::string fileName = name;
  const size_t slash = fileName.rfind('/');
  if (slash != std::string::npos) fileName[slash] = '_';
  fileName += ".DOC";
  WriteLog("\n\tttRESTORE filename %s\n", fileName.c_str());
  SetDocNameFileDesc(projectId, documentId, "", fileName, "Superseded by volumes");
  SetDocAtt(projectId, documentId, attRecordId, "DRAWING_NO", name);
  SetDocAtt(projectId, documentId, attRecordId, "REVISION_NO", "~");
  std::string after;
  GetDocAtt(projectId, documentId, attRecordId, "REVISION_NO", after);
  WriteLog("\n\tttRESTORE REVNO NOW %s\n", after.c_str());
  GetDocAtt(projectId, documentId, attRecordId, "DRAWING_NO", after);
  WriteLog("\tRESTORE DRGNO NOW chged to %s\n", after.c_str());
}
