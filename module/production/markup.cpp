// The as-built markup upload: each picked markup PDF becomes a native and a published markup
// document beside the drawing revision it marks up, found by name anywhere in the datasource.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "production/commands.h"
#include "production/revisionpair.h"
#include "production/volumesdialog.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "shell/progress.h"
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

const char kCaption[] = "CORVANE Redline Markups";
const char kCaptionDone[] = "Corvane Redline Markups";
const char kCaptionSkip[] = "Corvane Upload As-built Redline Markups";
const char kCaptionSkipNative[] = "Corvane Upload as-built Redline Markups";
const AttFailureTexts kNativeAttFailures = {"cant preset newdoc code - FATAL", "cant preset Atts - FATAL",
                                            "cant preset docnature Att - FATAL", "cant writet Atts - FATAL"};
const AttFailureTexts kPublishedAttFailures = {"cant write pubdoccod2 - FATAL", "cant write pubdoccod2 - FATAL",
                                               "cant write pubdoccod2 - FATAL", "cant write pubdoccod2 - FATAL"};

// The prefix as the name spells it: prefixes compare as Windows names do, without regard to
// case ("_ar" finds "_AR" in a name the dialog upper-cased). The prefix itself when absent.
std::string PrefixAsSpelledIn(const std::string& name, const std::string& prefix) {
  if (prefix.empty() || prefix.size() > name.size()) return prefix;
  for (size_t at = 0; at + prefix.size() <= name.size(); ++at)
    if (win::EqualNoCase(std::string_view(name).substr(at, prefix.size()), prefix))
      return name.substr(at, prefix.size());
  return prefix;
}

// Frees the drawing's document only when the current user holds it.
void FreeOwnCheckOut(int32_t projectId, int32_t documentId) {
  if (!aaApi_IsDocumentCheckedOut(projectId, documentId)) return;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return;
  if (aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0) != aaApi_GetCurrentUserId()) {
    WriteLog("\tdoc %d held by another user - left checked out\n", documentId);
    return;
  }
  FreeDoc(projectId, documentId);
}

class MarkupRun {
 public:
  void Run(int32_t projectId, int32_t documentId, int32_t attRecordId);

 private:
  bool SetUp(int32_t projectId, int32_t documentId, int32_t attRecordId);
  bool Line(int i, const std::string& path);
  void Finish();
  void Close() {
    if (window_) DeleteProgressBar(window_, 0);
    window_ = nullptr;
  }
  // A markup whose file did not upload: its new documents are taken back (a native markup
  // left alone would make a rerun pass the line over), the last made first.
  void TakeBack(const VolumeFileResult& file) {
    ++skips_;
    const Made last = markup_.back();
    if (TakeBackNewDoc(record_, file, last.entry, last.folder, last.doc, GetAttRecordId(last.folder, last.doc))) {
      NoteNewDocDone(last.folder, last.doc);
      markup_.pop_back();
    }
    TakeBackMarkup();
  }
  // A failure after the markup's first document was made: the markup is taken back before the
  // run ends.
  void FatalMade(const std::string& text, const char* caption = kCaption) {
    TakeBackMarkup();
    Fatal(text, caption);
  }
  bool Release(int32_t folder, int32_t doc, const std::string& entry, const std::string& state) {
    return ReleaseNewDoc(record_, folder, doc, entry, state);
  }
  // The markup in hand: the documents this run made of it, noted in the run journal until the
  // markup is whole, so that a run that dies leaves them to be deleted by the next run.
  struct Made {
    int32_t folder = 0, doc = 0;
    std::string entry;
  };
  // Notes the creation of `name` in `folder` (none of that name is there) before it is made.
  void NoteMaking(int32_t folder, const std::string& name) {
    making_ = JournalNow();
    NoteNewDoc(folder, 0, name);
  }
  // After the creation: the made document (found by name when the creation failed half way) is
  // noted by id, or the note of the name is closed when nothing was made. True when made.
  bool NoteMade(int32_t folder, const std::string& name, int32_t& doc, const std::string& entry);
  // Takes back every document made of the markup in hand (a half-made markup would make a rerun
  // pass the line over) and closes their notes.
  void TakeBackMarkup();
  void MarkupDone() {
    for (const Made& m : markup_) NoteNewDocDone(m.folder, m.doc);
    markup_.clear();
  }
  void Fatal(const std::string& text, const char* caption = kCaption) {
    Close();
    MessageBox(nullptr, (text + record_.IncompleteNote("markup upload")).c_str(), caption,
               MB_OK | MB_ICONEXCLAMATION);
  }

