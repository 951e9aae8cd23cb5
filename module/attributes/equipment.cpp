#include "attributes/equipment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/commands.h"
#include "attributes/equipdialog.h"
#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "data/runjournal.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

char EquipRecord[kEquipFieldCount][kEquipFieldSize];
int EquipEmbeddedMode = 0;
int32_t EquipProjectId = 0;
int32_t EmbeddedProjectId = 0;
int32_t EquipAppIds = 0;
int EquipInitDone = 0;

// Client data: the two sites of the register, the first the default.
const EquipSite EquipSites[2] = {
    {"North Site", "123", "North Site Processing Plant"},
    {"South Site", "456", "South Site Port Facilities"},
};
const char EquipLegacySiteLabel[] = "NORTH PLANT";
const char EquipLegacySiteCode[] = "123";

namespace {

const char* const kFieldNames[kEquipFieldCount] = {
    "TYPE", "TYPE_MOD", "SEQNO", "SUFFIX", "TAGNO", "STATUS", "COMMENTS", "LEGACY", "DUMMY", "DESCR",
    "SITE", "SEQID", "EQUIPVALVE", "SITEDESC", "DUTY", "FUNCTION", "EQUIPTYPE", "EQUIPSIZE",
    "CODE_TEXT", "LEGACYNO", "PARENT_TYPE_MODDESC", "DRAWINGNO", "TYPE_MODDESC", "EQUIPNO",
    "TYPE_COMBINED", "DUMMY1", "DUMMY2", "COMPANY", "CREATED", "ENGINEER", "AUTHORIZER", "PROJECT",
    "ASSET_GROUP", "TYPE_MODDESC_SUB", "spare", "LEGACY_EQUIPNO", "EQUIPNAME"};

const char kApplication[] = "Equipment (Active)";

// The folder's name path with the given separator, 8-bit, at most 255 characters.
std::string ProjectNamePath(int32_t projectId, wchar_t separator) {
  wchar_t buffer[512] = {};
  if (!aaApi_GetProjectNamePath(projectId, 0, separator, buffer, 511)) return {};
  std::string path = win::Narrow(buffer);
  if (path.size() > 255) path.resize(255);
  return path;
}

void SetSite(int row) {
  EquipSet(EQ_SITE, EquipSites[row].code);
  EquipSet(EQ_SITEDESC, EquipSites[row].description);
}

// The column list of the table as (id, name, lower-cased name); empty when it cannot be read.
struct Column {
  int32_t id;
  std::string name, lower;
};
std::vector<Column> SelectColumns(int32_t tableId) {
  std::vector<Column> columns;
  const LONG count = aaApi_SelectColumnsByTable(tableId);
  for (LONG i = 0; i < count; ++i) {
    const wchar_t* name = aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i);
    std::string narrow = name ? win::Narrow(name) : "";
    std::string lower = win::Lower(narrow);
    columns.push_back({aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i), std::move(narrow), std::move(lower)});
  }
  return columns;
}

// While set, staging fills the pending update of a record the entry has already (its creation
// made it) instead of the values of a record still to be created.
bool StageIntoRecord = false;

int StageColumn(int32_t tableId, int32_t columnId, const char* text) {
  if (!StageIntoRecord) return SetLinkColumn(tableId, columnId, text);
  WriteLog("\tSetlink col %d to %s\n", columnId, text);
  return aaApi_UpdateLinkDataColumnValue(tableId, columnId, win::Widen(text).c_str());
}

// Stages a field in the column of its own name. A table without that column gets nothing:
// the value is logged and skipped rather than written into another attribute.
int StageNamed(int32_t tableId, const std::vector<Column>& columns, int field) {
  const std::string name = win::Lower(EquipFieldName(field));
  for (const Column& c : columns)
    if (c.lower == name) return StageColumn(tableId, c.id, EquipGet(field)) ? 1 : 0;
  WriteLog("\tno column %s in table %d, value %s skipped\n", EquipFieldName(field), tableId, EquipGet(field));
  return 1;
}

int PrepareStaging(int32_t tableId, std::vector<Column>& columns) {
  columns = SelectColumns(tableId);
  aaApi_FreeLinkDataInsertDesc();
  aaApi_FreeLinkDataUpdateDesc();
  return columns.empty() ? 0 : 1;
}

