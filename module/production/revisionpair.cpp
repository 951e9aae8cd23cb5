#include "production/revisionpair.h"

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "pwclient/aaapi.h"
#include "shell/log.h"

bool OpenNewDocRecord(int32_t projectId, int32_t documentId, int32_t& record, int32_t& table) {
  record = GetAttRecordId(projectId, documentId);
  if (record == 0) return false;
  table = OpenAttRecordForWrite(projectId, documentId, record);
  return true;
}

std::string WriteNewDocAtts(int32_t table, int32_t record, const std::string& name, bool presets, int volumeNo,
                            const char* nature, const AttFailureTexts& texts) {
  if (!SetCodeAttsFromDocNo(table, name)) return texts.code;
  if (presets && !ApplyUploadPresets(table, volumeNo)) return texts.presets;
  if (!SetAttColValue(table, AttColumnIndex.DOCUMENT_NATURE, nature)) return texts.nature;
  if (!FlushAttRecord(table, record)) return texts.write;
  return {};
}

std::string PrepareNewNative(int32_t projectId, int32_t documentId, int32_t table, int32_t record,
                             const std::string& name, int volumeNo, const AttFailureTexts& texts) {
  if (std::string failure = WriteNewDocAtts(table, record, name, true, volumeNo, "Native", texts); !failure.empty())
    return failure;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return "cant selectdoc for state update - FATAL";
  return {};
}

bool ModifyPublishedCopy(int32_t projectId, int32_t documentId, int verbose) {
  const LONG modified = aaApi_ModifyDocument(projectId, documentId, 0, 0, 9, 0, 0, nullptr, nullptr, nullptr);
  if (verbose) WriteLog("\t2Modify returns %d \n", modified);
  return modified != 0;
}

VolumeFileResult PutNewDocFile(VolumeRunRecord& run, bool published, int32_t projectId, int32_t documentId,
                               const std::string& fileName, const std::string& seedName, const char* uploadLine,
                               int verbose, std::string& fatal) {
  VolumeFileResult file = PutVolumeFile(projectId, documentId, fileName, seedName,
                                        published ? "Published" : "Native", uploadLine, verbose);
  fatal = run.Took(file, published);
  return file;
}

bool TakeBackNewDoc(VolumeRunRecord& run, const VolumeFileResult& file, const std::string& entry, int32_t projectId,
                    int32_t documentId, int32_t attRecordId) {
  const bool removed = DeleteNewDoc(projectId, documentId, attRecordId) != 0;
  run.UploadFailed(file, entry, removed);
  return removed;
}

bool ReleaseNewDoc(VolumeRunRecord& run, int32_t projectId, int32_t documentId, const std::string& entry,
                   const std::string& state) {
  if (SetWorkflowState(projectId, documentId, state)) return true;
  run.StateNotSet(entry, state);
  return false;
}
