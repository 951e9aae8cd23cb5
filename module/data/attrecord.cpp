// Attribute record by column position: the per-table position index of the known names and
// the open / read / set / flush calls over the client's link data.
#include "data/attrecord.h"

#include <algorithm>
#include <map>

#include "data/runjournal.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/log.h"
#include "shell/names.h"
#include "winapi/winapi.h"

// Maps known attribute names to column positions and runs attribute reads and writes against one
// record the client holds selected. Opening a record drops the pending link data, makes the
// positions of the folder's table current in AttColumnIndex and records the column count in
// OpenColumnCount. Reads and sets check their position against that count, so they need a
// successful open first. Sets go to the client column by column, and FlushAttRecord then sends the
// pending updates for the record. AttColumnIndex, OpenColumnCount and the client's selection are
// shared state that the next open replaces.
AttColumnIndexFields AttColumnIndex;
int AttColumnIndexLoaded = 0;
int AttrNoColumn = 0;

namespace {

constexpr size_t kMaxText = 255;

// Pairs a column name with a pointer to the index member of the same name, so BuildIndex can fill
// the member without a branch per attribute.
struct KnownAtt {
  const char* name;
  int32_t AttColumnIndexFields::*field;
};

// The macro makes both the text and the member pointer from one token, so a name and its field
// cannot drift apart.
const KnownAtt kKnownAtts[] = {
#define CORVANE_ATT_ENTRY(n) {#n, &AttColumnIndexFields::n},
    CORVANE_KNOWN_ATTS(CORVANE_ATT_ENTRY)
#undef CORVANE_ATT_ENTRY
};

// The positions of every environment table seen so far, by table id.
std::map<LONG, AttColumnIndexFields> IndexByTable;
// Column count of the link data the last opener selected.
LONG OpenColumnCount = 0;

// Builds the index of one table from its column list and logs the names it does not know.
AttColumnIndexFields BuildIndex(LONG tableId) {
  // A known name without a matching column keeps the default its field has in
  // AttColumnIndexFields. A count of zero or less skips the loop and returns the defaults
  // throughout.
  AttColumnIndexFields fields;
  const LONG count = aaApi_SelectColumnsByTable(tableId);
  for (LONG i = 0; i < count; ++i) {
    const wchar_t* wideName = aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i);
    const std::string name = WideToChar(wideName ? wideName : L"");
    bool known = false;
    for (const KnownAtt& k : kKnownAtts) {
      if (win::EqualNoCase(name, k.name)) {
        // The stored position is zero-based in the table's column list: a name found third gets 2.
        // SetColumn and GetAttColValue later use that number as a position in the link data.
        fields.*(k.field) = i;
        known = true;
        break;
      }
    }
    if (!known)
      WriteLog("\t*** NEW ATTRIBUTE ENCOUNTERED: %s type %d COL %d\n", name.c_str(),
               aaApi_GetColumnNumericProperty(COLUMN_PROP_TYPE, i), i);
  }
  WriteLog("\n");
  return fields;
}

// Makes the table's positions current, building them the first time the table is seen.
void UseTable(LONG tableId) {
  auto it = IndexByTable.find(tableId);
  // BuildIndex runs only on a miss; its result stays in the map until ResetAttColumnIndexForTest
  // clears it.
  if (it == IndexByTable.end()) it = IndexByTable.emplace(tableId, BuildIndex(tableId)).first;
  AttColumnIndex = it->second;
}

// Returns the table id, which doubles as the success flag and is what the set and flush calls
// take; 0 means failure.
int32_t OpenRecord(int32_t projectId, int32_t attRecordId) {
  aaApi_FreeLinkDataInsertDesc();
  aaApi_FreeLinkDataUpdateDesc();
  // Zeroed before anything can fail, so after a failed open each position is refused instead of
  // being checked against the previous record's count.
  OpenColumnCount = 0;
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) != 1) {
    WriteLog("\n\tError in aaApi_GetEnvTableInfoByProject \n");
    return 0;
  }
  // Comes before the record is selected, so the current positions change to this table even when
  // the selection below fails.
  UseTable(tableId);
  LONG columnCount = 0;
  if (aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_RECORD, attRecordId, 0, nullptr,
                                   &columnCount, nullptr, 0) < 1) {
    WriteLog("\n\tError in aaApi_SelectLinkDataByObject \n");
    return 0;
  }
  OpenColumnCount = columnCount;
  return tableId;
}

std::string ErrorDetail() {
  const wchar_t* detail = aaApi_GetLastErrorDetail();
  return WideToChar(detail ? detail : L"");
}

// Turns the position into the client's column id, then sets the value directly or as an update. A
// client failure shows a message box; a position out of range is only logged.
int SetColumn(int32_t tableId, int32_t columnIndex, std::string_view value, bool direct) {
  if (columnIndex < 0 || columnIndex >= OpenColumnCount) {
    // A known name the environment lacks (or no record open): nothing is set.
    WriteLog("\n\tSetdocat fails: column %d is not in the environment of the open record\n",
             columnIndex);
    return 0;
  }
  const std::wstring wide = CharToWide(value);
  const LONG columnId = aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, columnIndex);
  const BOOL ok = direct ? aaApi_SetLinkDataColumnValue(tableId, columnId, wide.c_str())
                         : aaApi_UpdateLinkDataColumnValue(tableId, columnId, wide.c_str());
  if (!ok) {
    WriteLog("\n\tSetdocat fails on SetLinkDataColVal\n");
    AfxMessageBox(("Update att ERR " + ErrorDetail()).c_str(), MB_OK);
    return 0;
  }
  return 1;
}

}  // namespace

