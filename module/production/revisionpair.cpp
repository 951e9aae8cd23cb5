// The steps on a revision's native/published pair that Create Volumes, the as-built markup
// upload and Create Legacy Version share.
#include "production/revisionpair.h"

#include <algorithm>
#include <vector>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "data/runjournal.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "shell/progress.h"
#include "winapi/winapi.h"

// Shared by the whole run: SetUploadPresetDefaults and ReadUploadTemplate fill it,
// ApplyUploadPresets and PresetsNotCarried read it. Any change a caller makes between those calls
// goes into every document written afterwards.
UploadPresetsRecord UploadPresets;
int VolumesVerbose = 1;
int MarkupVerbose = 1;

namespace {

// Longer preset values and file paths are cut to this many characters without a message.
constexpr size_t kTextMax = 511;
// The caption of the box of a pair without its published folder.
const char kCaption[] = "Corvane Upload Volumes";

std::string Cut(std::string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

std::string S(std::string_view v) { return std::string(v); }

// The select fills the API's document buffer and row 0 is then read from it, so another select
// between the two calls would give another document's name. A document that can't be selected
// gives an empty name.
std::string DocNameOf(int32_t projectId, int32_t documentId) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return {};
  return PwText(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
}

// The id of the first document of that name in the folder, 0 when none.
int32_t FirstDocNamed(int32_t projectId, const std::string& name) {
  // Relies on FindDocsByName leaving its matches in the document buffer, where row 0 is the first.
  // No other select may come between the count and the read.
  return FindDocsByName(projectId, name) > 0 ? aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0) : 0;
}

// One preset pair of ApplyUploadPresets.
struct PresetPair {
  // Member pointers rather than values: the column number and the preset text are looked up in
  // AttColumnIndex and UploadPresets when a pair is used, so the constant table follows later
  // changes to both.
  int32_t AttColumnIndexFields::*first;
  std::string UploadPresetsRecord::*firstValue;
  const char* firstName;
  // Null when the entry holds a single column, as for SUBLOCATION; loops over the table must test
  // it before using the second half.
  int32_t AttColumnIndexFields::*second;
  std::string UploadPresetsRecord::*secondValue;
  const char* secondName;
  const char* failure;
};

// Gives three initialisers from one field name, so the field must be called the same in both
// structs. PRESET(TITLE1) becomes the two member pointers to TITLE1 and the text "TITLE1".
#define PRESET(a) &AttColumnIndexFields::a, &UploadPresetsRecord::a, #a
// The order here is the order of writing. ApplyUploadPresets stops at the first pair that fails,
// so the pairs below it are then not attempted.
const PresetPair kPresetPairs[] = {
    {PRESET(TITLE1), PRESET(TITLE2), "\tFAILED on preset TITLE1/2\n"},
    {PRESET(TITLE3), PRESET(TITLE4), "\tFAILED on preset TITLE3/4\n"},
    {PRESET(SUBLOCATION), nullptr, nullptr, nullptr, "\tFAILED on preset SUBLOC\n"},
    {PRESET(LOCATION), PRESET(DOCUMENT_TYPE), "\tFAILED on preset loc/doctype\n"},
    {PRESET(APPROVAL_STATUS), PRESET(REVISION_STATUS), "\tFAILED on preset Appr./Rev\n"},
    {PRESET(REVISION_COMMENT), PRESET(REVISION_DATE), "\tFAILED on preset revcom/date\n"},
    {PRESET(ENTERPRISE_STATUS), PRESET(DRAWN_BY), "\tFAILED on preset entstat/codrnbyn"},
    {PRESET(COMPANY_NAME), PRESET(OWNER_NAME), "\tFAILED on preset coown/docoen"},
    {PRESET(AUTHORISING_PERSON), PRESET(VENDOR_NAME), "\tFAILED on preset auth/ven"},
    {PRESET(VENDOR_DOCUMENT_NO), PRESET(CONTRACT_NUMBER), "\tFAILED on preset ven/contractno"},
    {PRESET(SUPPLIER), PRESET(PURCHASE_ORDER_NO), "\tFAILED on preset sup/po"},
    {PRESET(ASSET_GROUP), PRESET(TRANSMITTAL_NO), "\tFAILED on preset asset/trabns"},
};
#undef PRESET

}  // namespace

