// "Commands.txt" and the two "Corvane" popups.
#include "shell/menus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/environment.h"
#include "shell/log.h"
#include "shell/names.h"
#include "winapi/winapi.h"

// Turns the words of a text file into enable flags and builds two context-menu popups from them.
// ReadMenuControlFile splits the file into tokens, and ApplyToken sets the flags in
// MenuEnableFlags whose keywords a token contains. The two builders then walk their item tables,
// reserve a command id per row into MenuCommandIds and add the rows whose flag is set, with the
// caller's callback. The file has to be read before the popups are built, because the builders
// look at the flags just once, while adding. Text tables, flag tables and id arrays are tied
// together by index alone.
MenuEnableFlagSet MenuEnableFlags;
MenuCommandIdSet MenuCommandIds;

// Row i belongs to FolderItemFlags[i] and MenuCommandIds.folder[i], so a row moved or inserted
// here has to move in the flag table too. Equal labels are told apart by their flags: rows 8 and
// 11 both read "Upload File(s)", but projZpUploadFile shows the first and projVmUploadFile the
// second.
const MenuItemText FolderMenuItems[FolderMenuItemCount] = {
    {L"Populate EDF", nullptr, L"Populate EDFields", 0},
    {L"Populate from EDF to PW", nullptr, L"Populate Attributes from EDFields", 0},
    {L"Process Transmittal", nullptr, L"Populate Attributes from Tramsmittal", 0},
    {L"Select from List", nullptr,
     L"Select from list of document names in XLS or text file to Saved Search", 0},
    {L"Check attributes", nullptr, L"Check attributes", 0},
    {L"Load redline markup", nullptr, L"Load redline markup", 0},
    {L"Rulemeld - alle DGN pr\u00fcfen", nullptr, L"Rulemeld Report erstellen", 0},
    {L"Rulmeld Wasserzeichen - alle DGN", nullptr, L"Watermark Report erstellen", 0},
    {L"Upload File(s)", nullptr, L"Upload File(s)", 0},
    {L"Upload Submittal", nullptr, L"Upload Submittal", 0},
    {L"List DGN compliance", nullptr, L"List DGN compliance", 0},
    {L"Upload File(s)", nullptr, L"Upload Files", 0},
    {L"Upload Submittal", nullptr, L"Upload Submittal", 0},
    {L"Verify Submittal", nullptr, L"Verify Submittal", 0},
    {L"Check Attributes", L"Attributepr\u00fcfungsreport XLS", L"Check Attributes", 0},
    {L"Check CAD Standards", L"CAD Standardsreport XLS", L"Check CAD Standards", 0},
    {L"Check and Email results", nullptr, L"Check and Email results", 0},
    {L"Check and start Email results", nullptr, L"Check and Email results", 0},
    {L"Help about Reports", nullptr, L"Help", 0},
};

// Row i pairs with DocumentItemFlags[i] and MenuCommandIds.document[i]. A new row also needs its
// index in the order list of BuildDocumentMenu; if just the count grows, the list is filled up
// with a 0, which adds row 0 twice and the new row not at all.
const MenuItemText DocumentMenuItems[DocumentMenuItemCount] = {
    {L"Populate EDF", nullptr, L"Populate EDFields", 0},
    {L"Populate from EDF to PW (new)", nullptr, L"Populate PW Attributes using EDFields", 0},
    {L"Populate from EDF to PW", nullptr, L"Populate PW Attributes using EDFields", 0},
    {L"Create Volumes", nullptr, L"Create Volumes", 0},
    {L"Select from List", nullptr,
     L"Select from list of document names in XLS or text file to Saved Search", 0},
    {L"Check attributes", nullptr, L"Check attributes", 0},
    {L"Create Legacy Version", nullptr, L"Create Legacy Version with 'Legacy Use only'", 0},
    {L"Upload AsBuilt Redlines", nullptr, L"Load AsBuilt MarkUps", 0},
    {L"Bulk Attribute Update", nullptr, L"Bulk Attribute Update", 0},
    {L"Rulemeld DGN pr\u00fcfen", nullptr, L"Rulemeld Report erstellen", 0},
    {L"Rulemeld DGN Wasserzeichen", nullptr, L"Watermark erstellen", 0},
    {L"Upload", nullptr, L"Upload", 0},
    {L"Upload Submittal", nullptr, L"Upload Submittal", 0},
    {L"Edit ", nullptr, L"Edit Attributes ", 0x100},
    {L"Download", nullptr, L"Download selected files", 0},
    {L"Update DGN compliance", nullptr, L"Check DGN compliance", 0},
    {L"Upload", nullptr, L"Upload", 0},
    {L"Upload Submittal", nullptr, L"Upload Submittal", 0},
    {L"Edit Index", nullptr, L"Edit Attributes ", 0x100},
    {L"Download", nullptr, L"Download selected files", 0},
    {L"Verify Submittals", nullptr, L"Verify Submittals", 0},
    {L"Check Attributes", L"Attributepr\u00fcfungsreport XLS", L"Check Attributes", 0},
    {L"Check CAD Standards", L"CAD Report XLS", L"Check CAD Standards", 0},
    {L"E Mail Selected Reports (auto)", nullptr, L"E Mail report to mail list", 0},
    {L"E Mail Selected (interactive)", nullptr, L"Open Outlook & start an EMail of this report", 0},
    {L"Help about Reports", nullptr, L"Help", 0},
};

