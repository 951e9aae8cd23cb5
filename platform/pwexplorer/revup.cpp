// The rev-up commands another module adds to the document context menu.
#include "revup.h"

#include <cstdlib>
#include <vector>

#include "pwclient/datasource.h"
#include "winapi/winapi.h"

namespace explorer {
namespace {

// The document's attribute table and one row of it, for reading and writing named columns.
struct Record {
  // Load fills both, and Set writes to the row they name. id stays 0 until an A_ATTRNO value has
  // been read.
  LONG table = 0, id = 0;
  // Runs parallel to values: index c in one belongs to index c in the other. Load appends without
  // clearing, so a Record is meant for one Load.
  std::vector<std::pair<std::string, LONG>> columns;   // name, column id
  std::vector<std::string> values;
  // Finds the table through the project, then keeps the document's row as UTF-8 text. False when
  // there is no table, no row or no positive A_ATTRNO, because Set could then not address the row.
  bool Load(LONG projectId, LONG documentId) {
    LONG env = 0, idColumn = 0, count = 0;
    if (aaApi_GetEnvTableInfoByProject(projectId, &env, &table, &idColumn) != 1) return false;
    if (aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, projectId, documentId, nullptr, &count,
                                     nullptr, 0) < 1)
      return false;
    for (LONG c = 0; c < count; ++c) {
      LPCWSTR name = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c);
      LPCWSTR value = aaApi_GetLinkDataColumnValue(0, c);
      columns.push_back({name ? win::WideToUtf8(name) : "", aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, c)});
      values.push_back(value ? win::WideToUtf8(value) : "");
      if (win::EqualNoCase(columns.back().first, "A_ATTRNO")) id = std::atol(values.back().c_str());
    }
    return id > 0;
  }
  // Names are compared with regard to case. A missing column and an empty value both give "",
  // which RevUp treats alike.
  std::string Get(const std::string& name) const {
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].first == name) return values[c];
    return "";
  }
  // Writes the named values into the record; false when a column is missing or the write fails.
  bool Set(const std::vector<std::pair<std::string, std::string>>& changes) const {
    // The pending column values are held by the library, not by this record, so leftovers are
    // dropped before new ones are queued.
    aaApi_FreeLinkDataUpdateDesc();
    for (const auto& [name, value] : changes) {
      LONG column = 0;
      for (const auto& [n, id] : columns)
        if (n == name) column = id;
      // Column id 0 means that the name was not found. The values queued so far are dropped, so
      // that a later update does not pick them up.
      if (!column || !aaApi_UpdateLinkDataColumnValue(table, column, win::Utf8ToWide(value).c_str())) {
        aaApi_FreeLinkDataUpdateDesc();
        return false;
      }
    }
    return aaApi_UpdateEnvAttr(table, id) != 0;
  }
};

// Takes the documents in order and returns 0 at the first failure, leaving the copies already made
// in place; an empty list returns 1.
int RevUp(const std::vector<AADOC_ITEM>& documents, bool alphabetic) {
  for (auto& doc : documents) {
    Record source;
    std::string drawingNo = source.Load(doc.lProjectId, doc.lDocumentId) ? source.Get("DRAWING_NO") : "";
    if (drawingNo.empty()) {
      pwc::SetLastErrorUtf8(20, "Rev-up failed", "The document has no DRAWING_NO");
      return 0;
    }
    std::string name = NextRevisionName(drawingNo, alphabetic);
    std::string fileName = name;
    // A slash cannot stand in a file name: with number "D-5/9" the copy is named "D-5/10" and its
    // file "D-5_10".
    for (char& c : fileName)
      if (c == '/') c = '_';
    // The select fills the buffer that the property call reads at row 0. The extension starts at
    // the last dot, so "plan.v2.dgn" gives ".dgn".
    if (aaApi_SelectDocument(doc.lProjectId, doc.lDocumentId) == 1) {
      LPCWSTR oldFile = aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0);
      std::string old = oldFile ? win::WideToUtf8(oldFile) : "";
      size_t dot = old.find_last_of('.');
      if (dot != std::string::npos) fileName += old.substr(dot);
    }
    LONG newId = 0;
    if (!aaApi_CopyDocument(doc.lProjectId, doc.lDocumentId, doc.lProjectId, &newId, nullptr,
                            win::Utf8ToWide(fileName).c_str(), win::Utf8ToWide(name).c_str(),
                            nullptr, 0))
      return 0;
    // The copy carries the source's values: it gets its own number and revision, so that the
    // next rev-up starts from it.
    size_t slash = name.find_last_of('/');
    // A fresh Record reads the copy's own A_ATTRNO, so the write goes to the copy's row and leaves
    // the source's alone.
    Record copy;
    if (!copy.Load(doc.lProjectId, newId) ||
        !copy.Set({{"DRAWING_NO", name}, {"REVISION_NO", slash == std::string::npos ? "" : name.substr(slash + 1)}}))
      return 0;
  }
  return 1;
}

}  // namespace

std::string NextRevisionName(const std::string& drawingNo, bool alphabetic) {
  if (drawingNo.empty()) return drawingNo;
  std::string name = drawingNo;
  char& last = name.back();
  if (alphabetic) {
    if (last == '~') last = 'A';
    else if (last != 'Z') ++last;
    return name;
  }
  // Numeric: the digits after the last '/' count as one number ("9" -> "10", "19" -> "20").
  size_t start = name.find_last_of('/') + 1;   // 0 when there is no '/'
  std::string revision = name.substr(start);
  // Eighteen digits stay below the limit of long long, so neither stoll nor the added one can
  // overflow.
  bool digits = !revision.empty() && revision.size() <= 18 &&
                revision.find_first_not_of("0123456789") == std::string::npos;
  // The number is written back without leading zeros: "D-5/007" becomes "D-5/8".
  if (digits) return name.substr(0, start) + std::to_string(std::stoll(revision) + 1);
  // Reached when the revision is not a plain number, as in "D-5/1A", which becomes "D-5/1B".
  if (last == '~') last = '0';
  else ++last;
  return name;
}

void RegisterRevUpCommands() {
  pwhost::AddForeignDocumentCommand(L"Revision Tools", L"Rev-Up Alpha",
                                    [](const std::vector<AADOC_ITEM>& d) { return RevUp(d, true); });
  pwhost::AddForeignDocumentCommand(L"Revision Tools", L"Rev-Up Numeric",
                                    [](const std::vector<AADOC_ITEM>& d) { return RevUp(d, false); });
}

}  // namespace explorer
