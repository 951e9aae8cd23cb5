// The exported start-up entry: runs once per load of the module.
#include <cstdio>

#include "app/app.h"
#include "data/takeback.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/menus.h"
#include "winapi/winapi.h"

// The version block read back by start-up from the module file itself.
CORVANE_VERSION_BLOCK(3, 7, 5, 8);

extern "C" __attribute__((visibility("default"))) uint32_t CustomInitialize() {
  if (ModuleInitialised) return 1;
  // Before start-up empties the home temp folder: no folder is emptied of a working file the
  // journal of a run that ended names.
  GuardFolderEmptying();
  // The host's framework state switch has no counterpart here: the module has one state.
  SetupEnvironment();

  CreateLogFile("Corvane");
  WriteLog("\tHomeDir= %s\n\tTempDir= %s\n", HomeDir.c_str(), TempDir.c_str());
  if (TempDirHeldAtStartUp) WriteLog("\tTempDir held by a live run: not emptied\n");

  uint16_t parts[4];
  if (win::GetFileVersion(HomeDir + "corvane.dll", parts)) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    ModuleVersion = text;
  } else {
    ModuleVersion = "0.0.0.0";
  }
  WriteLog("\tVersoin= %s\n", ModuleVersion.c_str());

  InitMenuControl();
  WriteLog("\tMenu laoding\n");
  theApp.BuildMenus(MenuCommandCallback);

  ModuleInitialised = 1;

  if (LoadStringList(HomeDir + "sys\\no_touch_atts.txt", NoTouchAtts))
    WriteLog("\tLoaded no touch atts list %d items\n", (int)NoTouchAtts.size());
  else
    WriteLog("\tERROR Failed to load no touch atts (%s)\n", FileErrorText().c_str());
  return 1;
}