std::wstring CharToWide(std::string_view text) {
  // Cuts to 255 bytes before widening, so a 300-byte value loses its last 45 bytes without an
  // error.
  return win::Widen(text.substr(0, std::min(text.size(), kMaxText)));
}

std::string WideToChar(std::wstring_view text) {
  std::string narrow = win::Narrow(text);
  if (narrow.size() > kMaxText) narrow.resize(kMaxText);
  return narrow;
}

void LoadAttColumnIndex(int32_t projectId, int32_t /*documentId*/) {
  // Set before the lookup, so it tells that loading was tried, not that it succeeded; on failure
  // AttColumnIndex keeps its earlier positions.
  AttColumnIndexLoaded = 1;
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) != 1) {
    WriteLog("\n\tPresetdoc Error in etEnvTableInfoByProject\n");
    return;
  }
  UseTable(tableId);
}

int32_t OpenAttRecordForWrite(int32_t projectId, int32_t /*documentId*/, int32_t attRecordId) {
  return OpenRecord(projectId, attRecordId);
}

int OpenAttRecord(int32_t projectId, int32_t /*documentId*/, int32_t attRecordId) {
  return OpenRecord(projectId, attRecordId) ? 1 : 0;
}

std::string PwText(const wchar_t* wide, size_t max) {
  std::string narrow = win::Narrow(wide ? wide : L"");
  if (narrow.size() > max) narrow.resize(max);
  return narrow;
}

int GetAttColValue(int32_t columnIndex, std::string& value) {
  value.clear();
  if (columnIndex < 0 || columnIndex >= OpenColumnCount) return 0;
  const wchar_t* v = aaApi_GetLinkDataColumnValue(0, columnIndex);
  // An empty value gives the same 0 as a position out of range, and value is already cleared in
  // both cases.
  if (!v || !*v) return 0;
  value = WideToChar(v);
  return 1;
}

int SetAttColValue(int32_t tableId, int32_t columnIndex, std::string_view value) {
  return SetColumn(tableId, columnIndex, value, false);
}

int SetAttColValueDirect(int32_t tableId, int32_t columnIndex, std::string_view value) {
  return SetColumn(tableId, columnIndex, value, true);
}

int FlushAttRecord(int32_t tableId, int32_t attRecordId) {
  // Pending updates are freed and the write is noted only on success. After a failure they stay
  // pending until something discards them, such as the next open.
  if (aaApi_UpdateEnvAttr(tableId, attRecordId)) {
    aaApi_FreeLinkDataInsertDesc();
    aaApi_FreeLinkDataUpdateDesc();
    NoteOwnRecordWrite(tableId, attRecordId);
    return 1;
  }
  const std::string detail = ErrorDetail();
  AfxMessageBox(("Update att ERR " + detail).c_str(), MB_OK);
  WriteLog("\n\tError in UpdateEnvAttr tb %d attrec %d:\n%s\n", tableId, attRecordId, detail.c_str());
  return 0;
}

// Needs an open record whose table is the one AttColumnIndex describes. It only queues updates, so
// the caller still has to flush. The first failed set ends the work with 0 and leaves the earlier
// ones pending.
int SetCodeAttsFromDocNo(int32_t tableId, std::string_view documentNumber) {
  std::string type, location, plant, discipline, volume, seq, revision;
  SplitDrawingNo(documentNumber, type, location, plant, discipline, volume, seq, revision);
  std::string drawingNo(documentNumber.substr(0, std::min(documentNumber.size(), kMaxText)));
  size_t cut = drawingNo.find('/');
  // An underscore counts only when there is no slash: "A_1/2" becomes "A_1", while "A_1" becomes
  // "A".
  if (cut == std::string::npos) cut = drawingNo.find('_');
  if (cut != std::string::npos) drawingNo.resize(cut);
  const std::string docNo(documentNumber);
  WriteLog("\tDOCNO '%s' DRG N '%s'\n", docNo.c_str(), drawingNo.c_str());
  WriteLog("\tSETCODE Tpye '%s' loc '%s' plnt '%s' disc '%s' seq '%s' vol '%s' rev '%s' \n",
           type.c_str(), location.c_str(), plant.c_str(), discipline.c_str(), seq.c_str(),
           volume.c_str(), revision.c_str());
  // The values are references to the local strings above, which must outlive this array.
  const struct { int32_t column; const std::string& value; } codes[] = {
      {AttColumnIndex.DOCUMENT_TYPE_CODE, type}, {AttColumnIndex.LOCATION_PREFIX, location},
      {AttColumnIndex.PLANT_AREA_CODE, plant},   {AttColumnIndex.DISCIPLINE_CODE, discipline},
      {AttColumnIndex.SEQNO, seq},               {AttColumnIndex.SHEET_VOLUME_NO, volume},
      {AttColumnIndex.REVISION_NO, revision},    {AttColumnIndex.DOCUMENT_ID, docNo}};
  for (const auto& code : codes) {
    if (!SetAttColValue(tableId, code.column, code.value)) {
      MessageBox(nullptr, "cant presetatt", "Corvane", MB_OK);
      return 0;
    }
  }
  WriteLog("\t setting drgno->%s\n", drawingNo.c_str());
  if (!SetAttColValue(tableId, AttColumnIndex.DOCUMENT_NO, drawingNo)) {
    MessageBox(nullptr, "cant preset DRGNO", "Corvane", MB_OK);
    return 0;
  }
  return 1;
}

void ResetAttColumnIndexForTest() {
  IndexByTable.clear();
  AttColumnIndex = AttColumnIndexFields();
  AttColumnIndexLoaded = 0;
  AttrNoColumn = 0;
  OpenColumnCount = 0;
}
