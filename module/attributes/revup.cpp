/*
 * Predicts the name a drawing will carry at its next revision, runs a matching command from the
 * document context menu, and finds the resulting document by that name. The name is worked out
 * first because the search afterwards has nothing else to go by. A separate path takes a file name
 * apart into area, discipline, sequence and revision, and creates a document with those values as
 * attributes. Both paths work on the client library's current selection and report progress to the
 * log.
 */
#include "attributes/revup.h"

#include "data/attbyname.h"
#include "data/docs.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace {

constexpr int kMenuItemsWalked = 50;
constexpr int kDisplayNameChars = 22;

// A hit also leaves the found document in the library's selection buffer, which
// RevupRecordandFindnewDoc then reads. A failed search counts as "not there".
bool NameExists(int32_t projectId, const std::string& name) {
  return aaApi_SelectDocumentsByNameProp(projectId, nullptr, win::Widen(name).c_str(), nullptr, nullptr) > 0;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string LastErrorDetail() {
  LPCWSTR detail = aaApi_GetLastErrorDetail();
  return win::Narrow(detail ? detail : L"");
}

}  // namespace

std::string NextRevupName(const std::string& drawingNo, bool alphabetic) {
  std::string name = drawingNo;
  if (name.empty()) return name;
  if (alphabetic) {
    // "Z" has no successor here, so the name comes back unchanged.
    if (name.back() == '~') name.back() = 'A';
    else if (name.back() != 'Z') ++name.back();
    return name;
  }
  // For "10-E-123/9" the slash is at 8, so the revision starts at 9 and the result is
  // "10-E-123/10". Without a slash the whole name is taken as the revision.
  const size_t slash = name.rfind('/');
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  const std::string revision = name.substr(from);
  // Eighteen digits always fit the 64-bit number, so stoll cannot throw. Leading zeros are lost:
  // "007" becomes "8".
  if (!revision.empty() && revision.size() <= 18 && revision.find_first_not_of("0123456789") == std::string::npos)
    return name.substr(0, from) + std::to_string(std::stoll(revision) + 1);
  // Reached when the revision is empty, too long or not all digits; only the last character
  // changes, so "0A" becomes "0B".
  if (name.back() == '~') name.back() = '0';
  else ++name.back();
  return name;
}

uint32_t FindRevUpCommandId(bool alphabetic) {
  aaApi_GetCommandHandle(AACMD_TYPE_DOCUMENT, AACMD_DOCUMENT_CONTEXT);
  const char* exact = alphabetic ? "Rev-Up Alpha" : "Rev-Up Numeric";
  const char* kind = alphabetic ? "Alpha" : "Numeric";
  HAAMENU item = 0;
  // The cap ends the walk even if the menu never returns a null item.
  for (int walked = 0; walked < kMenuItemsWalked; ++walked) {
    // Each call continues from the previous handle; 0 starts at the beginning.
    item = aaApi_GetNextMenuItem(AACMD_TYPE_DOCUMENT, 0x1001, item);
    if (!item) break;
    MenuItemDef record;
    record.mask = 0x22;
    if (!aaApi_GetCustomMenuItem(item, &record)) continue;
    wchar_t display[kDisplayNameChars + 1] = {};
    if (!aaApi_GetCommandDisplayName(record.commandId, display, kDisplayNameChars + 1)) continue;
    const std::string name = win::Narrow(display);
    // The exact title matches in any case, the looser form only in this spelling. The first item
    // to fit either test wins, even if an exact title follows later.
    if (win::EqualNoCase(name, exact) || (name.compare(0, 3, "Rev") == 0 && Contains(name, "Up") && Contains(name, kind)))
      return record.commandId;
  }
  WriteLog("\tREVUP NOTFOUND \n");
  return 0;
}

int RunRevUpCommand(int32_t projectId, int32_t documentId, bool alphabetic) {
  const uint32_t id = FindRevUpCommandId(alphabetic);
  if (id == 0) return 0;
  AADOC_ITEM document{projectId, documentId};
  if (aaApi_ExecuteDocumentCommand(id, 1, &document) == 1) {
    WriteLog("\n\n\trevup done\n");
    // Gives the command a second to finish before the caller starts looking for the new document.
    win::Sleep(1000);
    return 1;
  }
  WriteLog("\n\trevup notdone\n");
  return 0;
}

// The new ids are written only when the result is 1; on any other result the caller's values stay
// as they were.
int RevupRecordandFindnewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId, bool alphabetic,
                             int32_t& newDocumentId, int32_t& newProjectId) {
  std::string drawingNo;
  GetDocAtt(projectId, documentId, attRecordId, "DRAWING_NO", drawingNo);
  const std::string name = NextRevupName(drawingNo, alphabetic);
  if (NameExists(projectId, name)) {
    // A name already taken gets two more chances, after 30 seconds and after another 240, so this
    // call can block for four and a half minutes before giving up with -1.
    win::Sleep(30000);
    if (NameExists(projectId, name)) {
      win::Sleep(240000);
      if (NameExists(projectId, name)) {
        WriteLog("\n\tRevupRecordandFindnewDoc alrready exists %s \n", name.c_str());
        return -1;
      }
    }
  }
  aaApi_SelectDocument(projectId, documentId);
  if (!RunRevUpCommand(projectId, documentId, alphabetic)) {
    WriteLog("\n\tRevupRecordandFindnewDoc revup notdone\n");
    return -2;
  }
  // Ten looks with half a second between them: the first is immediate, so the waits add up to 4.5
  // seconds at most.
  for (int look = 0; look < 10; ++look) {
    if (look) win::Sleep(500);
    if (!NameExists(projectId, name)) continue;
    // Index 0 is the first match of the search NameExists has just made; another selection in
    // between would yield the wrong ids.
    newDocumentId = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
    newProjectId = aaApi_GetDocumentNumericProperty(DOC_PROP_PROJECTID, 0);
    WriteLog("\tFOUND newp %ld newdoc %ld %s \n ", long(newProjectId), long(newDocumentId), name.c_str());
    return 1;
  }
  WriteLog("\n\tRevupRecordandFindnewDoc didnt find %s \n", name.c_str());
  return 0;
}

