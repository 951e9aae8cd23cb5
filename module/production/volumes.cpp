// Create Volumes: the next revision of a native/published pair, split into volumes. The steps
// it shares with the markup upload and the legacy command are in revisionpair.h.
#include "production/volumes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/takeback.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "production/commands.h"
#include "production/revisionpair.h"
#include "production/volumesdialog.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "shell/progress.h"
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

constexpr size_t kTextMax = 511;
const char kCaptionUpper[] = "CORVANE UPLOAD VOLUMES";
const char kCaption[] = "Corvane Upload Volumes";
const AttFailureTexts kPublishedAttFailures = {"cant set code Atts - FATAL", "cant set Atts - FATAL",
                                               "cant preset publishednature - FATAL", "cant write pubdoc code - FATAL"};

// The box of a new native whose code attributes could not be set: its sheet and the revision.
std::string NewDocCodeFailure(const std::string& name) {
  std::string type, location, plant, discipline, sheet, seq, revision;
  SplitDrawingNo(name, type, location, plant, discipline, sheet, seq, revision);
  return win::FormatText("cant set newdoc code %s %s - FATAL", sheet.c_str(), UploadPresets.NewRevision.c_str());
}

std::string DocNameOf(int32_t projectId, int32_t documentId) {
  std::string name;
  GetDocName(projectId, documentId, name);
  return name;
}

}  // namespace

// ---- rules -----------------------------------------------------------------------------------
int VolumeNumberOf(std::string_view docName) {
  std::string type, location, plant, discipline, sheet, seq, revision;
  SplitDrawingNo(docName, type, location, plant, discipline, sheet, seq, revision);
  if (sheet.size() < 4) return 0;
  int value = 0;
  for (size_t i = 3; i < sheet.size() && sheet[i] >= '0' && sheet[i] <= '9'; ++i)
    if (value < 100000) value = value * 10 + (sheet[i] - '0');
  return value;
}

// ---- the command -----------------------------------------------------------------------------
namespace {

// Whether a document in state `state` stands in `target`, by the rule SetWorkflowState picks the
// state by: the same name, or a name that contains it.
bool InState(const std::string& state, const std::string& target) {
  return !target.empty() && state.find(target) != std::string::npos;
}

// A volume's document as the folder holds it.
struct FoundDoc {
  int32_t id = 0;        // 0: the folder has none of that name
  bool whole = false;    // in its state: attributes, file and application went in before it
  std::string state;     // its state's name
  std::string holder;    // the user who holds it checked out, when that is not this user
};

FoundDoc FindVolumeDoc(int32_t projectId, const std::string& name, const std::string& state) {
  FoundDoc found;
  if (FindDocsByName(projectId, name) <= 0) return found;
  found.id = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
  found.holder = OtherHolder(projectId, found.id);
  GetDocStateName(projectId, found.id, found.state);
  found.whole = InState(found.state, state);
  return found;
}

class VolumesRun {
 public:
  void Run(int32_t projectId, int32_t documentId, int32_t attRecordId);