namespace {

using Flag = int MenuEnableFlagSet::*;
using F = MenuEnableFlagSet;

// The flag that decides each item (null: never added).
const Flag FolderItemFlags[FolderMenuItemCount] = {
    &F::projKRLFieldFill,  &F::projKRLPopulateFromEDF, &F::projKRLProcessTransmittal,
    &F::projKRLListDGNinfo, &F::projKRLListDGNinfo,    &F::projKRLListDGNinfo,
    &F::projQRTRulemeld,   &F::projQRTwatermark,       &F::projZpUploadFile,
    &F::projZpUploadSub,   &F::projZpListDGNcompliance, &F::projVmUploadFile,
    &F::projVmUploadSub2,  &F::projVmVerify,           &F::projVmCheckAtts,
    &F::projVmCheckAtts,   &F::projVmEmail,            &F::projVmEmail,
    &F::projVmHelp,
};
// Pointers to members, not values, so the table stays constant while the flags change with each
// read of the file. One flag may show two rows: docVmEmail decides both 23 and 24.
const Flag DocumentItemFlags[DocumentMenuItemCount] = {
    &F::docKRLFieldFill,   nullptr,                    &F::docKRLPopulateFromEDF,
    &F::docKRLCreateVols,  &F::docKRLListDGNinfo,      &F::docKRLCheckAtts,
    &F::docKRLLegacy,      &F::docKRLUploadMarkup,     &F::docKRLBulkModify,
    &F::docQRTRulemeld,    &F::docQRTwatermark,        &F::docZpUploadFile,
    &F::docZpUploadSub,    &F::docZpEditFile,          &F::docZpDownloadFile,
    &F::docZpListDGNcompliance, &F::docVmUploadFile,   &F::docVmUploadSub,
    &F::docVmEditFile,     &F::docVmDownloadFile,      &F::docVmVerifyFile,
    &F::docVmCheckAtts,    &F::docVmCheckCAD,          &F::docVmEmail,
    &F::docVmEmail,        &F::docVmHelp,
};

// One test of a token, in the order the tests are made. flag null: only the log line.
// A log format with "%s" gets the token.
struct KeywordTest {
  // Looked for anywhere inside the token, with upper and lower case kept apart.
  const char* keyword;
  const char* alternative;   // a second keyword for the same flag, or null
  Flag flag;
  const char* log;
};
// A match does not end the search, so one token can hit several rows. The token
// docKRLSelectFromFile first matches the row without a flag, which logs it, and later the
// docKRLListDGNinfo row through its alternative, which sets the flag. Row order decides the order
// of the log lines but not the flags, since a test can set a flag and never clears one.
const KeywordTest KeywordTests[] = {
    {"projKRLFieldFill", nullptr, &F::projKRLFieldFill, "\t-------------->Loaded\n"},
    {"projKRLPopulateFromEDF", nullptr, &F::projKRLPopulateFromEDF, "\t-------------->Loaded\n"},
    {"projKRLListDGNinfo", "projKRLSelectFromFile", &F::projKRLListDGNinfo, "\t-------------->Loaded\n"},
    {"projKRLUploadMarkup", nullptr, &F::projKRLUploadMarkup, "\t-------------->Loaded\n"},
    {"projKRLProcessTransmittal", nullptr, &F::projKRLProcessTransmittal, "\t-------------->Loaded\n"},
    {"projQRTRulemeld", nullptr, &F::projQRTRulemeld, nullptr},
    {"projQRTwatermark", nullptr, &F::projQRTwatermark, nullptr},
    {"projZpUploadFile", nullptr, &F::projZpUploadFile, nullptr},
    {"docKRLSelectFromFile", nullptr, nullptr, "\tdocKRLSelectFromFile= %s\n"},
    {"projZpUploadSub", nullptr, &F::projZpUploadSub, nullptr},
    {"projZpListDGNcompliance", nullptr, &F::projZpListDGNcompliance, nullptr},
    {"projVmHelp", nullptr, &F::projVmHelp, nullptr},
    {"projVmCheckAtts", nullptr, &F::projVmCheckAtts, nullptr},
    {"projVmCheckCAD", nullptr, &F::projVmCheckCAD, nullptr},
    {"projVmEmail", nullptr, &F::projVmEmail, nullptr},
    {"projVmUploadFile", nullptr, &F::projVmUploadFile, nullptr},
    {"projVmUploadFile", nullptr, &F::projVmUploadFile, nullptr},
    {"projVmUploadSub", nullptr, &F::projZpUploadSub, nullptr},
    {"projVmVerify", nullptr, &F::projVmVerify, nullptr},
    {"docKRLFieldFill", nullptr, &F::docKRLFieldFill, nullptr},
    {"docKRLPopulateFromEDF", nullptr, &F::docKRLPopulateFromEDF, nullptr},
    {"docKRLCreateVols", nullptr, &F::docKRLCreateVols, nullptr},
    {"docKRLListDGNinfo", "docKRLSelectFromFile", &F::docKRLListDGNinfo, nullptr},
    {"docKRLUploadMarkup", nullptr, &F::docKRLUploadMarkup, nullptr},
    {"docKRLCheckAtts", nullptr, &F::docKRLCheckAtts, nullptr},
    {"docKRLLegacy", nullptr, &F::docKRLLegacy, "\tKRLleg= %s!!! "},
    {"docKRLFree", nullptr, &F::docKRLFree, "\tKRLfree ok= %s!!! "},
    {"docKRLBulkModify", nullptr, &F::docKRLBulkModify, nullptr},
    {"docQRTRulemeld", nullptr, &F::docQRTRulemeld, nullptr},
    {"docQRTwatermark", nullptr, &F::docQRTwatermark, nullptr},
    {"docZpUploadFile", nullptr, &F::docZpUploadFile, nullptr},
    {"docZpUploadFile", nullptr, &F::docZpUploadFile, "\tORVADOSSS= %s\n"},
    {"docZpUploadSub", nullptr, &F::docZpUploadSub, nullptr},
    {"docZpEditFile", nullptr, &F::docZpEditFile, nullptr},
    {"docZpDownloadFile", nullptr, &F::docZpDownloadFile, nullptr},
    {"docZpListDGNcompliance", nullptr, &F::docZpListDGNcompliance, "\tMenuread D Zpchk\n"},
    {"docVmHelp", nullptr, &F::docVmHelp, nullptr},
    {"docVmUploadFile", nullptr, &F::docVmUploadFile, nullptr},
    {"docVmUploadSub", nullptr, &F::docVmUploadSub, nullptr},
    {"docVmEditFile", nullptr, &F::docVmEditFile, nullptr},
    {"docVmEmail", nullptr, &F::docVmEmail, "\tMenuread EMAIL\n"},
    {"docVmDownloadFile", nullptr, &F::docVmDownloadFile, nullptr},
    {"docVmVerifyFile", nullptr, &F::docVmVerifyFile, nullptr},
    {"docVmListDGNcompliance", nullptr, &F::docVmListDGNcompliance, nullptr},
    {"docVmCheckAtts", nullptr, &F::docVmCheckAtts, nullptr},
    {"docVmCheckCAD", nullptr, &F::docVmCheckCAD, nullptr},
};

// A run of 600 bytes comes back as tokens of 511 and 89 bytes, so a keyword lying across that cut
// is not recognised.
constexpr size_t kMaxToken = 511;

// The next white-space separated token, at most kMaxToken bytes (a longer run goes on as the
// next token). False at the end of the file.
bool ReadToken(std::FILE* file, std::string& token) {
  token.clear();
  // An int, because EOF has to stay distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(file)) != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                           c == '\v' || c == '\f'))
    ;
  if (c == EOF) return false;
  // The first byte is already read and known not to be white space, hence the test at the bottom.
  // The white space that ends a token is consumed with it. A token ended by the end of the file
  // still returns true, and the next call reports the end.
  do {
    token.push_back(static_cast<char>(c));
    // Leaves before another byte is read, so the byte after the cut is still there for the next
    // token.
    if (token.size() == kMaxToken) break;
  } while ((c = std::fgetc(file)) != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                              c == '\v' || c == '\f'));
  return true;
}