// ---- the upload presets ----------------------------------------------------------------------
int SetUploadPresetDefaults() {
  // REVISION_DATE, COMPANY_NAME, OWNER_NAME and NewRevision are not assigned in this function and
  // keep what they held before the call.
  UploadPresetsRecord& p = UploadPresets;
  // Both titles come from the attribute record that is open at this moment, so the caller must
  // open the template's record first. On failure the remaining presets stay as they were.
  if (!GetAttColValue(AttColumnIndex.TITLE1, p.TITLE1) || !GetAttColValue(AttColumnIndex.TITLE2, p.TITLE2)) {
    WriteLog("cant getatt - FATAL\n");
    return 0;
  }
  // A preset holding just the marker makes PresetValue return "", which leaves the column with the
  // value copied from the previous revision.
  for (std::string* field : {&p.TITLE3, &p.TITLE4, &p.LOCATION, &p.SUBLOCATION, &p.DOCUMENT_TYPE, &p.DRAWN_BY,
                             &p.AUTHORISING_PERSON, &p.VENDOR_NAME, &p.VENDOR_DOCUMENT_NO, &p.CONTRACT_NUMBER,
                             &p.SUPPLIER, &p.PURCHASE_ORDER_NO, &p.ASSET_GROUP})
    *field = kCopyFromPrevious;
  p.APPROVAL_STATUS = "ACCEPTED (ALPHA OR NUMERIC)";
  // An empty preset doesn't blank its column: ApplyUploadPreset returns before writing, so the
  // copied value stays.
  p.REVISION_COMMENT.clear();
  p.TRANSMITTAL_NO.clear();
  // The two states are not attribute columns and have no entry in kPresetPairs; ApplyUploadPresets
  // doesn't write them.
  p.NativeState = "7.Published";
  p.PublishedState = "2.Distribute";
  p.ENTERPRISE_STATUS = "APPROVED";
  p.REVISION_STATUS = "APPROVED";
  return 1;
}

namespace {

// The value a preset gives a column whose value copied from the previous revision is read by
// `copied` (only when the preset needs it); "" when the column keeps the copied value.
template <typename Copied>
std::string PresetValue(std::string_view preset, int volumeNo, Copied copied) {
  std::string value = Cut(S(preset), kTextMax);
  if (value.empty()) return {};
  // The marker may stand anywhere in the preset, but whatever precedes it is dropped. With a
  // copied value of "PUMP" and a preset of the marker followed by " HOUSE", the result is "PUMP
  // HOUSE".
  const size_t marker = value.find(kCopyFromPrevious);
  if (marker != std::string::npos) {
    const std::string rest = value.substr(marker + std::string_view(kCopyFromPrevious).size());
    // A bare marker means the copied value is to stay, so the column needs neither a read nor a
    // write.
    if (rest.empty()) return {};
    value = Cut(copied() + rest, kTextMax);
  }
  // Volume number 0 stands for no volume and leaves a volume tag in the text as it is.
  if (!value.empty() && volumeNo != 0) ReplaceVolTag(value, volumeNo);
  return value;
}

// Every preset column with its preset and name, in the order ApplyUploadPresets writes them.
struct PresetColumn {
  int32_t column;
  // Points into the global UploadPresets, so it shows the preset's current text and needs no
  // freeing.
  const std::string* preset;
  const char* name;
};
// Flattens the pairs into one list: the 12 entries, one of them single, give 23 columns. Names,
// base values and new values are later matched by position in this list.
std::vector<PresetColumn> PresetColumns() {
  std::vector<PresetColumn> columns;
  for (const PresetPair& pair : kPresetPairs) {
    columns.push_back({AttColumnIndex.*pair.first, &(UploadPresets.*pair.firstValue), pair.firstName});
    if (pair.second) columns.push_back({AttColumnIndex.*pair.second, &(UploadPresets.*pair.secondValue), pair.secondName});
  }
  return columns;
}

// The document's values of the preset columns, in PresetColumns' order; false without a record.
bool ReadPresetColumns(int32_t projectId, int32_t documentId, const std::vector<PresetColumn>& columns,
                       std::vector<std::string>& values) {
  // Sized before anything is read, so that index k means the same column in both lists and the
  // caller can index it safely even for columns that stay empty.
  values.assign(columns.size(), std::string());
  const int32_t record = GetAttRecordId(projectId, documentId);
  // Opening the record makes it the one GetAttColValue reads from, so the values must be taken
  // before another record is opened.
  if (record == 0 || !OpenAttRecord(projectId, documentId, record)) return false;
  for (size_t k = 0; k < columns.size(); ++k) GetAttColValue(columns[k].column, values[k]);
  return true;
}

}  // namespace