int SplitDrawingFileName(std::string_view path, std::string& area, std::string& discipline, std::string& sequence,
                         std::string& revision, std::string& extension) {
  // The name after the folder ('\', a drive, or a '/' that comes before the number's two
  // '-'); a '/' after them stands before the revision.
  std::string name(path.substr(path.find_last_of("\\:") == std::string_view::npos ? 0 : path.find_last_of("\\:") + 1));
  // Drops leading folders as long as two dashes still follow the slash: "work/10-E-123/2.dgn"
  // loses "work/", then stops because "2.dgn" has none.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/')) {
    const std::string rest = name.substr(slash + 1);
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || rest.find('-', dash + 1) == std::string::npos) break;
    name = rest;
  }
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  extension.clear();
  // A dot before the last slash belongs to the number, not to an extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = name.substr(dot);
    name.resize(dot);
  }
  const size_t first = name.find('-');
  const size_t second = first == std::string::npos ? std::string::npos : name.find('-', first + 1);
  if (second == std::string::npos) return 0;
  const std::string rest = name.substr(second + 1);
  // An underscore takes precedence over a slash as the revision separator. The sequence may itself
  // hold dashes: "10-E-123-A_2" gives sequence "123-A" and revision "2".
  size_t cut = rest.find('_');
  if (cut == std::string::npos) cut = rest.find('/');
  if (cut == std::string::npos) return 0;
  // The four parts are set only once every separator has been found; the extension is overwritten
  // even when the result is 0.
  area = name.substr(0, first);
  discipline = name.substr(first + 1, second - first - 1);
  sequence = rest.substr(0, cut);
  revision = rest.substr(cut + 1);
  return 1;
}

int CreateRevisedDoc(std::string_view sourceFile, std::string_view description, int32_t& documentId,
                     int32_t& attRecordId, int32_t projectId, int32_t applicationId) {
  std::string area, discipline, sequence, revision, extension;
  if (!SplitDrawingFileName(sourceFile, area, discipline, sequence, revision, extension)) {
    WriteLog("\t%s is no drawing file name (AREA-DISC-SEQ_REV): nothing created\n", std::string(sourceFile).c_str());
    return 0;
  }
  const std::string prefix;   // the location prefix stays empty
  // The two names differ only in the revision separator and the extension, since a Windows file
  // name cannot hold a slash: "10-E-123_2.dgn" against "10-E-123/2".
  const std::string fileName = prefix + area + "-" + discipline + "-" + sequence + "_" + revision + extension;
  const std::string docName = prefix + area + "-" + discipline + "-" + sequence + "/" + revision;
  WriteLog("\tfn %s\n", fileName.c_str());
  WriteLog("\tdn %s\n", docName.c_str());
  // The copy is the run's new document until its values are written.
  if (!CreateNewDoc(projectId, applicationId, 0, sourceFile, fileName, docName, description, documentId, attRecordId)) {
    // Fetched before logging and the message box, so that later calls cannot replace the error
    // text.
    const std::string detail = LastErrorDetail();
    WriteLog("\tcreate failed: %s\n", detail.c_str());
    AfxMessageBox(("Create ERR " + detail).c_str());
    documentId = 0;
    return 0;
  }
  WriteLog("\n\n\tcreate done\n");
  WriteLog("\tnpj %ld\n\tndc %ld \n\tatt %ld \n\tfndat %ld\n", long(projectId), long(documentId), long(attRecordId),
           long(GetAttRecordId(projectId, documentId)));
  WriteLog(" returned\t%d\n", int(aaApi_GetLastErrorId()));
  // The values below need an attribute record to go into, so one is made if creation gave no id.
  if (attRecordId <= 0) CreateAttRecord(attRecordId, projectId, documentId);
  const std::pair<const char*, std::string> values[] = {
      {"ENTERPRISE_STATUS", "BEING REVISED"}, {"OWNER_NAME", "KRLMIN"}, {"LOCATION_PREFIX", prefix},
      {"PLANT_AREA_CODE", area}, {"DISCIPLINE_CODE", discipline}, {"SEQNO", sequence}, {"REVISION_NO", revision}};
  for (const auto& [column, value] : values) SetDocAtt(projectId, documentId, attRecordId, column, value);
  // Must come after the attribute writes, as it ends the document's provisional state.
  KeepNewDoc(projectId, documentId);
  aaApi_UpdateDocumentWindows();
  return 1;
}
