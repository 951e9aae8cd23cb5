// The steps Create Volumes and the as-built markup upload take alike on a new native/published
// pair: the new document's record opened and its attributes written, the published copy
// marked, its file put in, its state set, and a document whose file did not upload taken back.
// What each command says about a failure stays with it.
#pragma once

#include <cstdint>
#include <string>

#include "production/volumes.h"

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

// A new document whose file did not upload: deleted with its record; the run's record says
// whether it went. True when it was deleted.
bool TakeBackNewDoc(VolumeRunRecord& run, const VolumeFileResult& file, const std::string& entry, int32_t projectId,
                    int32_t documentId, int32_t attRecordId);

// Moves a new document to its state; false (the run's record warned) when it could not be set.
bool ReleaseNewDoc(VolumeRunRecord& run, int32_t projectId, int32_t documentId, const std::string& entry,
                   const std::string& state);