// Returns 1 both when the value was set and when there was nothing to set; 0 means that
// SetAttColValue failed. The change goes to the record opened for writing and still needs
// FlushAttRecord.
int ApplyUploadPreset(int32_t tableId, int32_t columnIndex, std::string_view valueIn, int volumeNo) {
  if (valueIn.empty()) return 1;
  // Runs only when the preset holds the marker with text after it. It reads the column from the
  // open record, so that record must already carry the values copied from the previous revision.
  const std::string value = PresetValue(valueIn, volumeNo, [&] {
    std::string copied;
    GetAttColValue(columnIndex, copied);
    return copied;
  });
  if (value.empty()) {
    if (VolumesVerbose) WriteLog("\tSkipping att %d \n", columnIndex);
    return 1;
  }
  if (VolumesVerbose) WriteLog("\tSetting attribute %d to %s\n", columnIndex, value.c_str());
  return SetAttColValue(tableId, columnIndex, value) ? 1 : 0;
}

// Works out what each preset column should hold, using the same PresetValue rules as the writing
// code, and returns the names of those that hold something else. An empty list means that all were
// carried.
std::vector<std::string> PresetsNotCarried(int32_t projectId, int32_t documentId, int32_t baseProjectId,
                                           int32_t baseDocumentId, int volumeNo) {
  const std::vector<PresetColumn> columns = PresetColumns();
  std::vector<std::string> base, values, differ;
  // The base document is read first and its values are copied out, because opening the second
  // record replaces the first as the current one. If either has no readable record, a single
  // descriptive entry is returned in place of column names.
  if (!ReadPresetColumns(baseProjectId, baseDocumentId, columns, base) ||
      !ReadPresetColumns(projectId, documentId, columns, values))
    return {"the attribute record"};
  for (size_t k = 0; k < columns.size(); ++k) {
    // The base document's value plays the part of the copied value here, since the new record may
    // already have been overwritten by its presets.
    std::string expected = PresetValue(*columns[k].preset, volumeNo, [&] { return base[k]; });
    // An empty result means the preset leaves the column alone, so the base value itself is what
    // should be found.
    if (expected.empty()) expected = base[k];
    // Read back as a record value is: cut at 255 characters.
    if (Cut(expected, 255) != values[k]) differ.push_back(columns[k].name);
  }
  return differ;
}

int ApplyUploadPresets(int32_t tableId, int volumeNo) {
  for (const PresetPair& pair : kPresetPairs) {
    // The second column is tried only after the first succeeded. Columns set before a failure stay
    // set in the open record, but WriteNewDocAtts then returns without flushing them.
    bool ok = ApplyUploadPreset(tableId, AttColumnIndex.*pair.first, UploadPresets.*pair.firstValue, volumeNo);
    if (ok && pair.second)
      ok = ApplyUploadPreset(tableId, AttColumnIndex.*pair.second, UploadPresets.*pair.secondValue, volumeNo);
    if (!ok) {
      WriteLog("%s", pair.failure);
      return 0;
    }
  }
  return 1;
}

bool ReadUploadTemplate(int32_t projectId, int32_t documentId, int32_t attRecordId, int32_t nativeProjectId,
                        int32_t oldNativeId, std::string& appName) {
  // Must come first: the default titles and the drawing number below are both read from this open
  // record.
  if (!OpenAttRecord(projectId, documentId, attRecordId)) {
    WriteLog("cant openatt - FATAL\n");
    return false;
  }
  if (!SetUploadPresetDefaults()) {
    WriteLog("\tCant set defaults - FATAL\n");
    return false;
  }
  if (!GetAttColValue(AttColumnIndex.DRAWING_NO, UploadPresets.DocName)) {
    WriteLog("cant getatt - FATAL\n");
    return false;
  }
  // Confirms that the old native exists before its application is asked for. On any failure above
  // or here, appName is left as the caller passed it.
  if (aaApi_SelectDocument(nativeProjectId, oldNativeId) != 1) {
    WriteLog("\tCant find native old doc - FATAL\n");
    return false;
  }
  GetDocAppName(nativeProjectId, oldNativeId, appName);
  return true;
}

