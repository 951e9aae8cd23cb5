// Copy-out, check-out and check-in, document and folder creation, folder listings.
#include "data/docs.h"

#include <optional>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "data/runjournal.h"
#include "data/unfinished.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "winapi/winapi.h"

namespace {

// Logs only when entries are really left out: a total of 20500 is logged, while exactly 19999 or a
// negative total is not.
void NoteCut(const char* what, int32_t id, LONG total) {
  if (total > MaxListedDocs)
    WriteLog("\t%s %d holds %d entries; only the first %d are listed\n", what, id, total, MaxListedDocs);
}

}  // namespace

// The two whole names match in any case, the prefixes only in the case given: "autocad" and
// "MicroStation V8" count, "AutoCAD LT" and "microstation V8" do not.
bool IsDesignAppName(std::string_view appName) {
  if (win::EqualNoCase(appName, "MicroStation") || win::EqualNoCase(appName, "AutoCAD")) return true;
  for (std::string_view prefix : {"GEOPAK", "Bentley", "AutoPLANT", "MicroStation"})
    if (appName.substr(0, prefix.size()) == prefix) return true;
  return false;
}

int CopyOutDoc(int32_t projectId, int32_t documentId, std::string_view folder, std::string& path) {
  std::string target(folder);
  // The file name is appended directly, so the folder must end in a separator: "C:\out" becomes
  // "C:\out\", and a folder that already ends in either slash is left as it is.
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
  // Only the name and extension of the working path are used: with "D:\work\a.dgn" and the folder
  // "C:\out", path becomes "C:\out\a.dgn". It is set before the file is copied, so it is filled
  // even when that copy fails and 0 is returned.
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
  // Noted before and after, so that a run that dies in between is still known to hold it. A run
  // whose journal cannot be written checks nothing more out.
  NoteCheckOutInto(projectId, documentId, folder ? folder : "");
  if (RunJournalBroken()) {
    WriteLog("\tdoc %d in proj %d not checked out: the run journal cannot be written\n", documentId, projectId);
    // Nothing was checked out, so the note opened above is closed again and no later run looks for
    // this document.
    NoteCheckOutEnded(projectId, documentId);
    return 0;
  }
  const int result = aaApi_CheckOutDocument(projectId, documentId, wideFolder.c_str(), buffer, 511);
  // Filled on failure too, from whatever the client left in the zeroed buffer, so callers must go
  // by the result and not by the path.
  path = PwText(buffer, 511);
  if (result) {
    // The first note knew only the folder; this one records the path the client actually used.
    NoteCheckOut(projectId, documentId, path);
  } else {
    // Why: held by whom, or which folder could not be written and the system's reason.
    WriteLog("\tcheck-out of doc %d in proj %d to %s failed: %s\n", documentId, projectId, folder ? folder : "",
             PwText(aaApi_GetLastErrorDetail()).c_str());
    // The client's error is logged before the note is closed, so that nothing the journal does can
    // replace it.
    NoteCheckOutEnded(projectId, documentId);
  }
  return result;
}

int CheckInDoc(int32_t projectId, int32_t documentId) {
  const int result = aaApi_CheckInDocument(projectId, documentId);
  // The note closes only on success: after a refused check-in the document is still out, and the
  // journal must go on saying so.
  if (result) NoteCheckOutEnded(projectId, documentId);
  return result;
}

int ChangeDocFile(int32_t projectId, int32_t documentId, std::string_view localPath) {
  const int result = aaApi_ChangeDocumentFile(projectId, documentId, win::Widen(localPath).c_str());
  // Replacing the file changes the document's stamp. Without this note a later ProveOwnNewDoc
  // would take the run's own write for someone else's change, and DropNewDoc would leave the
  // document behind.
  if (result) NoteOwnWrite(projectId, documentId);
  return result;
}