// Keywords are searched inside the token, so "docVmHelp;docVmEmail" written without white space
// sets both flags, and "docVmHelp=0" sets docVmHelp to 1 as well.
void ApplyToken(const std::string& token) {
  for (const KeywordTest& test : KeywordTests) {
    bool found = token.find(test.keyword) != std::string::npos ||
                 (test.alternative && token.find(test.alternative) != std::string::npos);
    if (!found) continue;
    if (test.flag) MenuEnableFlags.*test.flag = 1;
    if (test.log) {
      // A text with "%s" serves as the format and gets the token; the others are passed as an
      // argument and written as they stand.
      if (std::strstr(test.log, "%s"))
        WriteLog(test.log, token.c_str());
      else
        WriteLog("%s", test.log);
    }
  }
}

// The result points into the constant item tables, so it outlives the call. The user's language is
// asked for just where a row has a German text.
const wchar_t* LabelOf(const MenuItemText& item) {
  // The German label is decided once per item, while it is added.
  if (item.germanLabel && win::UserLanguageIsGerman()) return item.germanLabel;
  return item.label;
}

// The record for a popup itself, the same for both builders. Fields not set here keep the values a
// new MenuItemDef has.
MenuItemDef PopupRecord() {
  MenuItemDef def;
  def.mask = 0x25;
  def.state = 0x10;
  def.menuType = 2;
  def.label = L"Corvane";
  return def;
}

}  // namespace