// ---- the pair and its documents --------------------------------------------------------------
int FindVolumeTwins(int32_t projectId, int32_t documentId, int32_t& nativeProjectId,
                    int32_t& publishedProjectId, int32_t& nativeDocumentId,
                    int32_t& publishedDocumentId) {
  // Cleared first, so an id that isn't found is 0. A return of 0 can still leave some of them
  // filled, so callers should go by the return value.
  nativeProjectId = publishedProjectId = nativeDocumentId = publishedDocumentId = 0;
  std::string path;
  GetProjectPath(projectId, path);
  const std::string name = DocNameOf(projectId, documentId);
  if (VolumesVerbose)
    WriteLog("\tpath %s\n\tdocs named '%s' in the folder: %d\n", path.c_str(), name.c_str(),
             FindDocsByName(projectId, name));
  // The search is case-sensitive and takes the first occurrence in the path, so a higher level
  // whose name contains "Native" or "Published" would be taken as the split point.
  const size_t native = path.find("Native");
  const size_t published = path.find("Published");
  // Both sides of a pair have "Native" in their path; without it there is no twin to look for.
  if (native == std::string::npos) return 0;
  // A path with "Published" means that the given document is the published one and the native has
  // to be found; otherwise it is the other way round.
  if (published != std::string::npos) {
    publishedProjectId = projectId;
    publishedDocumentId = documentId;
    // Removes the published level: "Jobs/Published/Native/P1" becomes "Jobs/Native/P1".
    const std::string nativePath = path.substr(0, published) + path.substr(native);
    nativeProjectId = FindProjectByPath(nativePath);
    if (aaApi_SelectDocument(projectId, documentId) != 1) {
      WriteLog("\tcant find orig (puvb) document\n");
      return 0;
    }
    const std::string pubName = PwText(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
    // The native is matched by document name, and a missing native fails the call, unlike a
    // missing published document further down.
    if (nativeProjectId <= 0 || FindDocsByName(nativeProjectId, pubName) <= 0) {
      WriteLog("\tcant find orig Native document after pubb slcted\n");
      CloseSharedProgress();
      return 0;
    }
    // Row 0 of the matches FindDocsByName has just selected; a select placed in between would
    // change which id is read.
    nativeDocumentId = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
    return 1;
  }
  nativeProjectId = projectId;
  nativeDocumentId = documentId;
  // GetProjectPath separates levels with '/': the inserted level too.
  const std::string publishedPath = path.substr(0, native) + "Published/" + path.substr(native);
  publishedProjectId = FindProjectByPath(publishedPath);
  if (publishedProjectId <= 0) {
    MessageBox(nullptr, ("nUnable to locate project in Published folder\n" + publishedPath).c_str(), kCaption,
               MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\tUnable to find Published project %d\n", publishedProjectId);
    CloseSharedProgress();
    return 0;
  }
  if (aaApi_SelectDocument(projectId, documentId) != 1) {
    WriteLog("\tcant find orig (native) document\n");
    return 0;
  }
  const std::string nativeName = PwText(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
  // No published document of that name: the id stays 0 and only the final state change of
  // the old published document fails (with its warning).
  publishedDocumentId = FirstDocNamed(publishedProjectId, nativeName);
  return 1;
}

// Names the user who has the document checked out. The result is empty when nobody has it, when
// the current user has it, and also when the document can't be selected, so empty alone doesn't
// prove that the document exists.
std::string OtherHolder(int32_t projectId, int32_t documentId) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return {};
  const LONG holder = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
  if (holder == 0 || holder == aaApi_GetCurrentUserId()) return {};
  const std::string name = win::Narrow(pwhost::UserName(holder));
  // Without a user name the id is used, as in "user 12", so that a held document never looks free.
  return name.empty() ? "user " + std::to_string(holder) : name;
}

int SetWorkflowState(int32_t projectId, int32_t documentId, std::string_view stateTextIn) {
  const std::string stateText = Cut(S(stateTextIn), 255);
  if (VolumesVerbose) WriteLog("\t setting wflow->%s\n", stateText.c_str());
  if (!aaApi_IsDocumentCheckedIn(projectId, documentId)) {
    // Only the current user's own check-out is freed: another user's work stays theirs.
    LONG holder = 0;
    if (aaApi_SelectDocument(projectId, documentId) == 1)
      holder = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
    if (holder != 0 && holder != aaApi_GetCurrentUserId()) {
      WriteLog("\tWorkflow setting - document held by another user - cant set state \n");
      return 0;
    }
    // With no holder recorded there is nothing to free, and the state change below is attempted
    // anyway.
    if (holder != 0) {
      WriteLog("\tWorkflow setting - document locked - freeing \n");
      FreeDoc(projectId, documentId);
      // The check-in is waited for with fixed pauses, 2 seconds and then 5 more if needed, so this
      // call can block its thread for about 7 seconds.
      win::Sleep(2000);
      if (!aaApi_IsDocumentCheckedIn(projectId, documentId)) win::Sleep(5000);
      if (!aaApi_IsDocumentCheckedIn(projectId, documentId)) {
        WriteLog("\tWorkflow setting - FREE failed - cant set state \n");
        return 0;
      }
    }
  }
  if (aaApi_SelectDocument(projectId, documentId) != 1) {
    WriteLog("\t failed to select wkflw doc\n");
    return 0;
  }
  // The workflow is taken from the document itself, so the same state text can lead to different
  // state ids in different folders.
  const LONG workflowId = aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0);
  if (aaApi_SelectWorkflow(workflowId) <= 0) {
    WriteLog("\n\tSELWKFOW ERR WKID %ld\n", static_cast<long>(workflowId));
    return 0;
  }
  if (!aaApi_GetWorkflowStringProperty(WORKFLOW_PROP_NAME, 0)) {
    WriteLog("\tCHG WORKFLOW ERR WKID %ld\n", static_cast<long>(workflowId));
    return 0;
  }
  // The states of the document's own workflow: a state of exactly that name first, else the
  // first whose name contains the text.
  const LONG count = aaApi_SelectStatesByWorkflow(workflowId);
  // The names are collected once so that both searches below run over the same list without asking
  // the API again.
  std::vector<std::pair<LONG, std::string>> states;
  for (LONG i = 0; i < count; ++i) {
    const wchar_t* name = aaApi_GetStateStringProperty(STATE_PROP_NAME, i);
    // A state without a name gets a placeholder, which keeps its id in the log and avoids building
    // a string from null.
    states.emplace_back(aaApi_GetStateId(i), name ? PwText(name) : std::string("<NULL>"));
    if (VolumesVerbose) WriteLog("\t  state %d '%s'\n", states.back().first, states.back().second.c_str());
  }
  LONG stateId = -1;
  // The exact pass must finish before the partial one. With the states "12.Distribute" and
  // "2.Distribute" in that order, a partial search for "2.Distribute" alone would pick the first.
  for (const auto& [id, name] : states)
    if (name == stateText) { stateId = id; break; }
  // Lets a caller give part of a name: "Published" finds "7.Published". If several names contain
  // the text, the first in workflow order wins.
  if (stateId < 0)
    for (const auto& [id, name] : states)
      if (name.find(stateText) != std::string::npos) { stateId = id; break; }
  if (stateId < 0) {
    WriteLog("\t Workflow state NOT FND ERRR\n");
    WriteLog("\t State '%s' (%d)\n", stateText.c_str(), static_cast<int>(count));
    return 0;
  }
  if (VolumesVerbose) WriteLog("\t found state %d\n", stateId);
  if (!aaApi_SetDocumentState(0, projectId, documentId, workflowId, stateId, L"Corvane")) {
    WriteLog("\t state SETTING ERRR proj %d doc %d wfl %d state %d\n", projectId, documentId, workflowId, stateId);
    return 0;
  }
  // Noted only after the change has succeeded, so a failed attempt is not recorded as this run's
  // write.
  NoteOwnWrite(projectId, documentId);
  return 1;
}

int TestDistributeState(int32_t projectId, int32_t documentId) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return 0;
  const LONG workflowId = aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0);
  aaApi_SelectWorkflow(workflowId);
  WriteLog("\tworkflows %d name %s\n", aaApi_GetWorkflowCount(),
           PwText(aaApi_GetWorkflowStringProperty(WORKFLOW_PROP_NAME, 0)).c_str());
  LONG w = 0, s = 0;
  for (w = 0; w < 16; ++w) {
    aaApi_SelectWorkflow(w);
    for (s = 0; s <= 30; ++s) {
      if (aaApi_SelectState(s) != 1) continue;
      const std::string name = PwText(aaApi_GetStateStringProperty(STATE_PROP_NAME, 0));
      if (name.find("2.Distribute") != std::string::npos) WriteLog("\twf %d state %d '%s'\n", w, s, name.c_str());
    }
  }
  aaApi_SetDocumentState(0, projectId, documentId, w, 30, L"Corvane");
  return 1;
}

