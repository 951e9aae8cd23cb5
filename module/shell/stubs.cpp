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

}  // namespace

#define FOLDER_STUB(name) \
  int name(uint32_t projectId) { return FolderStub(#name, projectId); }

FOLDER_STUB(ProcessTransmittal)