  rProgressDialog* window_ = nullptr;
  int32_t nativeProject_ = 0, publishedProject_ = 0, oldNative_ = 0, oldPublished_ = 0;
  int count_ = 0, lines_ = 0, skips_ = 0, created_ = 0;
  VolumeRunRecord record_;
  std::vector<Made> markup_;
  bool nativeUploaded_ = false;
  int64_t making_ = 0;   // when the creation in hand was noted
};

bool MarkupRun::NoteMade(int32_t folder, const std::string& name, int32_t& doc, const std::string& entry) {
  // A copy reported failed may have made the document all the same: it is this run's only when
  // provably so (another user's document of that name is theirs).
  if (!doc) {
    Finddocname(name.c_str(), folder, nullptr, nullptr, doc);
    if (doc && !MadeByThisRunSince(folder, doc, making_)) {
      WriteLog("\t%s in proj %d was made by another run, left unchanged\n", name.c_str(), folder);
      doc = 0;
    }
  }
  if (doc) {
    NoteNewDoc(folder, doc, name);
    markup_.push_back({folder, doc, entry});
    record_.made.push_back(entry);
  }
  NoteNewDocDone(folder, 0, name);
  return doc != 0;
}

void MarkupRun::TakeBackMarkup() {
  for (auto m = markup_.rbegin(); m != markup_.rend(); ++m) {
    if (!DeleteNewDoc(m->folder, m->doc, GetAttRecordId(m->folder, m->doc))) continue;   // left to the journal
    NoteNewDocDone(m->folder, m->doc);
    auto at = std::find(record_.made.begin(), record_.made.end(), m->entry);
    if (at != record_.made.end()) record_.made.erase(at);
    record_.warnings.push_back(m->entry + " removed\n");
  }
  if (nativeUploaded_) --record_.nativeUploaded;
  nativeUploaded_ = false;
  markup_.clear();
}

bool MarkupRun::SetUp(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  CreateLogFile("LOAD_MARKUP");
  if (MarkupVerbose)
    WriteLog("\n\nINPUT\n\t prj %ld\n\t doc %ld\n\t att %ld\n", static_cast<long>(projectId),
             static_cast<long>(documentId), static_cast<long>(attRecordId));
  // The lists of an earlier run never reach this one.
  win::DeleteFile(TempDir + "nativefiles.txt");
  win::DeleteFile(TempDir + "publishedfiles.txt");
  LoadAttColumnIndex(projectId, documentId);
  ProgressPercent = 12;
  window_ = CreateProgressBar("Testing", "Starting");
  UpdateProgressBar(window_, 14, "Loading Dialog Lists");
  win::Sleep(200);
  if (!FindVolumeTwins(projectId, documentId, nativeProject_, publishedProject_, oldNative_, oldPublished_)) {
    Close();
    MessageBox(nullptr, "cant find corresponding published/native folders - FATAL", kCaption, MB_OK);
    WriteLog("cant getprojs - FATAL\n");
    return false;
  }
  if (MarkupVerbose)
    WriteLog("natpro %d pubpro %d oldnatdoc %d oldpudcoc %d\n", nativeProject_, publishedProject_, oldNative_,
             oldPublished_);
  std::string appName;
  if (!ReadUploadTemplate(projectId, documentId, attRecordId, nativeProject_, oldNative_, appName)) {
    Close();
    return false;
  }
  UpdateProgressBar(window_, 52, "Loading Dialog Lists 4");
  UpdateProgressBar(window_, 82, "Loading Dialog Lists 5");
  UpdateLists();
  UploadPresetsRecord& p = UploadPresets;
  p.NativeFilesList = TempDir + "nativefiles.txt";
  p.PublishedFilesList = TempDir + "publishedfiles.txt";
  for (std::string* field : {&p.TITLE1, &p.TITLE2, &p.TITLE3, &p.TITLE4, &p.LOCATION, &p.DOCUMENT_TYPE,
                             &p.APPROVAL_STATUS, &p.DRAWN_BY, &p.AUTHORISING_PERSON, &p.VENDOR_NAME,
                             &p.VENDOR_DOCUMENT_NO, &p.CONTRACT_NUMBER, &p.SUPPLIER, &p.PURCHASE_ORDER_NO,
                             &p.ASSET_GROUP})
    *field = kCopyFromPrevious;
  p.REVISION_COMMENT.clear();
  p.REVISION_DATE.clear();
  p.TRANSMITTAL_NO.clear();
  p.NativeState = "7.Published";
  p.PublishedState = "2.Distribute";
  p.ENTERPRISE_STATUS = "BEING REVISED";
  p.REVISION_STATUS = "REDLINE";
  DeleteProgressBar(window_, 900);
  window_ = nullptr;
  p.MarkupMode = 1;
  rCreateVolumesDialog dialog;
  return dialog.DoModal() == IDOK;
}