// Takes back an entry this run made but could not write whole (freed first: a checked-out
// document cannot be deleted), so that a rerun makes it instead of finding it half made.
void TakeBackNewEntry(int32_t projectId, int32_t documentId, LONG attRecordId) {
  FreeDoc(projectId, documentId);
  if (DropNewDoc(projectId, documentId, attRecordId))
    WriteLog("\tentry %d in proj %d not written whole, taken back\n", documentId, projectId);
  else
    WriteLog("\tentry %d in proj %d not written whole, and not taken back\n", documentId, projectId);
}

// Writes the fields `stage` stages into the entry's one record. The record the creation made (or
// any the document has) takes them as an update; only a document without a record gets one
// created and linked from them. result and columnId as the link call gives them: the key
// column's id once the values are in, 0 when they are not.
struct EntryRecordWrite {
  LONG result = 0, columnId = 0;
};
EntryRecordWrite FillEntryRecord(LONG tableId, LONG keyColumnId, int32_t projectId, int32_t documentId,
                                 LONG attRecordId, int (*stage)(int32_t)) {
  EntryRecordWrite w;
  const LONG record = attRecordId > 0 ? attRecordId : LinkedAttRecord(tableId, projectId, documentId);
  if (record > 0) {
    StageIntoRecord = true;
    stage(tableId);
    StageIntoRecord = false;
    w.result = aaApi_UpdateEnvAttr(tableId, record) ? 1 : 0;
    if (!w.result) aaApi_FreeLinkDataUpdateDesc();
    else NoteOwnWrite(projectId, documentId);
    w.columnId = w.result ? keyColumnId : 0;
    WriteLog("\n\tvalues written into the entry's record %d res %d\n", record, w.result);
    return w;
  }
  stage(tableId);
  wchar_t value[256] = {};
  w.result = aaApi_CreateLinkDataAndLink(tableId, 1, projectId, documentId, &w.columnId, value, 255);
  if (w.result) NoteOwnWrite(projectId, documentId);
  return w;
}

std::string TemplatePath() {
  char path[600];
  std::snprintf(path, sizeof path, "%ssys\\no_native.eqn", HomeDir.c_str());
  return path;
}

// Refreshes the lookup lists unless companies.txt was written within a day.
void RefreshListsIfOld() {
  if (!IsFileRecent(SysDir + "companies.txt", 1)) LoadLists();
}

}  // namespace

const char* EquipFieldName(int field) {
  return field >= 0 && field < kEquipFieldCount ? kFieldNames[field] : "";
}

void EquipSet(int field, std::string_view value) {
  if (field < 0 || field >= kEquipFieldCount) return;
  const size_t n = std::min<size_t>(value.size(), kEquipFieldSize - 1);
  std::memcpy(EquipRecord[field], value.data(), n);
  EquipRecord[field][n] = 0;
}

int32_t FindApplicationId(const char* name) {
  const std::string wanted = win::Lower(name ? name : "");
  for (int32_t id = 0;; ++id) {
    if (aaApi_SelectApplication(id) == 1) {
      const wchar_t* appName = aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0);
      if (appName && win::Lower(win::Narrow(appName)).find(wanted) != std::string::npos) return id;
    } else if (id > 9999) {
      return -1;
    }
  }
}

void InitEquipRecord() {
  std::memset(EquipRecord, 0, sizeof EquipRecord);
  EquipAppIds = FindApplicationId(kApplication);
  std::string now;
  FormatNowIso(now);
  EquipSet(EQ_CREATED, now);
  WriteLog("\n\tgot PWTIME%s\n", EquipGet(EQ_CREATED));
}

void InitEquipOnce() {
  InitEquipRecord();
  EquipInitDone = 1;
}

void FillSampleEquip() {
  InitEquipRecord();
  SetEquipFolderDefaults("Projects/North Site/Equipment/PU - Pump");
  EquipSet(EQ_SUFFIX, "A");
  EquipSet(EQ_SEQID, "0042");
  EquipSet(EQ_TYPE_MODDESC, "Belt");
  EquipSet(EQ_EQUIPNO, "PU0042A");
  EquipSet(EQ_TAGNO, "123-PU0042A");
  EquipSet(EQ_EQUIPVALVE, "VM");
  EquipSet(EQ_SEQNO, "001");
  EquipSet(EQ_DUTY, "Raw Water");
  EquipSet(EQ_FUNCTION, "Isolation");
  EquipSet(EQ_EQUIPTYPE, "Gate");
  EquipSet(EQ_EQUIPSIZE, "100");
  EquipSet(EQ_COMMENTS, "Sample entry");
  EquipSet(EQ_DRAWINGNO, "NB12-M-457");
  EquipSet(EQ_COMPANY, "Demo Engineering");
  EquipSet(EQ_ENGINEER, "Drawing Office");
  EquipSet(EQ_AUTHORIZER, "Client Office");
  EquipSet(EQ_PROJECT, "Plant Upgrade");
  EquipSet(EQ_EQUIPNAME, "Sample pump");
}

