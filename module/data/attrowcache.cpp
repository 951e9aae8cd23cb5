/*
 * Holds one document's attribute row in memory, so that a series of reads costs a single
 * selection. Get reloads through Load when the ids asked for are not the ones held; LoadDocument
 * reads by document and also finds the record id. Both get the folder's table from TableOf and
 * replace row_ before they select, so a failed read leaves an empty row and not the previous
 * document's values.
 */
#include "data/attrowcache.h"

#include "data/attbyname.h"
#include "pwclient/aaapi.h"
#include "shell/log.h"
#include "winapi/winapi.h"

bool AttRowCache::TableOf(int32_t p, FolderTable& t) {
  // Unless the caller keeps the tables, the map is emptied on entry, so the search below misses
  // and the client is asked again.
  if (!keepTables_) tables_.clear();
  if (auto it = tables_.find(p); it != tables_.end()) {
    t = it->second;
    return true;
  }
  // A failure returns before the table is stored, so the next call for this folder asks the client
  // again.
  if (aaApi_GetEnvTableInfoByProject(p, &t.environment, &t.table, &t.idColumn) != 1) return false;
  tables_.emplace(p, t);
  return true;
}

void AttRowCache::Load(int32_t p, int32_t d, int32_t a) {
  row_ = Row();
  // The row counts as loaded before anything is selected, so after a failed read the same ids give
  // empty values without another try, until Forget or a read of other ids.
  row_.project = p, row_.document = d, row_.record = a, row_.loaded = true;
  FolderTable folder;
  if (!TableOf(p, folder)) return;
  const LONG table = folder.table;
  LONG columnCount = 0;
  // A positive record id selects by record; 0 or less selects by folder and document, and the
  // first linked row is used.
  const LONG rows = a > 0 ? aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_RECORD, a, 0, nullptr, &columnCount,
                                                         nullptr, 0)
                          : aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, p, d, nullptr, &columnCount,
                                                         nullptr, 0);
  if (rows < 1) return;
  for (LONG c = 0; c < columnCount; ++c) {
    const wchar_t* name = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c);
    const wchar_t* value = aaApi_GetLinkDataColumnValue(0, c);
    if (name) row_.values.emplace(win::Upper(win::Narrow(name)), value ? win::Narrow(value) : std::string());
  }
}

int32_t AttRowCache::LoadDocument(int32_t p, int32_t d) {
  row_ = Row();
  row_.project = p, row_.document = d, row_.loaded = true;
  FolderTable folder;
  if (!TableOf(p, folder)) {
    WriteLog("\n\tFError in GetEnvTableInfoByProject\n");
    return 0;
  }
  const LONG environment = folder.environment, table = folder.table;
  LONG columnCount = 0;
  const LONG rows =
      aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, p, d, nullptr, &columnCount, nullptr, 0);
  // Column positions start at 0, so -1 stands for not found.
  LONG key = -1;
  for (LONG c = 0; c < columnCount; ++c) {
    const wchar_t* name = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c);
    if (!name) continue;
    std::string upper = win::Upper(win::Narrow(name));
    if (key < 0 && upper == "A_ATTRNO") key = c;
    // The columns are walked even when no row came back, so that the log can tell a table without
    // A_ATTRNO from a document without a row.
    if (rows >= 1) {
      const wchar_t* value = aaApi_GetLinkDataColumnValue(0, c);
      row_.values.emplace(std::move(upper), value ? win::Narrow(value) : std::string());
    }
  }
  if (key < 0) {
    WriteLog("\n\tNo A_ATTRNO column in tabid %d env %d\n", table, environment);
    return 0;
  }
  if (rows < 1) {
    WriteLog("\n\tNSEL=0 ERR in GetEnvTableInfoByProject lAttridcol = %d, tabid %d env %d\n", key, table,
             environment);
    return 0;
  }
  const LONG id = aaApi_GetLinkDataNumericColumnValue(0, key);
  if (id == 0)
    WriteLog("\n\tATTRID VAL FError in GetLinkByProject lAttridcol = %d, tabid %d env %d\n", key, table,
             environment);
  // With the id stored, a Get for this document and record finds the row held and selects nothing.
  row_.record = id;
  return id;
}

std::string AttRowCache::Get(int32_t p, int32_t d, int32_t a, const char* name) {
  if (!Holds(p, d, a)) Load(p, d, a);
  auto it = row_.values.find(win::Upper(name));
  return it == row_.values.end() ? std::string() : it->second;
}

int AttRowCache::Set(int32_t p, int32_t d, int32_t a, const char* name, const std::string& value) {
  LogRelease release;
  const int ok = SetDocAtt(p, d, a, name, value);
  // Another document's row is left alone, and a failed write leaves the copy as it was.
  if (ok && Holds(p, d, a)) {
    auto it = row_.values.find(win::Upper(name));
    if (it != row_.values.end()) it->second = value;
  }
  return ok;
}