void MarkupRun::Run(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  if (!SetUp(projectId, documentId, attRecordId)) return;
  win::Sleep(850);
  if (MarkupVerbose) {
    WriteLog("\n\n\tHOWMNAY%d\n\tUploaddrir %s\n", UploadPresets.VolumeCount, UploadDir.c_str());
    WriteLog("\trev after hw= %s\n", UploadPresets.NewRevision.c_str());
  }
  window_ = CreateProgressBar("Corvane load-markup", "Starting");
  ProgressPercent = 2;
  UpdateProgressBar(window_, 2, "Starting");
  count_ = UploadPresets.VolumeCount;
  std::FILE* list = win::OpenFile(UploadPresets.PublishedFilesList, "rb");
  if (!list) {
    Close();
    MessageBox(nullptr, "Input Error - fatal", kCaptionSkip, MB_OK | MB_ICONEXCLAMATION);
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

bool MarkupRun::Line(int i, const std::string& path) {
  std::string name, cut, extension, nativeFile, publishedFile;
  FileNameToDocName(path, name, cut, UploadPresets.RedlinePrefix);
  const std::string prefix = PrefixAsSpelledIn(name, UploadPresets.RedlinePrefix);
  GetFileExtension(path, extension);
  WriteLog("\n\n*****NEW LOOP ****\n\t%d name %s\n", i, name.c_str());
  if (!DocNameToFileName(name, extension, nativeFile) || !DocNameToFileName(name, "PDF", publishedFile)) {
    WriteLog("\tcant make file names from %s - FATAL\n", path.c_str());
    Fatal("cant make a markup name from " + path + " - FATAL");
    return false;
  }
  ProgressText = win::FormatText("Uploading\n%s\nFile %d of %d", publishedFile.c_str(), i, count_);
  // The count falls for each markup whose drawing is missing; it never divides by zero.
  const int divisor = std::max(count_ + 1, 1);
  UpdateProgressBar(window_, std::clamp((i + 1) * 80 / divisor + 5, 0, 100), ProgressText.c_str());

  int32_t publishedFolder = 0, publishedDoc = 0, nativeFolder = 0, nativeDoc = 0;
  if (!SeekDoc(name, prefix, 1, publishedFolder, publishedDoc)) {
    if (MarkupVerbose) WriteLog("\n\tNOT FOUND PREV pub\n");
    MessageBox(nullptr, win::FormatText("%s previous rev not found in published- skipped", publishedFile.c_str()).c_str(),
               kCaptionSkip, MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\n\t %s previous pub rev notfound; continue\n", publishedFile.c_str());
    --count_;
    return true;
  }
  // An uploaded markup carries the markup name in both folders.
  if (FindDocsByName(publishedFolder, name) != 0) {
    WriteLog("\n\tfile %s SKIPPED - already exists in Published\n", publishedFile.c_str());
    return true;
  }
  if (!SeekDoc(name, prefix, 0, nativeFolder, nativeDoc)) {
    MessageBox(nullptr, win::FormatText("%s previous rev not found - skipped", name.c_str()).c_str(), kCaptionSkipNative,
               MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\n\t notfound; continue\n");
    --count_;
    return true;
  }
  if (FindDocsByName(nativeFolder, name) != 0) {
    WriteLog("\n\tfile %s SKIPPED - already exists in Native\n", publishedFile.c_str());
    return true;
  }
  std::string appName;
  GetDocAppName(nativeFolder, nativeDoc, appName);
  const std::string seedExt = appName == "Microsoft Excel" ? "XLS" : appName.rfind("Microsoft", 0) == 0 ? "DOC" : "DGN";
  if (MarkupVerbose)
    WriteLog("\n\tolddoc %d %d \t doctype '%s' ext '%s'\n", nativeFolder, nativeDoc, appName.c_str(), seedExt.c_str());

  WriteLog("\n\t***Create Native Document***\n");
  // Neither markup document is there: each is noted from before its creation until the markup
  // is whole (both documents, their files, attributes and states).
  const std::string nativeEntry = "Native markup " + name;
  int32_t newNative = 0;
  NoteMaking(nativeFolder, name);
  const bool nativeCopied = CopyDocAs(nativeFolder, nativeDoc, nativeFolder, newNative, name, nativeFile, 0) != 0;
  if (!NoteMade(nativeFolder, name, newNative, nativeEntry) || !nativeCopied) {
    WriteLog("\tFailed to copy Nativedoc - SKIP\n");
    ++skips_;
    TakeBackMarkup();
    FreeOwnCheckOut(nativeFolder, nativeDoc);
    FreeOwnCheckOut(publishedFolder, publishedDoc);
    return true;
  }
  int32_t record = GetAttRecordId(nativeFolder, newNative);
  if (record == 0) {
    FatalMade(kFatalRecord, "CORVANE");
    return false;
  }
  if (!aaApi_IsDocumentCheckedIn(nativeFolder, newNative)) {
    WriteLog("\tNew native not chkedin1\n");
    FreeDoc(nativeFolder, newNative);
    win::Sleep(5000);
  }
  int32_t table = OpenAttRecordForWrite(nativeFolder, newNative, record);
  if (const std::string failure = PrepareNewNative(nativeFolder, newNative, table, record, name, 0, kNativeAttFailures);
      !failure.empty()) {
    FatalMade(failure);
    return false;
  }
  // The file goes in before the state: a markup is released only with its own file.
  std::string fatal;
  VolumeFileResult file = PutNewDocFile(record_, false, nativeFolder, newNative, nativeFile, "No_native." + seedExt,
                                        nullptr, MarkupVerbose, fatal);
  if (!fatal.empty()) {
    FatalMade(fatal, "Corvane");
    return false;
  }
  nativeUploaded_ = !file.seedUsed && !file.uploadFailed;
  if (file.uploadFailed) {
    TakeBack(file);
    FreeOwnCheckOut(nativeFolder, nativeDoc);
    FreeOwnCheckOut(publishedFolder, publishedDoc);
    return true;
  }
  if (!Release(nativeFolder, newNative, nativeEntry, UploadPresets.NativeState)) {
    ++skips_;
    TakeBackMarkup();
    FreeOwnCheckOut(nativeFolder, nativeDoc);
    FreeOwnCheckOut(publishedFolder, publishedDoc);
    return true;
  }

  aaApi_SelectDocument(nativeFolder, newNative);
  WriteLog("\n\t***Create Published Document***\n");
  const std::string publishedEntry = "Published markup " + name;
  int32_t newPublished = 0;
  NoteMaking(publishedFolder, name);
  const bool publishedCopied =
      CopyDocAs(nativeFolder, newNative, publishedFolder, newPublished, name, publishedFile, 0) != 0;
  if (!NoteMade(publishedFolder, name, newPublished, publishedEntry) || !publishedCopied) {
    ++skips_;
    WriteLog("\tFailed to copy Pubdoc - FIRST TIME\n");
    FatalMade("cant copy to Published doc - FATAL", kCaptionDone);
    return false;
  }
  if (!ModifyPublishedCopy(publishedFolder, newPublished, MarkupVerbose)) {
    FatalMade("cant modify Published doc - FATAL", kCaptionDone);
    return false;
  }
  if (!OpenNewDocRecord(publishedFolder, newPublished, record, table)) {
    FatalMade(kFatalRecord, "CORVANE");
    return false;
  }
  FreeLinkDataDescs();
  // The published side is told apart by its nature, as the rest of the system reads it.
  if (const std::string failure = WriteNewDocAtts(table, record, name, false, 0, "Published", kPublishedAttFailures);
      !failure.empty()) {
    FatalMade(failure);
    return false;
  }
  file = PutNewDocFile(record_, true, publishedFolder, newPublished, publishedFile, "No_published.pdf", nullptr,
                       MarkupVerbose, fatal);
  if (!fatal.empty()) {
    FatalMade(fatal, "Corvane");
    return false;
  }
  if (file.uploadFailed) {
    // Both markup documents go: the native one alone would hold the line on a rerun.
    TakeBack(file);
    FreeOwnCheckOut(nativeFolder, nativeDoc);
    FreeOwnCheckOut(publishedFolder, publishedDoc);
    return true;
  }
  if (!Release(publishedFolder, newPublished, publishedEntry, UploadPresets.PublishedState)) {
    ++skips_;
    TakeBackMarkup();
    FreeOwnCheckOut(nativeFolder, nativeDoc);
    FreeOwnCheckOut(publishedFolder, publishedDoc);
    return true;
  }
  ++created_;
  MarkupDone();
  nativeUploaded_ = false;
  FreeOwnCheckOut(nativeFolder, nativeDoc);
  FreeOwnCheckOut(publishedFolder, publishedDoc);
  return true;
}

void MarkupRun::Finish() {
  // The count is of the markups whose published document this run made.
  std::string summary = skips_ ? win::FormatText("WARNING: Some Redlines Skipped\n%d Redlines Created\n", created_)
                               : win::FormatText("%d Redlines Created\n", created_);
  for (const std::string& warning : record_.warnings) summary += warning;
  summary += record_.FormatLines();
  WriteLog("\n\t***Finished Uploading Redlines***\n");
  aaApi_UpdateDocumentWindows();
  Close();
  MessageBox(nullptr, summary.c_str(), kCaptionDone, MB_OK);
}

}  // namespace

int LoadMarkup(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds, int /*count*/) {
  // The work folder is held for the whole run: a second run would delete this one's lists.
  WorkFolder work;
  if (!work.Enter("loadMarkup", HomeDir + "temp\\", false))
    return RefuseSecondRun("LOAD_MARKUP", "Upload AsBuilt Redlines", kCaptionDone);
  MarkupRun run;
  run.Run(static_cast<int32_t>(projectIds[0]), static_cast<int32_t>(documentIds[0]),
          static_cast<int32_t>(attRecordIds[0]));
  return 0;
}

int LoadMarkupForFolder(uint32_t projectId) {
  const int32_t project = static_cast<int32_t>(projectId);
  if (aaApi_SelectDocumentsByProjectId(project) <= 0) {
    MessageBox(nullptr, "No documents in this folder: a markup upload needs one as its template", kCaption,
               MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  const uint32_t documentId = static_cast<uint32_t>(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0));
  const uint32_t attRecordId = static_cast<uint32_t>(GetAttRecordId(project, static_cast<int32_t>(documentId)));
  const uint32_t projects[1] = {projectId}, documents[1] = {documentId}, records[1] = {attRecordId};
  return LoadMarkup(projects, documents, records, 1);
}