int IsFileTimeRecent(std::time_t written, std::time_t now, int maxDays) {
  std::tm a{}, b{};
  localtime_r(&written, &a);
  localtime_r(&now, &b);
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && std::abs(a.tm_mday - b.tm_mday) <= maxDays ? 1 : 0;
}

int IsFileRecent(std::string_view path, int maxDays) {
  if (!win::Exists(path)) return 0;
  return IsFileTimeRecent(win::FileTime(path), std::time(nullptr), maxDays);
}

int SetEquipFolderDefaults(const std::string& path) {
  if (path.find(EquipSites[0].place) != std::string::npos) SetSite(0);
  WriteLog("\n\n\tProj %s\n", path.c_str());
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    WriteLog("\tp1=NULL \n");
    return 0;
  }
  WriteLog("\tp1=%s\n", path.c_str() + slash);
  const std::string name = path.substr(slash + 1);
  auto blankOrDash = [&](size_t i) { return i < name.size() && (name[i] == ' ' || name[i] == '-'); };
  if (name.size() > 2) EquipSet(EQ_TYPE_MOD, blankOrDash(2) ? "" : name.substr(2, 1));
  WriteLog("\teq.TYPE_MOD=%s\n", EquipGet(EQ_TYPE_MOD));
  EquipSet(EQ_TYPE_COMBINED, blankOrDash(1) ? name.substr(0, 1) : name.substr(0, 3));
  WriteLog("\teq.TYPE_COMBINED=%s\n", EquipGet(EQ_TYPE_COMBINED));
  const std::string type = blankOrDash(1) ? name.substr(0, 1) : name.substr(0, 2);
  EquipSet(EQ_TYPE, type);
  EquipSet(EQ_LEGACYNO, type);
  WriteLog("\teq.TYPE=%s\n", EquipGet(EQ_TYPE));
  EquipSet(EQ_ASSET_GROUP, "QMAR");
  SetSite(0);
  if (path.find(EquipSites[1].place) != std::string::npos) SetSite(1);
  WriteLog("\tq=%s\n", path.c_str() + slash);
  const size_t dash = name.find('-');
  if (dash != std::string::npos) {
    // Two characters after the dash, never past the end of the name.
    const std::string description = name.substr(std::min(name.size(), dash + 2));
    WriteLog("\tp2=%s\n", description.c_str());
    EquipSet(EQ_DESCR, description);
    EquipSet(EQ_LEGACY, description);
    WriteLog("\teq.DESCR=%s\n", EquipGet(EQ_DESCR));
  }
  EquipSet(EQ_STATUS, "Active");
  return 1;
}

