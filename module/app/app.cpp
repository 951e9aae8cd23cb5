// The application object and its popup builders (the builders themselves are shell/menus').
#include "app/app.h"

#include "shell/menus.h"

rModuleApp theApp;

void rModuleApp::BuildMenus(MenuCommandCallbackFn callback) { BuildMenuPopups(callback); }

int rModuleApp::BuildFolderMenu(MenuCommandCallbackFn callback) { return ::BuildFolderMenu(callback); }

int rModuleApp::BuildDocumentMenu(MenuCommandCallbackFn callback) { return ::BuildDocumentMenu(callback); }
