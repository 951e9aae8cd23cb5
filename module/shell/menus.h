// The menu control file "Commands.txt" and the builders of the two "Corvane" popups (folder and
// document context menus); the application object that calls them lives in app/.
#pragma once

#include <cstdint>

#include "pwclient/aaapi_host.h"

constexpr int FolderMenuItemCount = 19;     // F1..F19
constexpr int DocumentMenuItemCount = 26;   // D1..D26

// One enable flag per keyword of "Commands.txt" (0 at load), plus the folder flag of the
// second "Upload Submittal" item that no keyword sets.
struct MenuEnableFlagSet {
  int projKRLFieldFill = 0;
  int projKRLPopulateFromEDF = 0;
  int projKRLListDGNinfo = 0;          // also set by projKRLSelectFromFile
  int projKRLUploadMarkup = 0;
  int projKRLProcessTransmittal = 0;
  int projQRTRulemeld = 0;
  int projQRTwatermark = 0;
  int projZpUploadFile = 0;
  int projZpUploadSub = 0;             // also set by projVmUploadSub
  int projZpListDGNcompliance = 0;
  int projVmHelp = 0;
  int projVmCheckAtts = 0;
  int projVmCheckCAD = 0;
  int projVmEmail = 0;
  int projVmUploadFile = 0;
  int projVmVerify = 0;
  int projVmUploadSub2 = 0;            // the second "Upload Submittal" (never set)
  int docKRLFieldFill = 0;
  int docKRLPopulateFromEDF = 0;
  int docKRLCreateVols = 0;
  int docKRLListDGNinfo = 0;           // also set by docKRLSelectFromFile
  int docKRLUploadMarkup = 0;
  int docKRLCheckAtts = 0;
  int docKRLLegacy = 0;
  int docKRLFree = 0;
  int docKRLBulkModify = 0;
  int docQRTRulemeld = 0;
  int docQRTwatermark = 0;
  int docZpUploadFile = 0;
  int docZpUploadSub = 0;
  int docZpEditFile = 0;
  int docZpDownloadFile = 0;
  int docZpListDGNcompliance = 0;
  int docVmHelp = 0;
  int docVmUploadFile = 0;
  int docVmUploadSub = 0;
  int docVmEditFile = 0;
  int docVmEmail = 0;
  int docVmDownloadFile = 0;
  int docVmVerifyFile = 0;
  int docVmListDGNcompliance = 0;
  int docVmCheckAtts = 0;
  int docVmCheckCAD = 0;
};
extern MenuEnableFlagSet MenuEnableFlags;

// The command id reserved for each popup item while the popups were built; 0 until then.
// folder[0] is F1, document[0] is D1.
struct MenuCommandIdSet {
  uint32_t folder[FolderMenuItemCount] = {};
  uint32_t document[DocumentMenuItemCount] = {};
};
extern MenuCommandIdSet MenuCommandIds;

// The fixed texts of one popup item.
struct MenuItemText {
  const wchar_t* label;
  const wchar_t* germanLabel;   // null: the same in every language
  const wchar_t* secondText;
  uint32_t itemFlags;           // document items only
};
extern const MenuItemText FolderMenuItems[FolderMenuItemCount];
extern const MenuItemText DocumentMenuItems[DocumentMenuItemCount];

// Called once by CustomInitialize before the popups are built; reads "Commands.txt".
void InitMenuControl();
// 1 when SysDir + "Commands.txt" was read, 0 when it is missing.
int ReadMenuControlFile();

int AddFolderMenuItem(uint32_t commandId, const wchar_t* label, const wchar_t* secondText,
                      HAAMENU popup, MenuCommandCallbackFn callback);
int AddDocumentMenuItem(uint32_t commandId, const wchar_t* label, const wchar_t* secondText,
                        uint32_t itemFlags, HAAMENU popup, MenuCommandCallbackFn callback);

// The two popups, each item carrying `callback`: BuildMenuPopups builds the document popup, then
// the folder popup (results ignored); each builder returns 1, or 0 when its popup was not added.
void BuildMenuPopups(MenuCommandCallbackFn callback);
int BuildFolderMenu(MenuCommandCallbackFn callback);
int BuildDocumentMenu(MenuCommandCallbackFn callback);