int32_t FindOrCreateSubProject(int32_t parentProjectId, std::string_view name, std::string_view description) {
  wchar_t buffer[256] = {};
  aaApi_GetProjectNamePath(parentProjectId, 0, L'\\', buffer, 255);
  // The look-up goes by full path: a parent at "A\B" and the name "C" give "A\B\C", so a folder of
  // the same name elsewhere in the tree is not taken for this one.
  const std::wstring path = std::wstring(buffer) + L"\\" + win::Widen(name);
  const LONG found = aaApi_GetProjectIdByNamePath(path.c_str());
  // An existing folder is returned as it stands; the description is used only for a new one.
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
  // A count of 0 or less skips the loop, so the caller gets two empty lists and 0. Both lists grow
  // together and always have the same length.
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
  // The limit counts the documents read, not those kept: in a folder of 25000, design files after
  // the first 19999 entries are not looked at.
  for (LONG i = 0; i < n && i < MaxListedDocs; ++i)
    items.emplace_back(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i),
                       aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, i));
  for (const auto& [id, appId] : items) {
    // Application id 0 means that none is assigned, so there is no name to look up.
    if (appId == 0) continue;
    std::string appName;
    GetAppName(appId, appName);
    if (!IsDesignAppName(appName)) continue;
    // The first number is the position the entry is about to take in documentIds, so this line
    // must come before the push.
    WriteLog("\tseekDOCDGN %d = %d\n", static_cast<int>(documentIds.size()), id);
    documentIds.push_back(id);
    flags.push_back(1);
  }
  return static_cast<int>(documentIds.size());
}

// Stores the ids in the order the client returns them, under the same limit as the document
// listings.
int ListSubProjects(int32_t projectId, std::vector<int32_t>& projectIds) {
  projectIds.clear();
  const LONG n = aaApi_SelectProjectsFromBranch(projectId, nullptr, nullptr, nullptr, nullptr);
  NoteCut("branch", projectId, n);
  for (LONG i = 0; i < n && i < MaxListedDocs; ++i)
    projectIds.push_back(aaApi_GetProjectNumericProperty(PROJ_PROP_ID, i));
  return static_cast<int>(projectIds.size());
}

// Gives up the current user's check-out. As in CheckInDoc, the journal's note closes only when the
// client agreed, since otherwise the document is still held.
int FreeDoc(int32_t projectId, int32_t documentId) {
  const int result = aaApi_FreeDocument(projectId, documentId, aaApi_GetCurrentUserId());
  if (result) NoteCheckOutEnded(projectId, documentId);
  return result;
}


int32_t LinkedAttRecord(int32_t tableId, int32_t projectId, int32_t documentId) {
  LONG columns = 0;
  // This replaces the client's current link-data selection, so a caller still reading another row
  // must finish with it first.
  if (aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId, nullptr, &columns,
                                   nullptr, 0) < 1)
    return 0;
  for (LONG i = 0; i < columns; ++i) {
    const wchar_t* name = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, i);
    // The record id is found by column name because its position differs between environment
    // tables; the value comes from the first linked row.
    if (name && win::EqualNoCase(win::Narrow(name), "a_attrno")) return aaApi_GetLinkDataNumericColumnValue(0, i);
  }
  return 0;
}

int DeleteDocWithRecord(int32_t projectId, int32_t documentId, int32_t attRecordId,
                        const std::function<void()>& afterRecord, const std::function<bool()>& stillOurs,
                        bool* stopped) {
  if (stopped) *stopped = false;
  // Asked right before each deleting call, after every look-up: the client has no deletion on
  // condition, so the proof is read as late as it can be.
  auto proven = [&] {
    // Without a stillOurs callback every check passes, and the caller alone answers for the
    // deletion.
    if (!stillOurs || stillOurs()) return true;
    if (stopped) *stopped = true;
    return false;
  };
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) == 1) {
    const int32_t linked = LinkedAttRecord(tableId, projectId, documentId);
    // The record linked in the datasource wins over the one passed in: with 52 linked and 40
    // passed, 52 is deleted. The passed id serves only when no link is found.
    const int32_t record = linked > 0 ? linked : attRecordId;
    if (record > 0) {
      // A failed proof or a refused record deletion ends here with the document untouched;
      // *stopped tells the caller which of the two it was.
      if (!proven() || !aaApi_DeleteEnvAttr(tableId, record)) return 0;
      // Deleting the record changes the document's stamp. The callback must note that before the
      // next proof, or the proof would see a foreign change and stop halfway.
      if (afterRecord) afterRecord();
    }
  }
  if (!proven()) return 0;
  if (aaApi_DeleteDocument(0, projectId, documentId)) return 1;
  proven();   // refused: someone may have taken or changed it since the proof was read
  return 0;
}

