// A fresh module and host per test: temporary prefix, SysDir with a "Commands.txt", empty
// popups, flags and ids, and the log in a temporary file.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/menus.h"
#include "shell_fixture.h"

class MenusTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    pwhost::Reset();
    MenuEnableFlags = MenuEnableFlagSet{};
    MenuCommandIds = MenuCommandIdSet{};
    SysDir = root + "/sys/";
    std::filesystem::create_directories(root + "/sys");
    setenv("CORVANE_LANG", "en_GB.UTF-8", 1);
  }
  void TearDown() override {
    pwhost::Reset();
    unsetenv("CORVANE_LANG");
    ShellTest::TearDown();
  }
  void WriteCommands(const std::string& text) {
    std::ofstream(root + "/sys/Commands.txt", std::ios::binary) << text;
  }
  // Reads "Commands.txt" and builds the popups as start-up does.
  void Build() {
    InitMenuControl();
    theApp.BuildMenus(MenuCommandCallback);
  }
  static std::vector<pwhost::MenuEntry> PopupItems(uint32_t anchor) {
    auto popups = pwhost::Popups(anchor);
    return popups.size() == 1 ? pwhost::Items(popups[0].handle) : std::vector<pwhost::MenuEntry>{};
  }
  static std::vector<std::wstring> Labels(uint32_t anchor) {
    std::vector<std::wstring> labels;
    for (auto& item : PopupItems(anchor)) labels.push_back(item.label);
    return labels;
  }
  std::string Log() { return Slurp(LogFilePath); }
};

// Every keyword, so every item that any keyword enables is added.
inline const char* kAllKeywords =
    "projKRLFieldFill projKRLPopulateFromEDF projKRLSelectFromFile projKRLProcessTransmittal\n"
    "projQRTRulemeld projQRTwatermark projZpUploadFile projZpUploadSub projZpListDGNcompliance\n"
    "projVmHelp projVmCheckAtts projVmEmail projVmUploadFile projVmVerify\n"
    "docKRLFieldFill docKRLPopulateFromEDF docKRLCreateVols docKRLSelectFromFile\n"
    "docKRLUploadMarkup docKRLCheckAtts docKRLLegacy docKRLBulkModify docQRTRulemeld\n"
    "docQRTwatermark docZpUploadFile docZpUploadSub docZpEditFile docZpDownloadFile\n"
    "docZpListDGNcompliance docVmHelp docVmUploadFile docVmUploadSub docVmEditFile docVmEmail\n"
    "docVmDownloadFile docVmVerifyFile docVmCheckAtts docVmCheckCAD\n";