void ReadParentAttributes(int32_t projectId, int32_t documentId) {
  struct Read {
    const char* attribute;
    int field;
    const char* format;  // null: tab, name, blank, value
  };
  static const Read reads[] = {
      {"EQUIPNO", EQ_EQUIPNO, "\tREADATTS: EQUIPNO%s\n"}, {"SITE", EQ_SITE, "\tSITE %s\n"},
      {"TYPE", EQ_TYPE, "\tTYP %s\n"}, {"TYPE_MOD", EQ_TYPE_MOD, nullptr},
      {"SEQID", EQ_SEQID, "\tSEQID set to %s\n"}, {"SUFFIX", EQ_SUFFIX, nullptr},
      {"TYPE_COMBINED", EQ_TYPE_COMBINED, nullptr}, {"EQUIPNO", EQ_EQUIPNO, nullptr},
      {"TAGNO", EQ_TAGNO, nullptr}, {"SITEDESC", EQ_SITEDESC, nullptr}, {"DESCR", EQ_DESCR, nullptr},
      {"TYPE_MODDESC", EQ_PARENT_TYPE_MODDESC, nullptr}, {"TYPE_MODDESC_SUB", EQ_TYPE_MODDESC_SUB, nullptr},
      {"EQUIPVALVE", EQ_EQUIPVALVE, nullptr}, {"LEGACY", EQ_LEGACY, nullptr},
      {"LEGACYNO", EQ_LEGACYNO, nullptr}, {"LEGACY_EQUIPNO", EQ_LEGACY_EQUIPNO, nullptr},
      {"STATUS", EQ_STATUS, nullptr}, {"ASSET_GROUP", EQ_ASSET_GROUP, nullptr},
      {"EQUIPTYPE", EQ_EQUIPTYPE, nullptr}, {"EQUIPSIZE", EQ_EQUIPSIZE, nullptr},
      {"TYPE_MODDESC", EQ_TYPE_MODDESC, "\tSERIESALLOC %s\n"}, {"COMMENTS", EQ_COMMENTS, nullptr},
      {"DUTY", EQ_DUTY, nullptr}, {"FUNCTION", EQ_FUNCTION, nullptr}, {"DRAWINGNO", EQ_DRAWINGNO, nullptr},
      {"COMPANY", EQ_COMPANY, nullptr}, {"ENGINEER", EQ_ENGINEER, nullptr},
      {"PROJECT", EQ_PROJECT, nullptr}, {"AUTHORIZER", EQ_AUTHORIZER, nullptr},
      {"DUMMY", EQ_DUMMY, "\tDUMMY %s\n"}, {"DUMMY1", EQ_DUMMY1, "\tDUMMY %s\n"},
      {"DUMMY2", EQ_DUMMY2, "\tDUMMY %s\n"}, {"EQUIPNAME", EQ_EQUIPNAME, nullptr},
  };
  for (const Read& r : reads) {
    std::string value = EquipGet(r.field);
    treatdocdirect(projectId, documentId, r.attribute, value, 0);
    EquipSet(r.field, value);
    if (r.format)
      WriteLog(r.format, EquipGet(r.field));
    else
      WriteLog("\t%s %s\n", r.attribute, EquipGet(r.field));
  }
}

namespace {

const int kNamedFields[] = {
    EQ_TAGNO, EQ_SITE, EQ_SITEDESC, EQ_TYPE, EQ_TYPE_MOD, EQ_SEQID, EQ_SUFFIX, EQ_TYPE_COMBINED,
    EQ_DESCR, EQ_EQUIPVALVE, EQ_LEGACY, EQ_LEGACYNO, EQ_LEGACY_EQUIPNO, EQ_STATUS, EQ_ASSET_GROUP,
    EQ_EQUIPTYPE, EQ_EQUIPSIZE, EQ_COMMENTS, EQ_DUTY, EQ_FUNCTION, EQ_DRAWINGNO, EQ_COMPANY,
    EQ_ENGINEER, EQ_PROJECT, EQ_AUTHORIZER, EQ_EQUIPNAME, EQ_TYPE_MODDESC, EQ_TYPE_MODDESC_SUB,
    EQ_EQUIPNO};

// Stages each named field for the column of its name (lower-cased names up to the first unnamed
// column) and writes them all into the record in one update: the same result as setting each
// by name. false, with nothing pending, when a value cannot be staged or the update fails.
bool UpdateNamedFields(LONG tableId, const std::vector<std::pair<std::string, LONG>>& columns, LONG record) {
  aaApi_FreeLinkDataInsertDesc();
  aaApi_FreeLinkDataUpdateDesc();
  bool staged = true;
  for (int field : kNamedFields) {
    const std::string name = win::Lower(EquipFieldName(field));
    for (const auto& [columnName, columnId] : columns)
      if (columnName == name) {
        staged = aaApi_UpdateLinkDataColumnValue(tableId, columnId, win::Widen(EquipGet(field)).c_str()) && staged;
        break;
      }
  }
  if (staged && aaApi_UpdateEnvAttr(tableId, record)) {
    NoteOwnRecordWrite(tableId, record);
    return true;
  }
  aaApi_FreeLinkDataUpdateDesc();
  return false;
}

// The named writes into a new entry's record, through the table and the column list its
// staging took in the same step; 0 when they cannot be made that way.
int WriteNewEntryAttributes(LONG tableId, const std::vector<Column>& columns, LONG record) {
  if (record <= 0 || columns.empty()) return 0;
  std::vector<std::pair<std::string, LONG>> named;
  for (const Column& c : columns) {
    if (c.lower.empty()) break;
    named.emplace_back(c.lower, c.id);
  }
  return UpdateNamedFields(tableId, named, record) ? 1 : 0;
}

}  // namespace