int CopyDocAs(int32_t sourceProjectId, int32_t sourceDocumentId, int32_t targetProjectId,
              int32_t& newDocumentId, std::string_view name, std::string_view fileName, int /*unused*/) {
  // The copy is the run's new document until it carries its name and file name.
  int32_t id = 0, record = 0;
  // On a failure the user is shown the error and must close the box before the single second
  // attempt, which follows after 3 seconds. A second failure returns 0 with newDocumentId
  // unchanged.
  if (!CopyNewDoc(sourceProjectId, sourceDocumentId, targetProjectId, fileName, name, "Vol", id, record)) {
    AfxMessageBox(("Copy document failed - Retrying\n" + PwText(aaApi_GetLastErrorDetail(), kTextMax)).c_str(),
                  MB_OK);
    WriteLog("\t failed first copy doc\n");
    win::Sleep(3000);
    if (!CopyNewDoc(sourceProjectId, sourceDocumentId, targetProjectId, fileName, name, "Vol", id, record)) return 0;
  }
  // Handed out as soon as the copy exists, so a caller that gets 0 from a later step still has the
  // id of the document that was made.
  newDocumentId = id;
  if (aaApi_SelectDocument(targetProjectId, id) != 1) {
    WriteLog("\t failed to select newly copied doc\n");
    return 0;
  }
  // Freed before renaming, because a copy that is still checked out may refuse the change of name
  // and file name.
  if (!aaApi_IsDocumentCheckedIn(targetProjectId, id)) {
    WriteLog("\tNew Native not chkedin1\n");
    FreeDoc(targetProjectId, id);
    win::Sleep(5000);
  }
  if (VolumesVerbose && aaApi_SelectDocument(targetProjectId, id) == 1)
    WriteLog("\tnew doc %d version %d app %d out to %d\n", id,
             aaApi_GetDocumentNumericProperty(DOC_PROP_VERSIONSEQ, 0),
             aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, 0),
             aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0));
  // This result is the function's own: a copy that couldn't be renamed is reported as 0 although
  // the document exists.
  const int named = SetDocNameFileDesc(targetProjectId, id, name, fileName, "");
  KeepNewDoc(targetProjectId, id);
  return named;
}