// The result is dropped: without the file the flags keep their starting 0, and the popups are then
// built with no items in them.
void InitMenuControl() { ReadMenuControlFile(); }

// Reads token by token, with no notion of lines. A call that cannot open the file leaves the flags
// as they were; a successful one starts from zero, so a keyword taken out of the file loses its
// flag. Popups already built are not touched.
int ReadMenuControlFile() {
  // Joined without a separator, so SysDir has to end in one.
  std::string path = SysDir + "Commands.txt";
  // Binary mode leaves carriage returns in the data; ReadToken counts them as white space.
  std::FILE* file = win::OpenFile(path, "rb");
  if (!file) {
    WriteLog("\tNo menu controlfile= %s\n", path.c_str());
    return 0;
  }
  // To LookupPlantArea a count of 0 means "not loaded", so its next call reads the plant-area file
  // again.
  PlantAreaCount = 0;
  MenuEnableFlags = MenuEnableFlagSet{};
  std::string token;
  for (;;) {
    WriteLog("\tMenu controlread\n");
    if (!ReadToken(file, token)) break;
    WriteLog("\tMenu control= %s\n", token.c_str());
    // A '#' drops the token that holds it, not the rest of the line: "#docVmHelp" is skipped, but
    // in "# docVmHelp" the '#' is a token of its own and docVmHelp still counts.
    if (token.find('#') != std::string::npos) continue;
    ApplyToken(token);
  }
  std::fclose(file);
  WriteLog("\tMenu controlcomplete\n");
  return 1;
}