void WriteEquipAttributes(int32_t projectId, int32_t documentId) {
  // One read of the entry's row finds every column and one update writes them all, with the
  // same result as setting each by name; should that update fail, each is set by name.
  LONG environmentId = 0, tableId = 0, idColumnId = 0, columnCount = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) == 1 &&
      aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId, nullptr, &columnCount,
                                   nullptr, 0) >= 1) {
    std::vector<std::pair<std::string, LONG>> columns;   // lower-cased name, id; up to the first unnamed
    LONG record = 0;
    bool keyFound = false, unnamed = false;
    for (LONG i = 0; i < columnCount; ++i) {
      const wchar_t* wide = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, i);
      const std::string name = win::Lower(wide ? win::Narrow(wide) : "");
      if (name == "a_attrno" && !keyFound) {
        record = aaApi_GetLinkDataNumericColumnValue(0, i);
        keyFound = true;
      }
      unnamed = unnamed || name.empty();
      if (!unnamed) columns.emplace_back(name, aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, i));
    }
    if (keyFound) {
      if (UpdateNamedFields(tableId, columns, record)) return;
      WriteLog("\n\tError in UpdateEnvAttr env %d tab %d attrec %d, setting each attribute\n", environmentId, tableId,
               record);
    }
  }
  for (int field : kNamedFields) {
    std::string value = EquipGet(field);
    treatdocdirect(projectId, documentId, EquipFieldName(field), value, 1);
  }
}

int SetLinkColumn(int32_t tableId, int32_t columnId, const char* text) {
  const std::wstring wide = win::Widen(text ? text : "");
  WriteLog("\tSetlink col %d to %s\n", columnId, text ? text : "");
  return aaApi_SetLinkDataColumnValue(tableId, columnId, wide.c_str());
}

namespace {

// StageEquipByPosition, giving the column list it staged through.
int StageByPosition(int32_t tableId, std::vector<Column>& columns) {
  PrepareStaging(tableId, columns);
  LogHold log;   // staging fills pending values in memory only: its lines go out together
  static const int common[] = {EQ_TYPE, EQ_TYPE_MOD, EQ_SEQNO,    EQ_SUFFIX, EQ_TAGNO,
                               EQ_STATUS, EQ_COMMENTS, EQ_LEGACY, EQ_DUMMY, EQ_DESCR};
  for (int field : common)
    if (!StageNamed(tableId, columns, field)) return 0;
  WriteLog("\n\tSETLI col %d is %s\n", columns.empty() ? 0 : columns[0].id, "DESCR");
  if (EquipEmbeddedMode == 0) {
    StageNamed(tableId, columns, EQ_SITE) && StageNamed(tableId, columns, EQ_SEQID);
    return 0;
  }
  static const int valve[] = {EQ_EQUIPNO, EQ_SITE, EQ_SEQID, EQ_EQUIPVALVE, EQ_SITEDESC, EQ_DUTY,
                              EQ_FUNCTION, EQ_EQUIPTYPE, EQ_EQUIPSIZE, EQ_CODE_TEXT, EQ_LEGACYNO,
                              EQ_PARENT_TYPE_MODDESC, EQ_DRAWINGNO, EQ_TYPE_COMBINED, EQ_COMPANY,
                              EQ_ENGINEER, EQ_AUTHORIZER, EQ_PROJECT, EQ_ASSET_GROUP,
                              EQ_TYPE_MODDESC_SUB, EQ_EQUIPNAME};
  for (int field : valve) {
    if (field == EQ_EQUIPSIZE && std::atoi(EquipGet(EQ_EQUIPSIZE)) <= 0) continue;
    if (!StageNamed(tableId, columns, field)) return 0;
  }
  return 1;
}

}  // namespace

int StageEquipByPosition(int32_t tableId) {
  std::vector<Column> columns;
  return StageByPosition(tableId, columns);
}

