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
  // The line's drawing revision: the markup's name, its two file names, the native and published
  // documents it marks up and the seed extension of the native side.
  struct MarkupPair {
    std::string name, nativeFile, publishedFile, seedExt;
    int32_t nativeFolder = 0, nativeDoc = 0, publishedFolder = 0, publishedDoc = 0;
  };
  // The native markup made, with the attribute record its published copy writes too.
  struct NewNative {
    int32_t doc = 0, record = 0, table = 0;
  };
  // What the line does after a step: go on, skip the markup (taken back already) or end the run.
  enum class Step { Next, Skip, Stop };
  Step MakeNative(const MarkupPair& pair, NewNative& native);
  Step MakePublished(const MarkupPair& pair, NewNative& native);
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
    const bool removed = DropNewDoc(last.folder, last.doc, GetAttRecordId(last.folder, last.doc)) != 0;
    record_.UploadFailed(file, last.entry, removed);
    markup_.pop_back();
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
  // The markup in hand: the documents this run made of it (by the one new-document operation, noted
  // in the run journal until the markup is whole, so that a run that dies leaves them to the next
  // run's take-back).
  struct Made {
    int32_t folder = 0, doc = 0;
    std::string entry;
  };
  // Copies `source` into `folder` as the markup document `name` (a failed copy is tried once more);
  // the copy is entered in the markup in hand. True when made.
  bool CopyMarkupDoc(int32_t sourceFolder, int32_t source, int32_t folder, const std::string& name,
                     const std::string& file, int32_t& doc, const std::string& entry);
  // Takes back every document made of the markup in hand (a half-made markup would make a rerun
  // pass the line over), each only when the proof holds.
  void TakeBackMarkup();
  void MarkupDone() {
    for (const Made& m : markup_) KeepNewDoc(m.folder, m.doc);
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
};

bool MarkupRun::CopyMarkupDoc(int32_t sourceFolder, int32_t source, int32_t folder, const std::string& name,
                              const std::string& file, int32_t& doc, const std::string& entry) {
  int32_t record = 0;
  if (!CopyNewDoc(sourceFolder, source, folder, file, name, "Vol", doc, record)) {
    AfxMessageBox(("Copy document failed - Retrying\n" + PwText(aaApi_GetLastErrorDetail(), 511)).c_str(), MB_OK);
    WriteLog("\t failed first copy doc\n");
    win::Sleep(3000);
    if (!CopyNewDoc(sourceFolder, source, folder, file, name, "Vol", doc, record)) return false;
  }
  markup_.push_back({folder, doc, entry});
  record_.made.push_back(entry);
  // The copy carries its own name and file name, and no description.
  SetDocNameFileDesc(folder, doc, name, file, "");
  return true;
}

