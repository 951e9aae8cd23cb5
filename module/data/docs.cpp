// Copy-out, check-out and check-in, document and folder creation, folder listings.
#include "data/docs.h"

#include <optional>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/workfolder.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "winapi/winapi.h"

namespace {

void NoteCut(const char* what, int32_t id, LONG total) {
  if (total > MaxListedDocs)
    WriteLog("\t%s %d holds %d entries; only the first %d are listed\n", what, id, total, MaxListedDocs);
}

}  // namespace

bool IsDesignAppName(std::string_view appName) {
  if (win::EqualNoCase(appName, "MicroStation") || win::EqualNoCase(appName, "AutoCAD")) return true;
  for (std::string_view prefix : {"GEOPAK", "Bentley", "AutoPLANT", "MicroStation"})
    if (appName.substr(0, prefix.size()) == prefix) return true;
  return false;
}

int CopyOutDoc(int32_t projectId, int32_t documentId, std::string_view folder, std::string& path) {
  std::string target(folder);
  if (target.empty() || (target.back() != '\\' && target.back() != '/')) target += '\\';
  if (projectId == TestDocProjectId && documentId == TestDocDocumentId) {
    path = target + "test.dgn";
    win::CopyFile("C:\\temp\\test.dgn", path, true);
    return 1;
  }
  // The client names the working-folder copy (the log gives it) and copies the stored file
  // straight to the target, once, instead of into the working folder and on from there.
  wchar_t working[256] = {};
  if (!aaClient_CopyOutDocumentPath(projectId, documentId, working, 255)) {
    WriteLog("\tCOPYOUT of doc %d in proj %d failed: %s\n", documentId, projectId,
             PwText(aaApi_GetLastErrorDetail()).c_str());
    return 0;
  }
  const std::string workingPath = PwText(working, 254);
  const PathParts parts = SplitPath(workingPath);
  path = target + parts.name + parts.ext;
  WriteLog("\tCOPYOUT - pWDIIR OUTPUT name\t%s GOING TO %s\n", workingPath.c_str(), path.c_str());
  if (!aaClient_CopyOutDocumentFile(projectId, documentId, win::Widen(path).c_str())) {
    WriteLog("\tCOPYOUT could not copy %s to %s: %s\n", workingPath.c_str(), path.c_str(),
             PwText(aaApi_GetLastErrorDetail()).c_str());
    return 0;
  }
  return 1;
}

int CheckOutDoc(int32_t projectId, int32_t documentId, const char* folder, std::string& path) {
  const std::wstring wideFolder = win::Widen(folder ? folder : "");
  wchar_t buffer[512] = {};
  // Noted before and after, so that a run that dies in between is still known to hold it.
  NoteCheckOutInto(projectId, documentId, folder ? folder : "");
  const int result = aaApi_CheckOutDocument(projectId, documentId, wideFolder.c_str(), buffer, 511);
  path = PwText(buffer, 511);
  if (result) {
    NoteCheckOut(projectId, documentId, path);
  } else {
    // Why: held by whom, or which folder could not be written and the system's reason.
    WriteLog("\tcheck-out of doc %d in proj %d to %s failed: %s\n", documentId, projectId, folder ? folder : "",
             PwText(aaApi_GetLastErrorDetail()).c_str());
    NoteCheckOutEnded(projectId, documentId);
  }
  return result;
}

int CheckInDoc(int32_t projectId, int32_t documentId) {
  const int result = aaApi_CheckInDocument(projectId, documentId);
  if (result) NoteCheckOutEnded(projectId, documentId);
  return result;
}

int ChangeDocFile(int32_t projectId, int32_t documentId, std::string_view localPath) {
  return aaApi_ChangeDocumentFile(projectId, documentId, win::Widen(localPath).c_str());
}

int CreateDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
              std::string_view fileName, std::string_view name, std::string_view description,
              int leaveOut, int32_t& documentId, int32_t& attRecordId) {
  FreeLinkDataDescs();
  std::optional<LogHold> hold(std::in_place);
  WriteLog("\t\t\n\nNEWDOC\n");
  auto wide = [](std::string_view t) { return win::Widen(t.substr(0, std::min<size_t>(t.size(), 511))); };
  const std::wstring source = wide(sourceFile), file = wide(fileName), n = wide(name), d = wide(description);
  wchar_t workingFile[256] = L"c:\\temp\\tempfile.tmp";
  WriteLog("\n\n\tcreate ing in %d\n", projectId);
  // The creation changes data: every line before it goes out first, a caller's held ones too.
  FlushHeldLog();
  hold.reset();
  LONG doc = 0, record = 0;
  const int64_t since = JournalNow();   // a document made checked out is out from its creation on
  const BOOL ok = aaApi_CreateDocument(&doc, projectId, 0, 0, 10, applicationId, departmentId, 0,
                                       source.c_str(), file.c_str(), n.c_str(), d.c_str(), nullptr,
                                       leaveOut, 0, workingFile, 256, &record);
  if (!ok) return 0;
  documentId = doc;
  attRecordId = record;
  if (leaveOut) NoteCheckOut(projectId, doc, PwText(workingFile, 255), since);
  return 1;
}

int32_t FindOrCreateSubProject(int32_t parentProjectId, std::string_view name, std::string_view description) {
  wchar_t buffer[256] = {};
  aaApi_GetProjectNamePath(parentProjectId, 0, L'\\', buffer, 255);
  const std::wstring path = std::wstring(buffer) + L"\\" + win::Widen(name);
  const LONG found = aaApi_GetProjectIdByNamePath(path.c_str());
  if (found > 0) return found;
  LONG id = 0;
  const std::wstring n = win::Widen(name), d = win::Widen(description);
  if (aaApi_CreateProject(&id, parentProjectId, 1, aaApi_GetCurrentUserId(), 0, 0, 0, 0, n.c_str(),
                          d.c_str()) != 1)
    return 0;
  return id;
}

int ListProjectDocs(int32_t projectId, std::vector<int32_t>& documentIds, std::vector<int32_t>& flags) {
  documentIds.clear();
  flags.clear();
  const LONG n = aaApi_SelectDocumentsByProjectId(projectId);
  NoteCut("folder", projectId, n);
  for (LONG i = 0; i < n && i < MaxListedDocs; ++i) {
    documentIds.push_back(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i));
    flags.push_back(1);
  }
  return static_cast<int>(documentIds.size());
}

int ListProjectDgnDocs(int32_t projectId, std::vector<int32_t>& documentIds, std::vector<int32_t>& flags,
                       int /*unused*/) {
  documentIds.clear();
  flags.clear();
  const LONG n = aaApi_SelectDocumentsByProjectId(projectId);
  NoteCut("folder", projectId, n);
  // Read the folder's list first: the application look-ups below select again.
  std::vector<std::pair<LONG, LONG>> items;   // (document id, application id)
  for (LONG i = 0; i < n && i < MaxListedDocs; ++i)
    items.emplace_back(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i),
                       aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, i));
  for (const auto& [id, appId] : items) {
    if (appId == 0) continue;
    std::string appName;
    GetAppName(appId, appName);
    if (!IsDesignAppName(appName)) continue;
    WriteLog("\tseekDOCDGN %d = %d\n", static_cast<int>(documentIds.size()), id);
    documentIds.push_back(id);
    flags.push_back(1);
  }
  return static_cast<int>(documentIds.size());
}

int ListSubProjects(int32_t projectId, std::vector<int32_t>& projectIds) {
  projectIds.clear();
  const LONG n = aaApi_SelectProjectsFromBranch(projectId, nullptr, nullptr, nullptr, nullptr);
  NoteCut("branch", projectId, n);
  for (LONG i = 0; i < n && i < MaxListedDocs; ++i)
    projectIds.push_back(aaApi_GetProjectNumericProperty(PROJ_PROP_ID, i));
  return static_cast<int>(projectIds.size());
}