int StageEquipByColumnId(int32_t tableId) {
  std::vector<Column> columns;
  PrepareStaging(tableId, columns);
  static const int fields[] = {EQ_TYPE, EQ_TYPE_MOD, EQ_SEQNO, EQ_SUFFIX, EQ_TAGNO, EQ_STATUS,
                               EQ_COMMENTS, EQ_LEGACY, EQ_DESCR, EQ_EQUIPNO, EQ_SITE, EQ_SITEDESC,
                               EQ_CODE_TEXT, EQ_LEGACY_EQUIPNO, EQ_PARENT_TYPE_MODDESC, EQ_DRAWINGNO,
                               EQ_TYPE_MODDESC, EQ_TYPE_COMBINED, EQ_CREATED, EQ_COMPANY, EQ_ENGINEER,
                               EQ_AUTHORIZER, EQ_PROJECT, EQ_ASSET_GROUP, EQ_TYPE_MODDESC_SUB,
                               EQ_EQUIPNAME};
  LogHold log;   // staging fills pending values in memory only: its lines go out together
  for (int field : fields)
    if (!StageNamed(tableId, columns, field)) return 0;
  return 1;
}

int CreateEquipDocument(int32_t projectId, int32_t documentId, int32_t& newDocumentId) {
  (void)documentId;
  newDocumentId = 0;
  const std::string templatePath = TemplatePath();
  const std::string fileName = std::string(EquipGet(EQ_TAGNO)) + ".eqn";
  EquipEmbeddedMode = 0;
  char line[1200];
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  int32_t existing = 0;
  std::vector<Column> columns;   // the table's columns, as staged; the named writes use them too
  {
    LogHold reads;   // the look-ups and the staging change nothing: their lines go out together
    WriteLog("\tDOCNAME %s\n", EquipGet(EQ_TAGNO));
    std::snprintf(line, sizeof line, "creating equip %s in proj %ld from %s to %s", EquipGet(EQ_TAGNO),
                  static_cast<long>(projectId), templatePath.c_str(), fileName.c_str());
    WriteLog("\t%s\n", line);
    if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) != 1) {
      WriteLog("\n\tErrossssssr in etEnvTableInfoByProject\n");
      return 0;
    }
    // An entry of that name already in the folder is never taken over by this command.
    Finddocname(EquipGet(EQ_TAGNO), projectId, nullptr, nullptr, existing);
    StageByPosition(tableId, columns);
  }
  int32_t docId = 0, attRecordId = 0;
  // The new entry is made by the one new-document operation (its record from the values staged
  // above) and noted until its attributes are written: should the run die before, the next run
  // takes it back when nobody touched it since, and a rerun makes it whole.
  if (CreateNewDocWithStagedValues(projectId, EquipAppIds, "", fileName, EquipGet(EQ_TAGNO), EquipGet(EQ_TAGNO),
                                   docId, attRecordId)) {
    std::snprintf(line, sizeof line, "Status OK - doc created %d proj %d", docId, projectId);
    WriteLog("\t%s\n", line);
    if (!FreeDoc(projectId, docId)) {
      TakeBackNewEntry(projectId, docId, attRecordId);
      MessageBox(nullptr, "Unable to create equipment record", "Corvane", MB_OK);
      return 0;
    }
    // The new entry's record is the one the creation made, in the table found above.
    if (!WriteNewEntryAttributes(tableId, columns, attRecordId)) WriteEquipAttributes(projectId, docId);
    KeepNewDoc(projectId, docId);
    MessageBox(nullptr, "Document successfully created", "Corvane ", MB_OK);
    aaApi_UpdateDocumentWindows();
    newDocumentId = docId;
    return 1;
  }
  const wchar_t* detail = aaApi_GetLastErrorDetail();
  AfxMessageBox(("Create equipment failed\n" + win::Narrow(detail ? detail : L"")).c_str());
  // Nothing is taken on by its name: an entry of that name is another run's, or named for the user.
  if (existing) WriteLog("\t%s already existed in proj %d, left unchanged\n", EquipGet(EQ_TAGNO), projectId);
  MessageBox(nullptr, "Unable to create equipment record", "Corvane", MB_OK);
  return 0;
}