// ---- the volume sets -------------------------------------------------------------------------
std::string VolumeSetName(std::string_view drawingNo, std::string_view newRevision) {
  // Replaces what follows the first slash: "D-100/2" with new revision "3" gives "D-100/3_DOCSET".
  // A number without a slash is returned as it is, with neither revision nor suffix.
  std::string name(drawingNo);
  size_t slash = name.find('/');
  if (slash != std::string::npos) name = name.substr(0, slash) + "/" + S(newRevision) + "_DOCSET";
  return Cut(name, 255);
}

int32_t CreateVolumeSet(int32_t projectId, int32_t documentId, std::string_view drawingNo,
                        std::string_view stateText) {
  // The revision comes from the shared presets, so UploadPresets.NewRevision must be set before
  // this is called.
  const std::wstring name = win::Widen(VolumeSetName(drawingNo, UploadPresets.NewRevision));
  // The set has two ids: its own document's, needed for the workflow state, and the set's, which
  // is returned for AddToVolumeSet.
  LONG setDocumentId = 0, setId = 0;
  // The given document goes in as the first member, so AddToVolumeSet is needed only for the ones
  // after it.
  if (!aaApi_CreateFlatSet(projectId, &setDocumentId, &setId, 0, name.c_str(), L"Document Set - Volumes",
                           projectId, documentId, 1)) {
    WriteLog("\tcant create set %s: %s\n", win::Narrow(name).c_str(), PwText(aaApi_GetLastErrorDetail()).c_str());
    return 0;
  }
  // The result is not passed on: a set whose state couldn't be changed is still returned, and the
  // log holds the reason.
  SetWorkflowState(projectId, setDocumentId, stateText);
  return setId;
}

