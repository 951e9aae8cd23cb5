// Entry functions whose commands are built in later work. Each logs its call and returns 0;
// the area that builds a command deletes its stub here.
#include <cinttypes>
#include <string>

#include "mfc/afxmsg.h"
#include "shell/dispatch.h"
#include "shell/log.h"

namespace {

int FolderStub(const char* name, uint32_t projectId) {
  WriteLog("\tstub %s(%" PRIu32 ")\n", name, projectId);
  return 0;
}

int DocumentStub(const char* name, DocIds projectIds, DocIds documentIds, int count) {
  std::string ids;
  for (int i = 0; projectIds && documentIds && i < count; ++i)
    ids += " " + std::to_string(projectIds[i]) + "/" + std::to_string(documentIds[i]);
  WriteLog("\tstub %s(%d:%s)\n", name, count, ids.c_str());
  return 0;
}

}  // namespace

#define FOLDER_STUB(name) \
  int name(uint32_t projectId) { return FolderStub(#name, projectId); }
#define DOCUMENT_STUB(name)                                                           \
  int name(DocIds projectIds, DocIds documentIds, DocIds /*attRecordIds*/, int count) { \
    return DocumentStub(#name, projectIds, documentIds, count);                        \
  }

FOLDER_STUB(ProcessTransmittal)

DOCUMENT_STUB(CreateLegacyVer)

