// The steps Create Volumes, the as-built markup upload and Create Legacy Version take on a
// revision's native/published pair: the twin finder, the upload presets of a new revision's
// attributes, the workflow-state setter by state name, the document copier under a new name,
// the flat sets that group a revision's volumes, putting a volume's file into its document,
// and the steps on a new pair's documents (record, attributes, published mark, file, state,
// a document whose file did not upload taken back). What each command says about a failure
// stays with it.
// Ids are signed 32-bit; texts 8-bit. Results are 1 / 0 unless said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- the upload presets ----------------------------------------------------------------------
// The values of a new-revision upload, prepared by the command and edited in the Create &
// Upload Volumes dialog (volumesdialog.h). Texts are cut at 511 characters.
struct UploadPresetsRecord {
  std::string DocName;
  std::string NewRevision;   // 12 characters used
  int VolumeCount = 0;
  std::string NativeState, PublishedState;
  std::string TITLE1, TITLE2, TITLE3, TITLE4, LOCATION, SUBLOCATION, DOCUMENT_TYPE,
      APPROVAL_STATUS, REVISION_STATUS, REVISION_COMMENT, REVISION_DATE, ENTERPRISE_STATUS,
      DRAWN_BY, COMPANY_NAME, OWNER_NAME, AUTHORISING_PERSON, VENDOR_NAME, VENDOR_DOCUMENT_NO,
      CONTRACT_NUMBER, SUPPLIER, PURCHASE_ORDER_NO, ASSET_GROUP, TRANSMITTAL_NO;
  std::string RedlinePrefix;
  int MarkupMode = 0;   // 0 volume layout, 1 markup layout
  std::string NativeFilesList, PublishedFilesList;
  std::string NativeExt, PublishedExt;
};
extern UploadPresetsRecord UploadPresets;

// The preset text that keeps (and may extend) the value copied from the previous revision.
constexpr const char* kCopyFromPrevious = "[copy from previous revision]";

// Trace switches of Create Volumes (and of the steps here) and of the markup upload: 1 from
// load; their detail lines are always written.
extern int VolumesVerbose;
extern int MarkupVerbose;

// Reads TITLE1 and TITLE2 of the record open for reading and sets the other presets to their
// defaults (REVISION_DATE, COMPANY_NAME and OWNER_NAME keep what they hold).
int SetUploadPresetDefaults();
// Writes one preset into the record open for writing (see kCopyFromPrevious); "%VOL%" becomes
// the volume number when it is not 0. An empty preset leaves the column alone.
int ApplyUploadPreset(int32_t tableId, int32_t columnIndex, std::string_view value, int volumeNo);
// Every attribute preset, pair by pair; the first failure stops.
int ApplyUploadPresets(int32_t tableId, int volumeNo);
// The names of the preset attributes whose value in the document is not what this run's presets
// give on the values of `base`, the previous revision's document it was copied from (volumeNo
// for "%VOL%"); empty when the document carries this run's values. A document or base without
// its record gives "the attribute record".
std::vector<std::string> PresetsNotCarried(int32_t projectId, int32_t documentId, int32_t baseProjectId,
                                           int32_t baseDocumentId, int volumeNo);
// The template's side of a run: the presets from its record (defaults, DocName from DRAWING_NO)
// and the old native document's application name; false (its log line written) on a failure.
bool ReadUploadTemplate(int32_t projectId, int32_t documentId, int32_t attRecordId, int32_t nativeProjectId,
                        int32_t oldNativeId, std::string& appName);

// ---- the pair and its documents --------------------------------------------------------------
// The native and published documents of the pair the document belongs to: a native folder's
// path holds "Native"; its published twin has "Published" inserted in front of that level.
int FindVolumeTwins(int32_t projectId, int32_t documentId, int32_t& nativeProjectId,
                    int32_t& publishedProjectId, int32_t& nativeDocumentId,
                    int32_t& publishedDocumentId);

// The name of the user who holds the document checked out when that is not the current user;
// "" when it is checked in, held by the current user, or not found.
std::string OtherHolder(int32_t projectId, int32_t documentId);

// Moves the document to the state of its own workflow named stateText: the state of exactly
// that name, else the first whose name contains it. A check-out of the current user is freed
// first; a document held by another user is left alone and the state is not set.
int SetWorkflowState(int32_t projectId, int32_t documentId, std::string_view stateText);

// A diagnostic routine of the workflow scan (not called by any command).
int TestDistributeState(int32_t projectId, int32_t documentId);

// Copies the document into the target folder under a new name and file name (one retry after
// a failed copy), through the new-document operation: noted in the run journal from before the copy
// until it carries its name and file name. Nonzero on success; newDocumentId gets the copy's id, also when a step after
// the copy failed (then the copy is there; 0 when none was made).
int CopyDocAs(int32_t sourceProjectId, int32_t sourceDocumentId, int32_t targetProjectId,
              int32_t& newDocumentId, std::string_view name, std::string_view fileName,
              int unused = 0);