int AddToVolumeSet(int32_t projectId, int32_t documentId, int32_t setId) {
  if (aaApi_AddFlatSetMember(setId, projectId, documentId, 1)) return 1;
  WriteLog("\tcant add doc %d to set %d: %s\n", documentId, setId, PwText(aaApi_GetLastErrorDetail()).c_str());
  return 0;
}

// ---- a volume's file and the run's record ----------------------------------------------------
std::string VolumeRunRecord::IncompleteNote(const char* what) const {
  std::string note = std::string("\n\nThe ") + what + " is incomplete; nothing was undone.";
  // The list of what was made tells the user what is left behind, since a failed run isn't rolled
  // back.
  if (made.empty()) return note + "\nThis run created nothing.";
  note += "\nThis run created:";
  for (const std::string& m : made) note += "\n" + m;
  return note;
}

std::string VolumeRunRecord::Took(const VolumeFileResult& file, bool published) {
  // A non-empty return is the text of a fatal failure. A failed upload returns empty and changes
  // no counter, because the caller reports it through UploadFailed.
  if (file.copyFailed) return "Failed to copy file " + file.source + ", maybe wrong name format?";
  if (file.uploadFailed) return {};
  // Seeds are kept as a flag and real files as a count, each on the side that `published` selects.
  // FormatLines turns them into the closing message.
  if (file.seedUsed) (published ? publishedSeed : nativeSeed) = true;
  else ++(published ? publishedUploaded : nativeUploaded);
  return {};
}

void VolumeRunRecord::UploadFailed(const VolumeFileResult& file, const std::string& entry, bool removed) {
  // Entries are found by their whole text, so the caller must pass the same string it put in
  // `made`. If it isn't there, only the warning is added.
  auto at = std::find(made.begin(), made.end(), entry);
  if (removed) {
    if (at != made.end()) made.erase(at);
    warnings.push_back("WARNING: file not uploaded: " + file.local + "\n" + entry + " removed\n");
  } else {
    // The entry stays listed, since the document still exists, but its text changes, so a later
    // search for the original text no longer finds it.
    if (at != made.end()) *at += " (unreleased: its file did not upload)";
    warnings.push_back("WARNING: file not uploaded: " + file.local + "\n" + entry +
                       " left unreleased with the copied file\n");
  }
}

void VolumeRunRecord::StateNotSet(const std::string& entry, const std::string& state) {
  warnings.push_back("WARNING: " + entry + " not set to \"" + state + "\"\n");
}

std::string VolumeRunRecord::FormatLines() const {
  std::string lines;
  // A seed takes precedence over uploads: with two native files uploaded and one seed used, the
  // line is still "No Native format exists". With neither, the side gets no line.
  if (nativeSeed) lines += "No Native format exists\n";
  else if (nativeUploaded) lines += "Native format uploaded\n";
  if (publishedSeed) lines += "No Published formats uploaded\n";
  else if (publishedUploaded) lines += "Published (pdf) format uploaded\n";
  return lines;
}

