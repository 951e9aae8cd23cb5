// Internal: the host's in-process state (menus, ids, parameter records, executed commands,
// counters, edit fields). Saved searches and flat sets live in the datasource instead.
#pragma once

#ifndef PWCLIENT_INTERNAL
#error "a private header of the pwclient library; include pwclient/aaapi.h or pwclient/datasource.h"
#endif

#include <map>
#include <memory>
#include <vector>

#include "aaapi_host.h"

namespace pwhost {

struct HostMenuEntry {
  MenuEntry entry;
};

struct DocCmdParams {
  std::vector<uint32_t> projectIds, documentIds, attRecordIds;
  uint32_t* arrays[3] = {};
};

struct HostState {
  std::vector<std::unique_ptr<HostMenuEntry>> entries;   // handle = index + 1
  std::vector<std::pair<uint32_t, uint32_t>> reserved;   // (id, type)
  uint32_t nextCommandId = 40001;
  std::map<uint32_t, std::unique_ptr<DocCmdParams>> params;
  uint32_t nextParamHandle = 0x5000;
  std::map<uint32_t, DocumentCommandHandler> foreignHandlers;
  std::vector<ExecutedCommand> executed;
  int documentRefreshes = 0;
  int projectRefreshes = 0;
};

HostState& State();
void ResetFields();

}  // namespace pwhost