// ---- the volume sets -------------------------------------------------------------------------
// The set's name for a drawing number and the new revision.
std::string VolumeSetName(std::string_view drawingNo, std::string_view newRevision);
// A flat set "<drawing number>/<new revision>_DOCSET" in the folder with the document as its
// first member, moved to stateText. The set id, 0 when it was not created.
int32_t CreateVolumeSet(int32_t projectId, int32_t documentId, std::string_view drawingNo,
                        std::string_view stateText);
// 1 when the document went into the set (or was in it), else 0 (logged).
int AddToVolumeSet(int32_t projectId, int32_t documentId, int32_t setId);

// ---- a volume's file and the run's record ----------------------------------------------------
// How putting a volume's file into its new document went.
struct VolumeFileResult {
  bool seedUsed = false;       // the picked file was missing: the seed went in its place
  bool copyFailed = false;     // the picked file could not be copied (the caller ends)
  bool uploadFailed = false;   // the document kept the file that came with the copy
  std::string source, local;
};
// What one run has made, for the boxes of an early end and the summary.
struct VolumeRunRecord {
  std::vector<std::string> made;       // "Native document NAME", "Published set NAME"...
  std::vector<std::string> warnings;   // summary lines: failed uploads, states not set
  std::vector<std::string> finished;   // documents an earlier run left unfinished, finished by this one
  bool nativeSeed = false, publishedSeed = false;   // a side's seed went in for a missing file
  int nativeUploaded = 0, publishedUploaded = 0;    // picked files that went in
  // The text an early end's box gets after its own: the revision (or upload) is incomplete
  // and what this run created.
  std::string IncompleteNote(const char* what) const;
  // Notes how putting a side's file went; the text of the run's fatal box when the copy
  // failed, else "".
  std::string Took(const VolumeFileResult& file, bool published);
  // A new document whose file did not upload: removed (true) or left as it is, unreleased;
  // `made` and the summary's warnings say which. entry is its line in `made`.
  void UploadFailed(const VolumeFileResult& file, const std::string& entry, bool removed);
  // A new document that could not be moved to its state.
  void StateNotSet(const std::string& entry, const std::string& state);
  // The summary's lines of the formats, each only for what went in.
  std::string FormatLines() const;
};

// Copies UploadDir + fileName (or, when missing, the seed HomeDir + "sys\" + seedName) to
// TempDir and makes it the document's file. side is "Native" or "Published" for the log
// lines; uploadLine is the log line of a failed upload (null: none).
VolumeFileResult PutVolumeFile(int32_t projectId, int32_t documentId, const std::string& fileName,
                               const std::string& seedName, const char* side, const char* uploadLine,
                               int verbose);

// ---- the steps on a new pair's documents -----------------------------------------------------
// The box of a new document without an attribute record.
inline constexpr const char kFatalRecord[] = "FATAL ERROR - ATTRIBUTE COLUMN CHANGED OR CORRUPTED IN DATABASE";

// The new document's attribute record, opened for writing; false when it has none.
bool OpenNewDocRecord(int32_t projectId, int32_t documentId, int32_t& record, int32_t& table);

// What a command's box says when a step of WriteNewDocAtts fails, step by step.
struct AttFailureTexts {
  std::string code, presets, nature, write;
};

// Writes a new document's attributes into its record open for writing: the code attributes
// from its name, the upload presets (when `presets`; "%VOL%" becomes volumeNo when not 0), its
// DOCUMENT_NATURE, then the record itself. The first step that fails stops: its text from
// `texts` is returned; "" when all went.
std::string WriteNewDocAtts(int32_t table, int32_t record, const std::string& name, bool presets, int volumeNo,
                            const char* nature, const AttFailureTexts& texts);

// A new native's attributes (WriteNewDocAtts with every preset, nature "Native"), then the
// document selected for its state update; "" when all went, else the box text of the failure.
std::string PrepareNewNative(int32_t projectId, int32_t documentId, int32_t table, int32_t record,
                             const std::string& name, int volumeNo, const AttFailureTexts& texts);

// Marks a copy just made in the published folder as the published document; the call's result,
// logged when verbose.
bool ModifyPublishedCopy(int32_t projectId, int32_t documentId, int verbose);

// PutVolumeFile for a new document of the run, noted in its record; fatal gets the text of the
// run's fatal box when the picked file could not be copied, else "".
VolumeFileResult PutNewDocFile(VolumeRunRecord& run, bool published, int32_t projectId, int32_t documentId,
                               const std::string& fileName, const std::string& seedName, const char* uploadLine,
                               int verbose, std::string& fatal);


// Moves a new document to its state; false (the run's record warned) when it could not be set.
bool ReleaseNewDoc(VolumeRunRecord& run, int32_t projectId, int32_t documentId, const std::string& entry,
                   const std::string& state);