void MarkupRun::TakeBackMarkup() {
  for (auto m = markup_.rbegin(); m != markup_.rend(); ++m) {
    if (!DropNewDoc(m->folder, m->doc, GetAttRecordId(m->folder, m->doc))) continue;   // left, and said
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
  MarkupPair pair;
  std::string cut, extension;
  FileNameToDocName(path, pair.name, cut, UploadPresets.RedlinePrefix);
  const std::string prefix = PrefixAsSpelledIn(pair.name, UploadPresets.RedlinePrefix);
  GetFileExtension(path, extension);
  WriteLog("\n\n*****NEW LOOP ****\n\t%d name %s\n", i, pair.name.c_str());
  if (!DocNameToFileName(pair.name, extension, pair.nativeFile) ||
      !DocNameToFileName(pair.name, "PDF", pair.publishedFile)) {
    WriteLog("\tcant make file names from %s - FATAL\n", path.c_str());
    Fatal("cant make a markup name from " + path + " - FATAL");
    return false;
  }
  ProgressText = win::FormatText("Uploading\n%s\nFile %d of %d", pair.publishedFile.c_str(), i, count_);
  // The count falls for each markup whose drawing is missing; it never divides by zero.
  const int divisor = std::max(count_ + 1, 1);
  UpdateProgressBar(window_, std::clamp((i + 1) * 80 / divisor + 5, 0, 100), ProgressText.c_str());

  if (!SeekDoc(pair.name, prefix, 1, pair.publishedFolder, pair.publishedDoc)) {
    if (MarkupVerbose) WriteLog("\n\tNOT FOUND PREV pub\n");
    MessageBox(nullptr,
               win::FormatText("%s previous rev not found in published- skipped", pair.publishedFile.c_str()).c_str(),
               kCaptionSkip, MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\n\t %s previous pub rev notfound; continue\n", pair.publishedFile.c_str());
    --count_;
    return true;
  }
  // An uploaded markup carries the markup name in both folders.
  if (FindDocsByName(pair.publishedFolder, pair.name) != 0) {
    WriteLog("\n\tfile %s SKIPPED - already exists in Published\n", pair.publishedFile.c_str());
    return true;
  }
  if (!SeekDoc(pair.name, prefix, 0, pair.nativeFolder, pair.nativeDoc)) {
    MessageBox(nullptr, win::FormatText("%s previous rev not found - skipped", pair.name.c_str()).c_str(),
               kCaptionSkipNative, MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\n\t notfound; continue\n");
    --count_;
    return true;
  }
  if (FindDocsByName(pair.nativeFolder, pair.name) != 0) {
    WriteLog("\n\tfile %s SKIPPED - already exists in Native\n", pair.publishedFile.c_str());
    return true;
  }
  std::string appName;
  GetDocAppName(pair.nativeFolder, pair.nativeDoc, appName);
  pair.seedExt = appName == "Microsoft Excel" ? "XLS" : appName.rfind("Microsoft", 0) == 0 ? "DOC" : "DGN";
  if (MarkupVerbose)
    WriteLog("\n\tolddoc %d %d \t doctype '%s' ext '%s'\n", pair.nativeFolder, pair.nativeDoc, appName.c_str(),
             pair.seedExt.c_str());

  // Neither markup document is there: each is noted from before its creation until the markup
  // is whole (both documents, their files, attributes and states).
  NewNative native;
  Step step = MakeNative(pair, native);
  if (step == Step::Next) step = MakePublished(pair, native);
  if (step == Step::Stop) return false;
  if (step == Step::Next) {
    ++created_;
    MarkupDone();
    nativeUploaded_ = false;
  }
  FreeOwnCheckOut(pair.nativeFolder, pair.nativeDoc);
  FreeOwnCheckOut(pair.publishedFolder, pair.publishedDoc);
  return true;
}

MarkupRun::Step MarkupRun::MakeNative(const MarkupPair& pair, NewNative& native) {
  WriteLog("\n\t***Create Native Document***\n");
  const std::string nativeEntry = "Native markup " + pair.name;
  if (!CopyMarkupDoc(pair.nativeFolder, pair.nativeDoc, pair.nativeFolder, pair.name, pair.nativeFile, native.doc,
                     nativeEntry)) {
    WriteLog("\tFailed to copy Nativedoc - SKIP\n");
    ++skips_;
    TakeBackMarkup();
    return Step::Skip;
  }
  const int32_t nativeFolder = pair.nativeFolder, newNative = native.doc;
  native.record = GetAttRecordId(nativeFolder, newNative);
  if (native.record == 0) {
    FatalMade(kFatalRecord, "CORVANE");
    return Step::Stop;
  }
  if (!aaApi_IsDocumentCheckedIn(nativeFolder, newNative)) {
    WriteLog("\tNew native not chkedin1\n");
    FreeDoc(nativeFolder, newNative);
    win::Sleep(5000);
  }
  native.table = OpenAttRecordForWrite(nativeFolder, newNative, native.record);
  if (const std::string failure =
          PrepareNewNative(nativeFolder, newNative, native.table, native.record, pair.name, 0, kNativeAttFailures);
      !failure.empty()) {
    FatalMade(failure);
    return Step::Stop;
  }
  // The file goes in before the state: a markup is released only with its own file.
  std::string fatal;
  const VolumeFileResult file = PutNewDocFile(record_, false, nativeFolder, newNative, pair.nativeFile,
                                              "No_native." + pair.seedExt, nullptr, MarkupVerbose, fatal);
  if (!fatal.empty()) {
    FatalMade(fatal, "Corvane");
    return Step::Stop;
  }
  nativeUploaded_ = !file.seedUsed && !file.uploadFailed;
  if (file.uploadFailed) {
    TakeBack(file);
    return Step::Skip;
  }
  if (!Release(nativeFolder, newNative, nativeEntry, UploadPresets.NativeState)) {
    ++skips_;
    TakeBackMarkup();
    return Step::Skip;
  }
  return Step::Next;
}

MarkupRun::Step MarkupRun::MakePublished(const MarkupPair& pair, NewNative& native) {
  aaApi_SelectDocument(pair.nativeFolder, native.doc);
  WriteLog("\n\t***Create Published Document***\n");
  const int32_t publishedFolder = pair.publishedFolder;
  const std::string publishedEntry = "Published markup " + pair.name;
  int32_t newPublished = 0;
  if (!CopyMarkupDoc(pair.nativeFolder, native.doc, publishedFolder, pair.name, pair.publishedFile, newPublished,
                     publishedEntry)) {
    ++skips_;
    WriteLog("\tFailed to copy Pubdoc - FIRST TIME\n");
    FatalMade("cant copy to Published doc - FATAL", kCaptionDone);
    return Step::Stop;
  }
  if (!ModifyPublishedCopy(publishedFolder, newPublished, MarkupVerbose)) {
    FatalMade("cant modify Published doc - FATAL", kCaptionDone);
    return Step::Stop;
  }
  if (!OpenNewDocRecord(publishedFolder, newPublished, native.record, native.table)) {
    FatalMade(kFatalRecord, "CORVANE");
    return Step::Stop;
  }
  FreeLinkDataDescs();
  // The published side is told apart by its nature, as the rest of the system reads it.
  if (const std::string failure =
          WriteNewDocAtts(native.table, native.record, pair.name, false, 0, "Published", kPublishedAttFailures);
      !failure.empty()) {
    FatalMade(failure);
    return Step::Stop;
  }
  std::string fatal;
  const VolumeFileResult file = PutNewDocFile(record_, true, publishedFolder, newPublished, pair.publishedFile,
                                              "No_published.pdf", nullptr, MarkupVerbose, fatal);
  if (!fatal.empty()) {
    FatalMade(fatal, "Corvane");
    return Step::Stop;
  }
  if (file.uploadFailed) {
    // Both markup documents go: the native one alone would hold the line on a rerun.
    TakeBack(file);
    return Step::Skip;
  }
  if (!Release(publishedFolder, newPublished, publishedEntry, UploadPresets.PublishedState)) {
    ++skips_;
    TakeBackMarkup();
    return Step::Skip;
  }
  return Step::Next;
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
  if (!EnterRunFolder(work, RunFolder::LoadMarkup)) return 0;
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
