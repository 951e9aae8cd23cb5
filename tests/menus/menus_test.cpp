#include <gtest/gtest.h>

#include "menus_fixture.h"

namespace {

// The two label lists are compared whole, so a missing, extra or misplaced item fails the case.
// The log needs to contain only the given fragments.
struct MenuCase {
  const char* name;
  const char* commands;   // null: no "Commands.txt"
  const char* lang;
  std::vector<std::wstring> folder;
  std::vector<std::wstring> document;
  std::vector<std::string> logHas;
};

// A keyword counts wherever it occurs inside a token, so "x-docKRLLegacy-y" enables its item, but
// its case must match. A hash disables just the token it is attached to: "#docVmHelp" adds
// nothing, while in "# docVmHelp" the hash is a token of its own and the item appears. Two
// keywords for the same item add it once.
const MenuCase kMenuCases[] = {
    {"missing file", nullptr, "en", {}, {}, {"\tNo menu controlfile= "}},
    {"empty file", "", "en", {}, {}, {"\tMenu controlread\n\tMenu controlcomplete\n"}},
    {"help alone", "docVmHelp", "en", {}, {L"Help about Reports"}, {"\tMenu control= docVmHelp\n"}},
    {"select from file adds three folder items", "projKRLSelectFromFile", "en",
     {L"Select from List", L"Check attributes", L"Load redline markup"}, {},
     {"\t-------------->Loaded\n"}},
    {"check atts adds both, check CAD nothing", "projVmCheckCAD\nprojVmCheckAtts", "en",
     {L"Check Attributes", L"Check CAD Standards"}, {}, {}},
    {"both submittal keywords add one item", "projVmUploadSub projZpUploadSub", "en",
     {L"Upload Submittal"}, {}, {}},
    {"email adds two document items", "docVmEmail", "en", {},
     {L"E Mail Selected Reports (auto)", L"E Mail Selected (interactive)"}, {"\tMenuread EMAIL\n"}},
    {"hash attached disables", "#docVmHelp docKRLFree", "en", {}, {},
     {"\tKRLfree ok= docKRLFree!!! "}},
    {"hash apart does not", "# docVmHelp", "en", {}, {L"Help about Reports"}, {}},
    {"keyword inside a longer token, tabs and CR LF", "x-docKRLLegacy-y\r\n\tdocZpUploadFile", "en", {},
     {L"Create Legacy Version", L"Upload"},
     {"\tKRLleg= x-docKRLLegacy-y!!! ", "\tORVADOSSS= docZpUploadFile\n"}},
    {"case counts", "DOCVMHELP docvmhelp", "en", {}, {}, {}},
    {"last token without line end", "docKRLCreateVols\ndocVmHelp", "en", {},
     {L"Create Volumes", L"Help about Reports"}, {}},
    {"German labels", "projVmCheckAtts docVmCheckAtts docVmCheckCAD", "de_DE.UTF-8",
     {L"Attributepr\u00fcfungsreport XLS", L"CAD Standardsreport XLS"},
     {L"Attributepr\u00fcfungsreport XLS", L"CAD Report XLS"}, {}},
    {"everything", kAllKeywords, "en",
     {L"Populate EDF", L"Populate from EDF to PW", L"Process Transmittal", L"Select from List",
      L"Check attributes", L"Load redline markup", L"Rulemeld - alle DGN pr\u00fcfen",
      L"Rulmeld Wasserzeichen - alle DGN", L"Upload File(s)", L"Upload Submittal",
      L"List DGN compliance", L"Upload File(s)", L"Verify Submittal", L"Check Attributes",
      L"Check CAD Standards", L"Check and Email results", L"Check and start Email results",
      L"Help about Reports"},
     {L"Populate EDF", L"Populate from EDF to PW", L"Create Volumes", L"Select from List",
      L"Check attributes", L"Create Legacy Version", L"Upload AsBuilt Redlines",
      L"Bulk Attribute Update", L"Rulemeld DGN pr\u00fcfen", L"Rulemeld DGN Wasserzeichen",
      L"Upload", L"Upload Submittal", L"Edit ", L"Download", L"Update DGN compliance", L"Upload",
      L"Upload Submittal", L"Edit Index", L"Download", L"Verify Submittals", L"Check Attributes",
      L"Check CAD Standards", L"E Mail Selected Reports (auto)", L"E Mail Selected (interactive)",
      L"Help about Reports"},
     {}},
};

TEST_F(MenusTest, CommandsFileDecidesThePopups) {
  for (const MenuCase& c : kMenuCases) {
    SCOPED_TRACE(c.name);
    // The fixture is run again by hand so that popups, flags, ids and log do not carry over
    // between cases. SetUp also sets an English language, so the case's own language has to be set
    // after it.
    TearDown();
    SetUp();
    setenv("CORVANE_LANG", c.lang, 1);
    // A null leaves the file absent, while an empty string creates an empty file; the two cases
    // log different lines.
    if (c.commands) WriteCommands(c.commands);
    Build();
    // Both popups exist even when empty.
    ASSERT_EQ(pwhost::Popups(AACMD_PROJECT_CONTEXT).size(), 1u);
    ASSERT_EQ(pwhost::Popups(AACMD_DOCUMENT_CONTEXT).size(), 1u);
    EXPECT_EQ(Labels(AACMD_PROJECT_CONTEXT), c.folder);
    EXPECT_EQ(Labels(AACMD_DOCUMENT_CONTEXT), c.document);
    std::string log = Log();
    for (auto& fragment : c.logHas) EXPECT_NE(log.find(fragment), std::string::npos) << fragment;
  }
}

TEST_F(MenusTest, EveryItemReservesItsIdAndCarriesTheRecord) {
  WriteCommands(kAllKeywords);
  Build();
  // Document ids first (D3 before D2), then the folder's, one per item whether added or not.
  auto reserved = pwhost::ReservedIds();
  // The total includes items that are not added to a popup, so leaving an item out does not save
  // its id.
  ASSERT_EQ(reserved.size(), size_t(DocumentMenuItemCount + FolderMenuItemCount));
  for (int i = 0; i < DocumentMenuItemCount; ++i) EXPECT_EQ(reserved[i].second, AACMD_TYPE_DOCUMENT);
  for (int i = DocumentMenuItemCount; i < int(reserved.size()); ++i)
    EXPECT_EQ(reserved[i].second, AACMD_TYPE_PROJECT);
  // Reservation order differs from table order at this one checked pair: the second id goes to D3
  // and the third to D2.
  EXPECT_EQ(reserved[1].first, MenuCommandIds.document[2]);
  EXPECT_EQ(reserved[2].first, MenuCommandIds.document[1]);

  auto popup = pwhost::Popups(AACMD_DOCUMENT_CONTEXT)[0];
  EXPECT_EQ(popup.label, L"Corvane");
  EXPECT_EQ(popup.record.mask, 0x25u);
  EXPECT_EQ(popup.record.state, 0x10u);

  // Items appear in table order with their own ids; D2 and F13 are never added.
  auto docs = PopupItems(AACMD_DOCUMENT_CONTEXT);
  // Here i walks the table and n the popup. Once D2 is skipped, n is one behind, so i = 2 reads
  // docs[1]. If the popup is too short, at() throws instead of reading past its end.
  int n = 0;
  for (int i = 0; i < DocumentMenuItemCount; ++i) {
    if (i == 1) continue;
    const auto& item = docs.at(n++);
    SCOPED_TRACE(i);
    EXPECT_EQ(item.record.commandId, MenuCommandIds.document[i]);
    EXPECT_EQ(item.secondText, DocumentMenuItems[i].secondText);
    EXPECT_EQ(item.record.mask, 0x47EFu);
    // Indexes 13 and 18 are D14 and D19, the two edit items, and they alone carry this flag among
    // the document items.
    EXPECT_EQ(item.record.itemFlags, (i == 13 || i == 18) ? 0x100u : 0u);
    EXPECT_EQ(item.record.documentStyle, 0x2000000u);
    EXPECT_EQ(item.record.context, 1);
    EXPECT_EQ(item.record.callback, &MenuCommandCallback);
  }
  auto folder = PopupItems(AACMD_PROJECT_CONTEXT);
  // The same walk for folders, with F13 as the gap: i = 11 reads folder[11], and i = 13 reads
  // folder[12].
  n = 0;
  for (int i = 0; i < FolderMenuItemCount; ++i) {
    if (i == 12) continue;
    const auto& item = folder.at(n++);
    SCOPED_TRACE(i);
    EXPECT_EQ(item.record.commandId, MenuCommandIds.folder[i]);
    EXPECT_EQ(item.record.mask, 0x4567u);
    EXPECT_EQ(item.record.folderStyle, 0x1000u);
    EXPECT_EQ(item.record.context, 2);
    EXPECT_EQ(item.record.callback, &MenuCommandCallback);
  }
  // F13 is absent from the popup but still owns a nonzero id, and the dispatcher can therefore
  // recognise its command.
  EXPECT_NE(MenuCommandIds.folder[12], 0u);
}

}  // namespace