VolumeFileResult PutVolumeFile(int32_t projectId, int32_t documentId, const std::string& fileName,
                               const std::string& seedName, const char* side, const char* uploadLine,
                               int verbose) {
  VolumeFileResult r;
  r.source = Cut(UploadDir + fileName, kTextMax);
  r.local = Cut(TempDir + fileName, kTextMax);
  // A missing source is not an error: the empty seed file from "sys" is sent under the volume's
  // file name, and seedUsed tells the caller so.
  if (!FileExists(r.source)) {
    r.seedUsed = true;
    if (verbose) WriteLog("\n\tUsing no-native doc for %s\n", fileName.c_str());
    const std::string seed = HomeDir + "sys\\" + seedName;
    win::CopyFile(seed, r.local, false);
    if (verbose) WriteLog("\n\tCopied the empty %s doc for %s\n", seedName.c_str(), fileName.c_str());
  } else if (!CopyFileAndWait(r.source, r.local, 0)) {
    r.copyFailed = true;
    // Returns before the upload, so the document keeps the file it was copied with.
    return r;
  }
  if (!ChangeDocFile(projectId, documentId, r.local)) {
    r.uploadFailed = true;
    if (uploadLine) WriteLog("%s", uploadLine);
    // Any side other than "Native" is shown as "Published" in the message; the log line below
    // prints the side as given.
    std::string folder = std::string(side) == "Native" ? "Native" : "Published";
    ShowPwError("Doc must be in same path as PDF\nUnable to upload file to doc in " + folder + " folder: \n" +
                r.local + "\n");
    WriteLog("\tUnable to upload Doc to %s %s\n", side, r.local.c_str());
  }
  // The temporary copy is removed whether or not the upload worked; the source in UploadDir is
  // left in place.
  win::DeleteFile(r.local);
  return r;
}

// ---- the steps on a new pair's documents -----------------------------------------------------
bool OpenNewDocRecord(int32_t projectId, int32_t documentId, int32_t& record, int32_t& table) {
  // Returns false when the document has no attribute record, and `table` is then left unset.
  record = GetAttRecordId(projectId, documentId);
  if (record == 0) return false;
  table = OpenAttRecordForWrite(projectId, documentId, record);
  return true;
}

std::string WriteNewDocAtts(int32_t table, int32_t record, const std::string& name, bool presets, int volumeNo,
                            const char* nature, const AttFailureTexts& texts) {
  // The steps stop at the first failure and return that step's text from `texts`; an empty string
  // means success. A caller's failure texts must therefore not be empty, or the failure would pass
  // as success.
  if (!SetCodeAttsFromDocNo(table, name)) return texts.code;
  if (presets && !ApplyUploadPresets(table, volumeNo)) return texts.presets;
  if (!SetAttColValue(table, AttColumnIndex.DOCUMENT_NATURE, nature)) return texts.nature;
  // The flush comes last, after every column is set, so a failure in an earlier step returns
  // without writing the record.
  if (!FlushAttRecord(table, record)) return texts.write;
  return {};
}

std::string PrepareNewNative(int32_t projectId, int32_t documentId, int32_t table, int32_t record,
                             const std::string& name, int volumeNo, const AttFailureTexts& texts) {
  // Presets are always applied to a native; WriteNewDocAtts lets other callers leave them out.
  if (std::string failure = WriteNewDocAtts(table, record, name, true, volumeNo, "Native", texts); !failure.empty())
    return failure;
  // Leaves the new document as the selected one for the state update that follows, and fails early
  // if it can't be found.
  if (aaApi_SelectDocument(projectId, documentId) != 1) return "cant selectdoc for state update - FATAL";
  return {};
}

bool ModifyPublishedCopy(int32_t projectId, int32_t documentId, int verbose) {
  const LONG modified = aaApi_ModifyDocument(projectId, documentId, 0, 0, 9, 0, 0, nullptr, nullptr, nullptr);
  // Noted only when the modification took effect, in the same way as a state change.
  if (modified) NoteOwnWrite(projectId, documentId);
  if (verbose) WriteLog("\t2Modify returns %d \n", modified);
  return modified != 0;
}

VolumeFileResult PutNewDocFile(VolumeRunRecord& run, bool published, int32_t projectId, int32_t documentId,
                               const std::string& fileName, const std::string& seedName, const char* uploadLine,
                               int verbose, std::string& fatal) {
  VolumeFileResult file = PutVolumeFile(projectId, documentId, fileName, seedName,
                                        published ? "Published" : "Native", uploadLine, verbose);
  // Set on every call, empty unless the file couldn't be copied. A failed upload isn't fatal here,
  // so the caller must also look at uploadFailed in the result.
  fatal = run.Took(file, published);
  return file;
}

bool ReleaseNewDoc(VolumeRunRecord& run, int32_t projectId, int32_t documentId, const std::string& entry,
                   const std::string& state) {
  // A state that can't be set becomes a warning in the run's record rather than a fatal error; the
  // false return lets the caller decide whether to go on.
  if (SetWorkflowState(projectId, documentId, state)) return true;
  run.StateNotSet(entry, state);
  return false;
}