namespace {

// Creates a document with its attribute record, checked in; the log held so far goes out before the
// creation.
int CreateDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
              std::string_view fileName, std::string_view name, std::string_view description,
              int32_t& documentId, int32_t& attRecordId) {
  // Clears link data left from earlier work before the new record is made.
  // CreateNewDocWithStagedValues makes no such call, because there the staged values are meant to
  // reach the record.
  FreeLinkDataDescs();
  // Kept in an optional so that the hold can end in the middle of the function: the reset below
  // lets the lines out before the creation, and they are in the log even if the run dies inside
  // the client call.
  std::optional<LogHold> hold(std::in_place);
  WriteLog("\t\t\n\nNEWDOC\n");
  // Each text is cut to 511 characters before it is widened.
  auto wide = [](std::string_view t) { return win::Widen(t.substr(0, std::min<size_t>(t.size(), 511))); };
  const std::wstring source = wide(sourceFile), file = wide(fileName), n = wide(name), d = wide(description);
  wchar_t workingFile[256] = L"c:\\temp\\tempfile.tmp";
  WriteLog("\n\n\tcreate ing in %d\n", projectId);
  hold.reset();
  LONG doc = 0, record = 0;
  const BOOL ok = aaApi_CreateDocument(&doc, projectId, 0, 0, 10, applicationId, departmentId, 0,
                                       source.c_str(), file.c_str(), n.c_str(), d.c_str(), nullptr,
                                       0, 0, workingFile, 256, &record);
  // The output ids are left alone on failure; CreateNewDoc has already set them to 0.
  if (!ok) return 0;
  documentId = doc;
  attRecordId = record;
  return 1;
}

// Before a creation: its name noted. A run whose journal cannot be written makes nothing more.
bool NotedBeforeCreation(int32_t projectId, std::string_view name) {
  NoteMaking(projectId, name);
  // Asked after the note is written, so that a journal which fails on this very note also stops
  // the creation.
  if (!RunJournalBroken()) return true;
  WriteLog("\t\t%s not made: the run journal cannot be written\n", std::string(name).c_str());
  NoteMakingEnded(projectId, name);
  return false;
}

// After a creation (or copy) reported failed: a refusal because the name is taken made nothing; after
// any other failure a document of the name may have been made all the same, and is named.
void AfterFailedCreation(int32_t projectId, std::string_view name) {
  // The error id and detail are read first, because the selection below is a client call too and
  // may replace them.
  const LONG error = aaApi_GetLastErrorId();
  WriteLog("\t\tcreation failed: %s\n", PwText(aaApi_GetLastErrorDetail(), 511).c_str());
  if (error != AAERR_DUPLICATE) {
    const std::wstring wide = win::Widen(name);
    // A match by name in the folder is only a hint that the creation got that far, so the document
    // is named to the user and not deleted.
    if (aaApi_SelectDocumentsByNameProp(projectId, nullptr, wide.c_str(), nullptr, nullptr) > 0)
      SayMayBeUnfinished(projectId, name, "the creation failed after it may have made it");
  }
  // Closed in every case: either nothing was made, or the user has been told what to check.
  NoteMakingEnded(projectId, name);
}

// Right after the creation: the made document noted by id, GUID and stamp (a document that cannot be
// read back keeps only the name's note, which names it for the next command).
void NoteCreated(int32_t projectId, int32_t documentId, std::string_view name, int32_t attRecordId) {
  if (!NoteMade(projectId, documentId, name, attRecordId))
    WriteLog("\t\tnew doc %d in proj %d could not be read back: %s\n", documentId, projectId,
             PwText(aaApi_GetLastErrorDetail(), 511).c_str());
}

}  // namespace

int CreateNewDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
                 std::string_view fileName, std::string_view name, std::string_view description,
                 int32_t& documentId, int32_t& attRecordId) {
  // Zeroed first, so that a caller sees no stale ids on any failing path.
  documentId = attRecordId = 0;
  if (!NotedBeforeCreation(projectId, name)) return 0;   // so that a run that dies inside the creation is known
  if (!CreateDoc(projectId, applicationId, departmentId, sourceFile, fileName, name, description, documentId,
                 attRecordId)) {
    AfterFailedCreation(projectId, name);
    return 0;
  }
  // From here the journal knows the document by its id, which is what KeepNewDoc and DropNewDoc
  // later work with.
  NoteCreated(projectId, documentId, name, attRecordId);
  return 1;
}

int CreateNewDocWithStagedValues(int32_t projectId, int32_t applicationId, std::string_view sourceFile,
                                 std::string_view fileName, std::string_view name, std::string_view description,
                                 int32_t& documentId, int32_t& attRecordId) {
  documentId = attRecordId = 0;
  if (!NotedBeforeCreation(projectId, name)) return 0;
  // Unlike in CreateDoc, the texts are passed on at full length.
  const std::wstring source = win::Widen(sourceFile), file = win::Widen(fileName), n = win::Widen(name),
                     d = win::Widen(description);
  wchar_t working[256] = {};
  LONG doc = 0, record = 0;
  if (!aaApi_CreateDocument(&doc, projectId, 0, 0, 0, applicationId, 0, 0, source.c_str(), file.c_str(), n.c_str(),
                            d.c_str(), nullptr, 0, 2, working, 256, &record)) {
    // Must directly follow the failed call, since it reads the client's last error.
    AfterFailedCreation(projectId, name);
    return 0;
  }
  documentId = doc;
  attRecordId = record;
  NoteCreated(projectId, doc, name, record);
  return 1;
}

int CopyNewDoc(int32_t sourceProjectId, int32_t sourceDocumentId, int32_t targetProjectId,
               std::string_view fileName, std::string_view name, std::string_view description,
               int32_t& documentId, int32_t& attRecordId) {
  documentId = attRecordId = 0;
  if (!NotedBeforeCreation(targetProjectId, name)) return 0;
  const std::wstring f = win::Widen(fileName), n = win::Widen(name), d = win::Widen(description);
  LONG id = 0;
  // An empty text goes in as null, which tells the client to keep the source document's own value.
  if (!aaApi_CopyDocument(sourceProjectId, sourceDocumentId, targetProjectId, &id, nullptr,
                          f.empty() ? nullptr : f.c_str(), n.empty() ? nullptr : n.c_str(),
                          d.empty() ? nullptr : d.c_str(), 2)) {
    AfterFailedCreation(targetProjectId, name);
    return 0;
  }
  documentId = id;
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  // The copy call returns only the document id, so the record is looked up afterwards, in the
  // target folder's table, which may differ from the source's. Without a table or a linked record
  // attRecordId stays 0.
  if (aaApi_GetEnvTableInfoByProject(targetProjectId, &environmentId, &tableId, &idColumnId) == 1)
    attRecordId = LinkedAttRecord(tableId, targetProjectId, id);
  NoteCreated(targetProjectId, id, name, attRecordId);
  return 1;
}

void KeepNewDoc(int32_t projectId, int32_t documentId) { NoteNewDocDone(projectId, documentId); }

int DropNewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  const Standing standing = ProveOwnNewDoc(projectId, documentId);
  // Already deleted is what the caller wanted, so it counts as success and only the note is
  // closed.
  if (standing == Standing::Gone) {
    NoteNewDocDone(projectId, documentId);
    return 1;
  }
  // Any standing other than the two that prove ownership leaves the document in place. The user is
  // told only when it was changed and its name can still be read; otherwise a log line is enough.
  if (standing != Standing::Ours && standing != Standing::OursHeldByMe) {
    std::string name;
    if (aaApi_SelectDocument(projectId, documentId) == 1)
      name = PwText(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0), 511);
    if (standing == Standing::Changed && !name.empty())
      SayMayBeUnfinished(projectId, name, "changed by someone else since this run made it, so not taken back");
    else
      WriteLog("\tdoc %d in proj %d is not provably this run's: not taken back\n", documentId, projectId);
    // Closed although the document stays, so that the next command does not try to take back
    // something that is no longer the run's.
    NoteNewDocDone(projectId, documentId);
    return 0;
  }
  std::string name;
  if (aaApi_SelectDocument(projectId, documentId) == 1) name = PwText(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0), 511);
  // Freeing has to come first: the proof asked for during the deletion accepts Ours alone, so a
  // document still held by this run would be stopped there.
  if (standing == Standing::OursHeldByMe && !FreeDoc(projectId, documentId)) {
    WriteLog("\tcould not free new doc %d in proj %d: %s\n", documentId, projectId,
             PwText(aaApi_GetLastErrorDetail(), 511).c_str());
    SayMayBeUnfinished(projectId, name, "this run could not free it to take it back");
    // The note is left open here, unlike in the refusals above, so the next command can try again.
    return 0;
  }
  // The proof is read again right before each deleting call.
  bool stopped = false;
  // Kept outside the callback so that the last standing it read can still be examined once the
  // deletion has stopped.
  Standing now = standing;
  const int deleted = DeleteDocWithRecord(
      projectId, documentId, attRecordId, [&] { NoteOwnWrite(projectId, documentId); },
      [&] {
        now = ProveOwnNewDoc(projectId, documentId);
        return now == Standing::Ours;
      },
      &stopped);
  if (deleted) {
    WriteLog("\tremoved new doc %d in proj %d\n", documentId, projectId);
    NoteNewDocDone(projectId, documentId);
    return 1;
  }
  // Stopped means that a proof failed, not that the client refused a deletion. The document is
  // then no longer provably the run's, so its note closes, and the user is told only if it was
  // changed.
  if (stopped) {
    if (now == Standing::Changed)
      SayMayBeUnfinished(projectId, name, "taken or changed by someone else as this run took it back");
    NoteNewDocDone(projectId, documentId);
    return 0;
  }
  // The deletion failed: the note stays open, so the next command takes the document back.
  WriteLog("\tcould not remove new doc %d in proj %d: %s\n", documentId, projectId,
           PwText(aaApi_GetLastErrorDetail(), 511).c_str());
  SayMayBeUnfinished(projectId, name, "this run could not delete it to take it back");
  return 0;
}

int MoveDoc(int32_t projectId, int32_t documentId, int32_t targetProjectId, int32_t& targetDocumentId) {
  // Starts as the source id, so that targetDocumentId holds a usable value if the client does not
  // assign a new one.
  LONG target = documentId;
  const BOOL result = aaApi_MoveDocument(projectId, documentId, targetProjectId, &target, nullptr,
                                         nullptr, nullptr, nullptr, 0x10);
  // Set even when the move failed; callers must check the result before they use it.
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
  // Walks from the folder up to its parents. The cap of ten levels ends the walk even if the
  // parent links form a loop; a deeper folder gets only its lowest ten names.
  for (int level = 0; level < 10 && id > 0; ++level) {
    // A folder that cannot be selected ends the walk with the names gathered so far, and the
    // result is still 1, so a short or empty path is the only sign of it.
    if (aaApi_SelectProject(id) != 1) break;
    const std::string name = PwText(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, 0));
    // Name and parent are both read before the next round, whose selection replaces this one.
    const LONG parent = aaApi_GetProjectNumericProperty(PROJ_PROP_PARENTID, 0);
    WriteLog("PROJname\t%s %d\n", name.c_str(), id);
    // Each parent goes in front: folder C under B under A, with A as the top, gives "C/", then
    // "B/C/", then "A/B/C/". The path keeps its trailing slash.
    path = name + "/" + path;
    // Tested after the name is added, so the top folder is part of the path. If topProjectId is
    // not among the parents, the walk goes on to the root or the cap.
    if (id == topProjectId) break;
    id = parent;
  }
  return 1;
}