// Items are appended, so the order of the calls is their order in the popup. This record sets
// folderStyle where the document one sets documentStyle and itemFlags. Returns 1 when the host
// added the item, otherwise 0.
int AddFolderMenuItem(uint32_t commandId, const wchar_t* label, const wchar_t* secondText,
                      HAAMENU popup, MenuCommandCallbackFn callback) {
  MenuItemDef def;
  def.mask = 0x4567;
  def.commandId = commandId;
  def.menuType = 1;
  def.itemStyle = 4;
  def.label = label;
  def.secondText = secondText;
  def.folderStyle = 0x1000;
  def.context = 2;
  def.callback = callback;
  return aaApi_AddCustomMenuItem(popup, AAMENU_APPEND, &def) != 0 ? 1 : 0;
}

// Differs from the folder version in mask, menuType, context and style field, so the two are not
// interchangeable. The mask 0x47EF holds the bits of the folder mask 0x4567 plus 0x288.
int AddDocumentMenuItem(uint32_t commandId, const wchar_t* label, const wchar_t* secondText,
                        uint32_t itemFlags, HAAMENU popup, MenuCommandCallbackFn callback) {
  MenuItemDef def;
  def.mask = 0x47EF;
  def.commandId = commandId;
  def.menuType = 2;
  def.itemStyle = 4;
  def.label = label;
  def.secondText = secondText;
  def.itemFlags = itemFlags;
  def.documentStyle = 0x2000000;
  def.context = 1;
  def.callback = callback;
  return aaApi_AddCustomMenuItem(popup, AAMENU_APPEND, &def) != 0 ? 1 : 0;
}

// A document popup that cannot be added does not keep the folder popup from being built.
void BuildMenuPopups(MenuCommandCallbackFn callback) {
  BuildDocumentMenu(callback);
  BuildFolderMenu(callback);
}

int BuildDocumentMenu(MenuCommandCallbackFn callback) {
  WriteLog("\tdocMenu laoding\n");
  MenuItemDef popupDef = PopupRecord();
  HAAMENU popup = aaApi_AddCustomMenuItem(
      0, aaApi_GetCommandHandle(AACMD_TYPE_DOCUMENT, AACMD_DOCUMENT_CONTEXT), &popupDef);
  if (popup == 0) return 0;
  // D3 reserves its id before D2; D2 is never added.
  static const int order[DocumentMenuItemCount] = {0,  2,  1,  3,  4,  5,  6,  7,  8,
                                                   9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                   18, 19, 20, 21, 22, 23, 24, 25};
  for (int i : order) {
    // Reserved before the flag is looked at, so a hidden row has an id too. The id is stored under
    // the row's index, not the loop position: the second id goes to document[2], the third to
    // document[1].
    MenuCommandIds.document[i] = aaApi_ReserveCommandIdByType(AACMD_TYPE_DOCUMENT);
    Flag flag = DocumentItemFlags[i];
    if (flag && MenuEnableFlags.*flag) {
      const MenuItemText& item = DocumentMenuItems[i];
      AddDocumentMenuItem(MenuCommandIds.document[i], LabelOf(item), item.secondText,
                          item.itemFlags, popup, callback);
    }
  }
  return 1;
}

// Works like BuildDocumentMenu, but takes the rows in plain table order.
int BuildFolderMenu(MenuCommandCallbackFn callback) {
  MenuItemDef popupDef = PopupRecord();
  HAAMENU popup = aaApi_AddCustomMenuItem(
      0, aaApi_GetCommandHandle(AACMD_TYPE_PROJECT, AACMD_PROJECT_CONTEXT), &popupDef);
  if (popup == 0) {
    WriteLog("\tMenu add Corvane failed\n");
    return 0;
  }
  for (int i = 0; i < FolderMenuItemCount; ++i) {
    MenuCommandIds.folder[i] = aaApi_ReserveCommandIdByType(AACMD_TYPE_PROJECT);
    // There is no null test here, unlike in the document builder, so each entry of FolderItemFlags
    // has to name a flag.
    if (MenuEnableFlags.*FolderItemFlags[i]) {
      const MenuItemText& item = FolderMenuItems[i];
      AddFolderMenuItem(MenuCommandIds.folder[i], LabelOf(item), item.secondText, popup,
                        callback);
    }
  }
  return 1;
}
