// The rev-up commands another module adds to the document context menu.
#include "revup.h"

#include "pwclient/datasource.h"
#include "winapi/winapi.h"

namespace explorer {
namespace {

// The document's DRAWING_NO from its attribute record; empty when it has none.
std::string DrawingNo(LONG projectId, LONG documentId) {
  LONG env = 0, table = 0, idColumn = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &env, &table, &idColumn) != 1) return "";
  LONG columns = 0;
  if (aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, projectId, documentId,
                                   nullptr, &columns, nullptr, 0) < 1)
    return "";
  for (LONG c = 0; c < columns; ++c) {
    LPCWSTR name = aaApi_GetLinkDataColumnStringProperty(5, c);
    if (name && win::WideToUtf8(name) == "DRAWING_NO") {
      LPCWSTR value = aaApi_GetLinkDataColumnValue(0, c);
      return value ? win::WideToUtf8(value) : "";
    }
  }
  return "";
}

int RevUp(const std::vector<AADOC_ITEM>& documents, bool alphabetic) {
  for (auto& doc : documents) {
    std::string drawingNo = DrawingNo(doc.lProjectId, doc.lDocumentId);
    if (drawingNo.empty()) {
      pwc::SetLastErrorUtf8(20, "Rev-up failed", "The document has no DRAWING_NO");
      return 0;
    }
    std::string name = NextRevisionName(drawingNo, alphabetic);
    std::string fileName = name;
    for (char& c : fileName)
      if (c == '/') c = '_';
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
  } else {
    if (last == '~') last = '0';
    else if (last == '9') name.replace(name.size() - 1, 1, "10");
    else ++last;
  }
  return name;
}

void RegisterRevUpCommands() {
  pwhost::AddForeignDocumentCommand(L"Revision Tools", L"Rev-Up Alpha",
                                    [](const std::vector<AADOC_ITEM>& d) { return RevUp(d, true); });
  pwhost::AddForeignDocumentCommand(L"Revision Tools", L"Rev-Up Numeric",
                                    [](const std::vector<AADOC_ITEM>& d) { return RevUp(d, false); });
}

}  // namespace explorer