 private:
  bool SetUp(int32_t projectId, int32_t documentId, int32_t attRecordId);
  // One line of the list; false when the command ends.
  bool Line(int i, const std::string& path);
  // The native side of a line; false when the command ends. newNative is the document the
  // published copy is made from: the revision's native when it stands whole, else the old one;
  // nativeOfRevision says which.
  bool NativeSide(int i, const std::string& name, const std::string& nativeFile, int32_t& newNative,
                  bool& nativeOfRevision);
  bool PublishedSide(const std::string& name, const std::string& publishedFile, int32_t newNative,
                     bool nativeOfRevision);
  // A document of the volume's name that is not in the volume's state is not this run's to finish
  // or overwrite, whoever made it (a colleague's draft, a run that ended half way): it is skipped
  // as it stands, and the summary names it with its folder; the volume stays incomplete.
  void NotTakenOver(const FoundDoc& found, const std::string& entry, int32_t projectId, const std::string& state) {
    incomplete_ = true;
    const std::string named = Named(entry, projectId);
    const std::string held = found.holder.empty() ? "" : ", checked out by " + found.holder;
    WriteLog("\t%s is in state '%s'%s, not \"%s\": not taken over\n", named.c_str(), found.state.c_str(),
             held.c_str(), state.c_str());
    record_.warnings.push_back("WARNING: " + named + " already exists in state '" + found.state + "'" + held +
                               ": skipped, check it\n");
  }
  // A volume's native an earlier run left whole whose preset attributes are not what this run's
  // dialog gives (another run's Rev Date or Transmittal, a value changed since): the volume is
  // not finished with two runs' values; it stays as it stands, named with what differs.
  bool CarriesOtherValues(int32_t projectId, int32_t documentId, const std::string& entry, int volumeNo) {
    const std::vector<std::string> differ =
        PresetsNotCarried(projectId, documentId, nativeProject_, oldNative_, volumeNo);
    if (differ.empty()) return false;
    incomplete_ = true;
    std::string list;
    for (const std::string& d : differ) list += (list.empty() ? "" : ", ") + d;
    const std::string named = Named(entry, projectId);
    WriteLog("	%s does not carry this run's values (%s): volume not finished\n", named.c_str(), list.c_str());
    record_.warnings.push_back("WARNING: " + named + " holds values other than this run's (" + list +
                               "): not finished, check it\n");
    return true;
  }
  // "Native document NAME" with the folder's path in front of the name, as the user finds it.
  static std::string Named(const std::string& entry, int32_t projectId) {
    const std::string side = " document ";
    const size_t at = entry.find(side);
    if (at == std::string::npos) return entry;
    return entry.substr(0, at + side.size()) + DocLabel(projectId, entry.substr(at + side.size()));
  }
  // A new volume document whose file did not upload: taken back (deleted with its record) only when
  // it is provably as this run left it; the summary says whether it went.
  void TakeBack(const VolumeFileResult& file, const std::string& entry, int32_t projectId, int32_t documentId) {
    if (TakeBackNewVolumeDoc(entry, projectId, documentId)) {
      record_.UploadFailed(file, entry, true);
    } else {
      record_.warnings.push_back("WARNING: file not uploaded: " + file.local + "\n");
      NotTakenBack(entry, projectId);
    }
  }
  // Takes a new volume document back (DropNewDoc: deleted with its record only when the run's proof
  // holds, else left and named for the user), counting the volume skipped and incomplete.
  bool TakeBackNewVolumeDoc(const std::string& entry, int32_t projectId, int32_t documentId) {
    ++skips_;
    incomplete_ = true;
    if (DropNewDoc(projectId, documentId, GetAttRecordId(projectId, documentId)) == 0) return false;
    auto at = std::find(record_.made.begin(), record_.made.end(), entry);
    if (at != record_.made.end()) record_.made.erase(at);
    return true;
  }
  // A new document the run did not take back (someone changed or holds it, or it could not be
  // deleted): it stays as it is, and the summary names it with its folder.
  void NotTakenBack(const std::string& entry, int32_t projectId) {
    const std::string named = Named(entry, projectId);
    WriteLog("\t%s not taken back\n", named.c_str());
    record_.warnings.push_back("WARNING: " + named + " was not taken back: check it\n");
  }
  // Copies a document into `folder` as the volume document `name` through the one new-document
  // operation: the run journal notes it from before the copy until it is whole (KeepNewDoc) or
  // taken back, so that a run that ends half way leaves it to the next command. A copy that fails
  // is tried once more after 3 s. made gets the copy's id (0 when none was made).
  static bool Copy(int32_t sourceFolder, int32_t source, int32_t folder, int32_t& made, const std::string& name,
                   const std::string& fileName) {
    int32_t record = 0;
    if (CopyNewDoc(sourceFolder, source, folder, fileName, name, "Vol", made, record)) return true;
    AfxMessageBox(("Copy document failed - Retrying\n" + PwText(aaApi_GetLastErrorDetail(), kTextMax)).c_str(),
                  MB_OK);
    WriteLog("\t failed first copy doc\n");
    win::Sleep(3000);
    return CopyNewDoc(sourceFolder, source, folder, fileName, name, "Vol", made, record) != 0;
  }
  // Puts a whole volume document into its folder's set: the run's set, else the set of that name
  // the folder holds already, else a new one.
  void JoinSet(int32_t projectId, int32_t documentId, const std::string& state, int32_t& setId, const char* side);
  void Finish();
  // Whether every volume of the list has its native and published document, each whole.
  bool RevisionComplete();
  bool VolumeWhole(const std::string& name) {
    return FindVolumeDoc(nativeProject_, name, UploadPresets.NativeState).whole &&
           FindVolumeDoc(publishedProject_, name, UploadPresets.PublishedState).whole;
  }
  // An early end after Generate: the box names what the run made.
  void Fatal(const std::string& text, const char* caption = kCaption) {
    CloseSharedProgress();
    MessageBox(nullptr, (text + record_.IncompleteNote("new revision")).c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
  }
  // Moves a new document to its state; one that could not be moved is taken back. False then.
  bool Release(int32_t projectId, int32_t documentId, const std::string& entry, const std::string& state) {
    if (SetWorkflowState(projectId, documentId, state)) return true;
    Drop(entry, projectId, documentId, "not set to \"" + state + "\"");
    return false;
  }
  // A new document that cannot be made whole (why: `reason`) is deleted with its record; the
  // summary says whether it went.
  void Drop(const std::string& entry, int32_t projectId, int32_t documentId, const std::string& reason) {
    const bool removed = TakeBackNewVolumeDoc(entry, projectId, documentId);
    record_.warnings.push_back("WARNING: " + entry + " " + reason + (removed ? ": removed\n" : "\n"));
    if (!removed) NotTakenBack(entry, projectId);
  }

  int32_t nativeProject_ = 0, publishedProject_ = 0, oldNative_ = 0, oldPublished_ = 0;
  std::string oldAppName_, nativeExt_;
  int skips_ = 0, lines_ = 0;
  int32_t nativeSet_ = 0, publishedSet_ = 0;
  // A volume of this run was left without one of its documents, unreleased or out of its set.
  bool incomplete_ = false;
  // The line's volume is left as it stands: its native holds another run's values.
  bool volumeLeft_ = false;
  std::vector<std::string> names_;   // the volumes of the list
  std::vector<bool> worked_;         // whether this run made a document of the volume
  VolumeRunRecord record_;
};

bool VolumesRun::SetUp(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  CreateLogFile("LOAD_VOLUMES");
  WriteLog("\n\nINPUT\n\t prj %ld\n\t doc %ld\n\t att %ld\n", static_cast<long>(projectId),
           static_cast<long>(documentId), static_cast<long>(attRecordId));
  // The lists of an earlier run never reach this one.
  win::DeleteFile(TempDir + "nativefiles.txt");
  win::DeleteFile(TempDir + "publishedfiles.txt");
  if (OpenAttRecordForWrite(projectId, documentId, attRecordId) <= 0) {
    MessageBox(nullptr, "cant open attributes for write", kCaptionUpper, MB_OK);
    return false;
  }
  LoadAttColumnIndex(projectId, documentId);
  ProgressPercent = 42;
  ProgressText = "Loading Dialog Lists\n";
  OpenSharedProgress();
  if (!FindVolumeTwins(projectId, documentId, nativeProject_, publishedProject_, oldNative_, oldPublished_)) {
    CloseSharedProgress();
    MessageBox(nullptr, "cant find corresponding published/native folders - FATAL", kCaptionUpper, MB_OK);
    WriteLog("cant getprojs - FATAL\n");
    return false;
  }
  if (VolumesVerbose)
    WriteLog("natpro %d pubpro %d oldnatdoc %d oldpudcoc %d\n", nativeProject_, publishedProject_, oldNative_,
             oldPublished_);
  if (!ReadUploadTemplate(projectId, documentId, attRecordId, nativeProject_, oldNative_, oldAppName_)) {
    CloseSharedProgress();
    return false;
  }
  ProgressPercent = 82;
  UpdateSharedProgress();
  UpdateLists();
  UploadPresets.MarkupMode = 0;
  UploadPresets.NativeFilesList = (TempDir + "nativefiles.txt").substr(0, kTextMax);
  UploadPresets.PublishedFilesList = (TempDir + "publishedfiles.txt").substr(0, kTextMax);
  CloseSharedProgress();
  rCreateVolumesDialog dialog;
  if (dialog.DoModal() != IDOK) {
    WriteLog("\tCANCELLED BY USER\n");
    return false;
  }
  return true;
}

void VolumesRun::Run(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  if (!SetUp(projectId, documentId, attRecordId)) return;
  if (VolumesVerbose) {
    WriteLog("\n\n\tHOWMANY%d\n\tUploaddrir %s\n", UploadPresets.VolumeCount, UploadDir.c_str());
    WriteLog("\trev after hw= %s\n", UploadPresets.NewRevision.c_str());
  }
  nativeExt_ = UploadPresets.NativeExt;
  OpenSharedProgress();
  ProgressPercent = 2;
  UpdateSharedProgress();

  std::FILE* list = win::OpenFile(UploadPresets.PublishedFilesList, "rb");
  if (!list) {
    WriteLog("\tCant read file list - FATAL (%s)\n", FileErrorText().c_str());
    Fatal("Cant read file list " + UploadPresets.PublishedFilesList + " - FATAL");
    return;
  }
  std::vector<std::string> paths;
  std::string line;
  for (ReadLineBytes(list, line); !line.empty(); ReadLineBytes(list, line)) paths.push_back(line);
  std::fclose(list);
  lines_ = static_cast<int>(paths.size());
  for (int i = 1; i <= lines_; ++i)
    if (!Line(i, paths[i - 1])) return;
  Finish();
}

void VolumesRun::JoinSet(int32_t projectId, int32_t documentId, const std::string& state, int32_t& setId,
                         const char* side) {
  const std::string setName = VolumeSetName(UploadPresets.DocName, UploadPresets.NewRevision);
  if (setId == 0) {
    LONG setDocument = 0;
    setId = pwhost::FindFlatSet(projectId, win::Widen(setName), &setDocument);
    if (setId == 0) {
      setId = CreateVolumeSet(projectId, documentId, UploadPresets.DocName, state);
      if (setId) {
        record_.made.push_back(std::string(side) + " set " + setName);
        // The document is its first member; a set left out of its state leaves the revision
        // incomplete.
        std::string now;
        if (pwhost::FindFlatSet(projectId, win::Widen(setName), &setDocument) == setId)
          GetDocStateName(projectId, setDocument, now);
        if (!InState(now, state)) {
          incomplete_ = true;
          record_.StateNotSet(std::string(side) + " set " + setName, state);
        }
        return;
      }
      // Made meanwhile by another run, or not made at all.
      setId = pwhost::FindFlatSet(projectId, win::Widen(setName), &setDocument);
    }
    if (setId == 0) {
      incomplete_ = true;
      record_.warnings.push_back("WARNING: " + std::string(side) + " set " + setName + " could not be made\n");
      return;
    }
    WriteLog("\t%s set %s is there already: the volumes join it\n", side, setName.c_str());
    // A set an earlier run made but did not move to its state gets it now.
    std::string now;
    GetDocStateName(projectId, setDocument, now);
    if (!InState(now, state) && !SetWorkflowState(projectId, setDocument, state)) {
      incomplete_ = true;
      record_.StateNotSet(std::string(side) + " set " + setName, state);
    }
  }
  if (!AddToVolumeSet(projectId, documentId, setId)) {
    incomplete_ = true;
    record_.warnings.push_back("WARNING: " + std::string(side) + " document " + DocNameOf(projectId, documentId) +
                               " not added to set " + setName + "\n");
  }
}

bool VolumesRun::NativeSide(int i, const std::string& name, const std::string& nativeFile, int32_t& newNative,
                            bool& nativeOfRevision) {
  newNative = oldNative_;
  nativeOfRevision = false;
  const std::string entry = "Native document " + name;
  const FoundDoc found = FindVolumeDoc(nativeProject_, name, UploadPresets.NativeState);
  if (found.id) {
    ++skips_;
    if (i == 1)
      MessageBox(nullptr,
                 win::FormatText("\n\tNATIVE files %s SKIPPED - already exists in %d Native Proj %d\n",
                                 name.c_str(), nativeProject_, found.id).c_str(),
                 kCaption, MB_OK);
    WriteLog("\n\tNative file %s SKIPPED - already exists. Try Published\n", name.c_str());
    if (!found.whole) {
      // The old native stands in for the published copy.
      NotTakenOver(found, entry, nativeProject_, UploadPresets.NativeState);
      return true;
    }
    // The revision's native stands. Made by another run with other values, it is left as it is
    // and so is the volume's published side.
    if (CarriesOtherValues(nativeProject_, found.id, entry, VolumeNumberOf(name))) {
      volumeLeft_ = true;
      return true;
    }
    // It carries this run's values: the published copy is made from it, and it is in its set.
    newNative = found.id;
    nativeOfRevision = true;
    JoinSet(nativeProject_, found.id, UploadPresets.NativeState, nativeSet_, "Native");
    return true;
  }
  worked_.back() = true;
  int32_t made = 0;
  WriteLog("\n\t***Create Native Document***\n");
  if (!Copy(nativeProject_, oldNative_, nativeProject_, made, name, nativeFile)) {
    // A copy made before a later step of the copier failed is this run's all the same.
    if (made) record_.made.push_back(entry);
    AfxMessageBox(("Update att ERR " + PwText(aaApi_GetLastErrorDetail(), kTextMax)).c_str(), MB_OK);
    WriteLog("\tFailed to copy Nativedoc - SKIP TO PUBLISHED\n");
    ++skips_;
    incomplete_ = true;
    return true;
  }
  record_.made.push_back(entry);
  int32_t record = 0, table = 0;
  if (!OpenNewDocRecord(nativeProject_, made, record, table)) {
    Fatal(kFatalRecord, "CORVANE");
    return false;
  }
  const AttFailureTexts failures = {NewDocCodeFailure(name), "cant set Atts - FATAL", "cant set docnature Att - FATAL",
                                    "cant writet Atts - FATAL"};
  if (const std::string failure =
          PrepareNewNative(nativeProject_, made, table, record, name, VolumeNumberOf(name), failures);
      !failure.empty()) {
    Fatal(failure);
    return false;
  }
  // The file goes in before the state: a volume is released only with its own file.
  std::string fatal;
  VolumeFileResult file = PutNewDocFile(record_, false, nativeProject_, made, nativeFile, "No_native." + nativeExt_,
                                        "\nUpload1 failed\n", VolumesVerbose, fatal);
  if (!fatal.empty()) {
    Fatal(fatal, "Corvane");
    return false;
  }
  if (file.uploadFailed) {
    // The old native stands in for the published copy as after a failed copy.
    TakeBack(file, entry, nativeProject_, made);
    return true;
  }
  if (win::EqualNoCase(nativeExt_, "ZIP") && !win::EqualNoCase(oldAppName_, "ZIP"))
    SetDocAppByExt(nativeProject_, made, "." + nativeExt_);
  // One that could not be released is taken back: the old native stands in.
  if (!Release(nativeProject_, made, entry, UploadPresets.NativeState)) return true;
  KeepNewDoc(nativeProject_, made);
  newNative = made;
  nativeOfRevision = true;
  JoinSet(nativeProject_, newNative, UploadPresets.NativeState, nativeSet_, "Native");
  return true;
}

bool VolumesRun::PublishedSide(const std::string& name, const std::string& publishedFile, int32_t newNative,
                               bool nativeOfRevision) {
  const std::string entry = "Published document " + name;
  const FoundDoc found = FindVolumeDoc(publishedProject_, name, UploadPresets.PublishedState);
  if (found.id) {
    ++skips_;
    MessageBox(nullptr, win::FormatText("\n\tfile %s SKIPPED - already exists in Pub\n", name.c_str()).c_str(),
               kCaption, MB_OK);
    WriteLog("\n\tfile %s SKIPPED - already exists in Pub\n", publishedFile.c_str());
    if (!found.whole) NotTakenOver(found, entry, publishedProject_, UploadPresets.PublishedState);
    else JoinSet(publishedProject_, found.id, UploadPresets.PublishedState, publishedSet_, "Published");
    return true;
  }
  worked_.back() = true;
  int32_t made = 0;
  aaApi_SelectDocument(nativeProject_, newNative);
  WriteLog("\n\t***Create Published Document***\n");
  if (!Copy(nativeProject_, newNative, publishedProject_, made, name, publishedFile)) {
    if (made) record_.made.push_back(entry);
    ++skips_;
    WriteLog("\tFailed to copy Pubdoc - SKIP\n");
    Fatal("cant copy Pubdoc - FATAL");
    return false;
  }
  record_.made.push_back(entry);
  if (!ModifyPublishedCopy(publishedProject_, made, VolumesVerbose)) {
    // Still the native's application: never distributed so.
    Drop(entry, publishedProject_, made, "could not be marked as published");
    return true;
  }
  int32_t record = 0, table = 0;
  if (!OpenNewDocRecord(publishedProject_, made, record, table)) {
    Fatal(kFatalRecord, "CORVANE");
    return false;
  }
  // A copy of the revision's native carries the presets already; applied again, a marker preset
  // would repeat its text. Only a copy of the old document gets them.
  if (const std::string failure = WriteNewDocAtts(table, record, name, !nativeOfRevision, VolumeNumberOf(name),
                                                  "Published", kPublishedAttFailures);
      !failure.empty()) {
    Fatal(failure);
    return false;
  }
  // The file goes in before the state: a copy still holding the native file is never
  // distributed.
  std::string fatal;
  VolumeFileResult file = PutNewDocFile(record_, true, publishedProject_, made, publishedFile, "No_published.pdf",
                                        "\nUpload2 failed\n", VolumesVerbose, fatal);
  if (!fatal.empty()) {
    Fatal(fatal, "Corvane");
    return false;
  }
  if (file.uploadFailed) {
    TakeBack(file, entry, publishedProject_, made);
    return true;
  }
  if (Release(publishedProject_, made, entry, UploadPresets.PublishedState)) {
    KeepNewDoc(publishedProject_, made);
    JoinSet(publishedProject_, made, UploadPresets.PublishedState, publishedSet_, "Published");
  }
  return true;
}

bool VolumesRun::Line(int i, const std::string& path) {
  std::string name, cut, nativeFile, publishedFile;
  FileNameToDocName(path, name, cut, UploadPresets.RedlinePrefix);
  if (!DocNameToFileName(name, nativeExt_, nativeFile) || !DocNameToFileName(name, "PDF", publishedFile)) {
    WriteLog("\tcant make file names from %s - FATAL\n", path.c_str());
    Fatal("cant make a volume name from " + path + " - FATAL");
    return false;
  }
  names_.push_back(name);
  worked_.push_back(false);
  WriteLog("\n\n*****NEW LOOP ****\n\t%d name %s\n", i, name.c_str());
  WriteLog("\tUpload from %s\n", path.c_str());
  ProgressText = "Creating\n" + publishedFile;
  // The count of the dialog may be 0 while the list holds lines: the list decides.
  const int n = UploadPresets.VolumeCount > 0 ? UploadPresets.VolumeCount : (lines_ > 0 ? lines_ : 1);
  ProgressPercent = std::min(100, (i + 1) * 50 / n + 5);
  UpdateSharedProgress();

  if (GetAttRecordId(nativeProject_, oldNative_) == 0) {
    Fatal(kFatalRecord, "CORVANE");
    return false;
  }
  if (VolumesVerbose) WriteLog("\told pub record %d\n", GetAttRecordId(publishedProject_, oldPublished_));

  int32_t newNative = 0;
  bool nativeOfRevision = false;
  volumeLeft_ = false;
  if (!NativeSide(i, name, nativeFile, newNative, nativeOfRevision)) return false;
  if (volumeLeft_) return true;
  return PublishedSide(name, publishedFile, newNative, nativeOfRevision);
}

bool VolumesRun::RevisionComplete() {
  if (incomplete_ || names_.empty()) return false;
  for (const std::string& name : names_)
    if (!VolumeWhole(name)) {
      WriteLog("\tvolume %s lacks a whole document\n", name.c_str());
      return false;
    }
  return true;
}

void VolumesRun::Finish() {
  bool nativeWarning = false, publishedWarning = false;
  // The old revision is retired only once its successor stands complete.
  const bool complete = RevisionComplete();
  if (!complete) {
    WriteLog("\n\t***Finished Uploading - new revision incomplete, old docs keep their states***\n");
  } else {
    WriteLog("\n\t***Finished Uploading - set old docs to \"Previous\"***\n");
    if (!SetWorkflowState(nativeProject_, oldNative_, "8.Previous Revision")) {
      WriteLog("\ttry next state\n");
      if (!aaApi_ChangeDocumentToNextState(nativeProject_, oldNative_, 6)) nativeWarning = true;
    }
    if (!SetWorkflowState(publishedProject_, oldPublished_, "8.Previous Revision (Published)")) {
      WriteLog("\ttry next state\n");
      if (!aaApi_ChangeDocumentToNextState(publishedProject_, oldPublished_, 8)) {
        std::string state;
        GetDocStateName(publishedProject_, oldPublished_, state);
        WriteLog("\tcant change, find old state %s\n", state.c_str());
        if (!state.empty() && state[0] == '8') WriteLog("\tAlready 8\n");
        else publishedWarning = true;
      }
    }
  }
  // The count is of the volumes this run made a document of and whose native and
  // published documents both stand whole.
  int created = 0;
  for (size_t v = 0; v < names_.size(); ++v)
    if (worked_[v] && VolumeWhole(names_[v])) ++created;
  std::string summary = skips_ ? win::FormatText("WARNING: Some Volumes Skipped\n%d Volumes Created\n", created)
                               : win::FormatText("%d Volumes Created\n", created);
  for (const std::string& warning : record_.warnings) summary += warning;
  if (!complete)
    summary += "WARNING: the new revision is incomplete: the old documents keep their states\n";
  if (nativeWarning) summary += "WARNING: unable to set old native document to \"8.Previous\" state\n";
  if (publishedWarning) summary += "WARNING: unable to set old published document to \"8.Previous\" state\n";
  summary += record_.FormatLines();
  aaApi_UpdateDocumentWindows();
  CloseSharedProgress();
  MessageBox(nullptr, summary.c_str(), "Corvane Create Volumes", MB_OK);
}

}  // namespace

int LoadVolumes(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds, int /*count*/) {
  // The work folder is held for the whole run: a second run would delete this one's lists.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::CreateVolumes)) return 0;
  VolumesRun run;
  run.Run(static_cast<int32_t>(projectIds[0]), static_cast<int32_t>(documentIds[0]),
          static_cast<int32_t>(attRecordIds[0]));
  return 0;
}