int FreeDoc(int32_t projectId, int32_t documentId) {
  const int result = aaApi_FreeDocument(projectId, documentId, aaApi_GetCurrentUserId());
  if (result) NoteCheckOutEnded(projectId, documentId);
  return result;
}

int DeleteNewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  const bool haveTable =
      attRecordId > 0 && aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) == 1;
  if (!aaApi_DeleteDocument(0, projectId, documentId)) {
    WriteLog("	could not remove new doc %d in proj %d: %s\n", documentId, projectId,
             PwText(aaApi_GetLastErrorDetail(), 511).c_str());
    return 0;
  }
  WriteLog("	removed new doc %d in proj %d\n", documentId, projectId);
  if (haveTable && !aaApi_DeleteEnvAttr(tableId, attRecordId))
    WriteLog("	could not remove attribute record %d: %s\n", attRecordId,
             PwText(aaApi_GetLastErrorDetail(), 511).c_str());
  return 1;
}

int CreateNewDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
                 std::string_view fileName, std::string_view name, std::string_view description,
                 int32_t& documentId, int32_t& attRecordId) {
  documentId = attRecordId = 0;
  const int64_t since = JournalNow();
  NoteNewDoc(projectId, 0, name);   // so that a run that dies inside the creation is known
  if (CreateDoc(projectId, applicationId, departmentId, sourceFile, fileName, name, description, 0, documentId,
                attRecordId)) {
    NoteNewDoc(projectId, documentId, name);
    if (aaApi_SelectDocument(projectId, documentId) == 1)
      NoteNewDocGuid(projectId, documentId, aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0));
    return 1;
  }
  WriteLog("\t\tcreation failed: %s\n", PwText(aaApi_GetLastErrorDetail(), 511).c_str());
  // A creation reported failed may have made the document all the same; only one provably this
  // run's is taken back (a duplicate another user made meanwhile is theirs).
  if (const int32_t made = MadeDespiteFailure(projectId, name, since)) {
    NoteNewDoc(projectId, made, name);
    DropNewDoc(projectId, made, GetAttRecordId(projectId, made));
  } else {
    NoteNewDocDone(projectId, 0, name);
  }
  return 0;
}

void KeepNewDoc(int32_t projectId, int32_t documentId) { NoteNewDocDone(projectId, documentId); }

int DropNewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  if (!DeleteNewDoc(projectId, documentId, attRecordId)) return 0;
  NoteNewDocDone(projectId, documentId);
  return 1;
}

int MoveDoc(int32_t projectId, int32_t documentId, int32_t targetProjectId, int32_t& targetDocumentId) {
  LONG target = documentId;
  const BOOL result = aaApi_MoveDocument(projectId, documentId, targetProjectId, &target, nullptr,
                                         nullptr, nullptr, nullptr, 0x10);
  targetDocumentId = target;
  if (!result) {
    AfxMessageBox(("move ERR " + PwText(aaApi_GetLastErrorDetail(), 511)).c_str(), MB_OK);
  } else {
    WriteLog("\n\tMOVE %d %d to %d %d returned %d\n", projectId, documentId, targetProjectId, target, result);
  }
  return result;
}

int GetProjectPathUpTo(int32_t projectId, int32_t topProjectId, std::string& path) {
  path.clear();
  LONG id = projectId;
  for (int level = 0; level < 10 && id > 0; ++level) {
    if (aaApi_SelectProject(id) != 1) break;
    const std::string name = PwText(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, 0));
    const LONG parent = aaApi_GetProjectNumericProperty(PROJ_PROP_PARENTID, 0);
    WriteLog("PROJname\t%s %d\n", name.c_str(), id);
    path = name + "/" + path;
    if (id == topProjectId) break;
    id = parent;
  }
  return 1;
}