int CreateValveDocument(int32_t projectId, int32_t documentId, int32_t* embeddedProjectId,
                        int32_t& newDocumentId) {
  (void)projectId;
  (void)documentId;
  newDocumentId = 0;
  if (!EquipInitDone) InitEquipOnce();
  const int32_t target = embeddedProjectId ? *embeddedProjectId : 0;
  const std::string templatePath = TemplatePath();
  const std::string fileName = std::string(EquipGet(EQ_TAGNO)) + ".eqn";
  int32_t existing = 0;
  Finddocname(EquipGet(EQ_TAGNO), target, nullptr, nullptr, existing);
  int32_t docId = 0, attRecordId = 0;
  // The new entry is noted until its record is written (see CreateEquipDocument).
  if (!CreateNewDocWithStagedValues(target, EquipAppIds, templatePath, fileName, EquipGet(EQ_TAGNO),
                                    EquipGet(EQ_TAGNO), docId, attRecordId)) {
    if (existing) WriteLog("\t%s already existed in proj %d, left unchanged\n", EquipGet(EQ_TAGNO), target);
    MessageBox(nullptr, "Unable to create record", "Corvane", MB_OK);
    return 0;
  }
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(target, &environmentId, &tableId, &idColumnId) != 1) {
    WriteLog("\n\tErrossssssr in etEnvTableInfoByProject p=%d\n", target);
    TakeBackNewEntry(target, docId, attRecordId);
    return 0;
  }
  // The staging selects the table's columns itself.
  const EntryRecordWrite w = FreeDoc(target, docId)
                                 ? FillEntryRecord(tableId, idColumnId, target, docId, attRecordId, StageEquipByPosition)
                                 : EntryRecordWrite{};
  const LONG result = w.result, columnId = w.columnId;
  WriteLog("\n\tlinkandlinks res %d col=%d", result, columnId);
  if (columnId == 0) {
    // An entry without its values is not left behind: a rerun makes it whole.
    TakeBackNewEntry(target, docId, attRecordId > 0 ? attRecordId : LinkedAttRecord(tableId, target, docId));
    MessageBox(nullptr, "Unable to create record", "Corvane", MB_OK);
    return 0;
  }
  KeepNewDoc(target, docId);
  MessageBox(nullptr, "Entry successfully created in the Embedded folder", "Corvane ", MB_OK);
  newDocumentId = docId;
  return 1;
}

int AddEquipment(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t*, int32_t) {
  if (!projectIdPtr) return 0;
  const int32_t projectId = static_cast<int32_t>(*projectIdPtr);
  const int32_t documentId = documentIdPtr ? static_cast<int32_t>(*documentIdPtr) : 0;
  EquipProjectId = projectId;
  EquipEmbeddedMode = 0;
  InitEquipRecord();
  EquipInitDone = 1;
  CreateLogFile("EQUIP");
  if (!SetEquipFolderDefaults(ProjectNamePath(projectId, L'/'))) return 0;
  RefreshListsIfOld();
  if (RunEquipDialog() != IDOK) return 0;
  int32_t created = 0;
  CreateEquipDocument(projectId, documentId, created);
  return 0;
}

int AddValve(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t*, int32_t) {
  if (!projectIdPtr || !documentIdPtr) return 0;
  const int32_t projectId = static_cast<int32_t>(*projectIdPtr);
  const int32_t documentId = static_cast<int32_t>(*documentIdPtr);
  EquipEmbeddedMode = 1;
  WriteLog("\tPROJ %d DOC %d", projectId, documentId);
  CreateLogFile("VALVE");
  WriteLog("\tSTATRT");
  if (!EquipInitDone) InitEquipOnce();
  WriteLog("\tGO");
  ReadParentAttributes(projectId, documentId);
  const std::string lowered = win::Lower(ProjectNamePath(projectId, L'\\'));
  if (lowered.find(win::Lower(EquipSites[0].place)) != std::string::npos) SetSite(0);
  if (lowered.find("embedded") != std::string::npos) {
    MessageBox(nullptr, "Please select the parent equipment from the folder above", "Corvane ", MB_OK);
    return 0;
  }
  EmbeddedProjectId = FindProjectByPath(ProjectNamePath(projectId, L'/') + "/Embedded");
  RefreshListsIfOld();
  if (EmbeddedProjectId <= 0) {
    MessageBox(nullptr, "No Embedded Folder, cannot create", "Corvane ", MB_OK);
    return 0;
  }
  EquipEmbeddedMode = 1;
  EquipSet(EQ_CODE_TEXT, "");
  if (RunEquipDialog() != IDOK) return 0;
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  aaApi_GetEnvTableInfoByProject(EmbeddedProjectId, &environmentId, &tableId, &idColumnId);
  StageEquipByPosition(tableId);
  int32_t created = 0;
  CreateValveDocument(projectId, documentId, &EmbeddedProjectId, created);
  return 0;
}
