// The application object: builds the popups at start-up and dispatches their commands.
#pragma once

#include <cstdint>

#include "pwclient/aaapi_host.h"

class rModuleApp {
 public:
  // BuildDocumentMenu, then BuildFolderMenu; results ignored.
  void BuildMenus(MenuCommandCallbackFn callback);
  int BuildFolderMenu(MenuCommandCallbackFn callback);
  int BuildDocumentMenu(MenuCommandCallbackFn callback);
  // 0 after a command ran, -1 for an unknown id or a wrong selection, 50002 for no record
  // (app/dispatch.cpp).
  int32_t DispatchCommand(MenuCommandParam* param);
};
// The one application object of the module.
extern rModuleApp theApp;

// The callback every popup item carries: dispatches through theApp.
extern "C" int32_t MenuCommandCallback(MenuCommandParam* param);

// Exported start-up entry (app/startup.cpp): runs the start-up once; every call returns 1.
extern "C" uint32_t CustomInitialize();
