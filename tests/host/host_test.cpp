/*
 * Exercises the host's implementation of the client API from the caller's side: what is created
 * through the aaApi calls is read back through the same API or through the pwhost inspection
 * helpers. Each test builds its own menu items, searches, sets or fields on the datasource the
 * fixture supplies, using its project, docs and root. Refused calls are followed by a count or a
 * lookup, so a call that fails but still leaves something behind is noticed. Calls that return 0
 * or a handle the rest of a test depends on are mostly checked with ASSERT, which ends that test
 * at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ds_fixture.h"

namespace {

using namespace pwhost;

class HostTest : public HostDatasourceTest {};

// All items get the same mask and second text, so when one is refused the cause lies in its id,
// parent or position and not in the shape of the record.
MenuItemDef Item(uint32_t id, const wchar_t* label) {
  MenuItemDef def;
  def.mask = 0x47EF;
  def.commandId = id;
  def.label = label;
  def.secondText = L"second";
  return def;
}

TEST_F(HostTest, MenuItemsNeedReservedIdsOfTheirPopupsType) {
  MenuItemDef popupDef;
  popupDef.label = L"Corvane";
  HAAMENU anchor = aaApi_GetCommandHandle(AACMD_TYPE_DOCUMENT, AACMD_DOCUMENT_CONTEXT);
  HAAMENU popup = aaApi_AddCustomMenuItem(0, anchor, &popupDef);
  ASSERT_NE(popup, 0);
  uint32_t a = aaApi_ReserveCommandIdByType(AACMD_TYPE_DOCUMENT);
  uint32_t b = aaApi_ReserveCommandIdByType(AACMD_TYPE_DOCUMENT);
  // A properly reserved id, but of the folder type. It lets the table below show that reservation
  // alone is not enough: the type must match the popup's.
  uint32_t folderId = aaApi_ReserveCommandIdByType(AACMD_TYPE_PROJECT);
  EXPECT_NE(a, b);

  // The later id b is added before a, so the order check further down can tell "order added" from
  // "sorted by id".
  MenuItemDef second = Item(b, L"Second"), first = Item(a, L"First");
  EXPECT_NE(aaApi_AddCustomMenuItem(popup, AAMENU_APPEND, &second), 0);
  EXPECT_NE(aaApi_AddCustomMenuItem(popup, AAMENU_APPEND, &first), 0);

  struct Refused {
    const char* why;
    HAAMENU parent;
    intptr_t position;
    MenuItemDef def;
  } refused[] = {
      {"id never reserved", popup, AAMENU_APPEND, Item(b + 100, L"x")},
      {"id reserved for folders", popup, AAMENU_APPEND, Item(folderId, L"x")},
      {"id already used", popup, AAMENU_APPEND, Item(a, L"x")},
      {"parent is an item", popup + 1, AAMENU_APPEND, Item(b, L"x")},
      {"popup at no anchor", 0, 12345, Item(0, L"x")},
  };
  // A refusal is a return of 0. The size check that follows proves that none of these rows, nor
  // the null record, left an item in the popup.
  for (auto& r : refused) EXPECT_EQ(aaApi_AddCustomMenuItem(r.parent, r.position, &r.def), 0) << r.why;
  EXPECT_EQ(aaApi_AddCustomMenuItem(popup, AAMENU_APPEND, nullptr), 0);

  // Kept in the order added, with the texts copied.
  auto items = pwhost::Items(popup);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, L"Second");
  EXPECT_EQ(items[1].label, L"First");
  EXPECT_EQ(items[1].record.commandId, a);

  // Another module's command is found by walking the custom items and runs when executed.
  std::vector<AADOC_ITEM> seen;
  // The callback writes to seen by reference, so seen has to outlive every execution of the
  // command.
  uint32_t revup = pwhost::AddForeignDocumentCommand(L"Other", L"Rev-Up Numeric",
                                                     [&](const std::vector<AADOC_ITEM>& d) {
                                                       seen = d;
                                                       return 1;
                                                     });
  std::vector<std::wstring> walked;
  HAAMENU it = 0;
  // The walk starts from 0, passes the previous handle to get the next one, and ends when 0 comes
  // back. Dropping the third argument's update would restart the walk for ever.
  while ((it = aaApi_GetNextMenuItem(AACMD_TYPE_DOCUMENT, 0x1001, it)) != 0) {
    MenuItemDef rec;
    rec.mask = 0x22;
    ASSERT_TRUE(aaApi_GetCustomMenuItem(it, &rec));
    wchar_t name[23];
    ASSERT_TRUE(aaApi_GetCommandDisplayName(rec.commandId, name, 23));
    walked.push_back(name);
  }
  EXPECT_EQ(walked, (std::vector<std::wstring>{L"Second", L"First", L"Rev-Up Numeric"}));
  // Room for three characters and the terminator: "Rev-Up Numeric" is cut to "Rev", and the call
  // still succeeds.
  wchar_t cut[4];
  ASSERT_TRUE(aaApi_GetCommandDisplayName(revup, cut, 4));
  EXPECT_STREQ(cut, L"Rev");

  AADOC_ITEM doc{project, docs[L"OTHER/1"]};
  EXPECT_EQ(aaApi_ExecuteDocumentCommand(revup, 1, &doc), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].lDocumentId, doc.lDocumentId);
}

// Every document command is recorded. The mail command fails here (no mail program opens): a
// caller never reports the documents mailed.
TEST_F(HostTest, DocumentCommandsAreRecorded) {
  AADOC_ITEM pairs[2] = {{project, 11}, {project, 12}};
  EXPECT_EQ(aaApi_ExecuteDocumentCommand(AACMD_MAIL_DOCUMENTS, 2, pairs), 0);
  EXPECT_NE(std::wstring(aaApi_GetLastErrorDetail()).find(L"the documents were not mailed"), std::wstring::npos);
  EXPECT_EQ(aaApi_ExecuteDocumentCommand(31999, 1, pairs), 0);
  EXPECT_EQ(aaApi_ExecuteDocumentCommand(AACMD_MAIL_DOCUMENTS, 0, pairs), 0);
  EXPECT_EQ(aaApi_ExecuteDocumentCommand(AACMD_MAIL_DOCUMENTS, 1, nullptr), 0);
  auto done = pwhost::ExecutedCommands();
  // Four calls, four records, in call order: the unknown id, the count of zero and the null array
  // are recorded as well, each with its failure.
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0].commandId, AACMD_MAIL_DOCUMENTS);
  ASSERT_EQ(done[0].documents.size(), 2u);
  EXPECT_EQ(done[0].documents[1].lDocumentId, 12);
  EXPECT_EQ(done[1].result, 0);

  uint32_t h = pwhost::MakeDocCmdParams({1, 2}, {10, 20}, {100, 200});
  // The count is the number of elements in each array, not the number of arrays. Three arrays of
  // two go in, so arrays[1][1] is 20 and arrays[2][0] is 100.
  EXPECT_EQ(aaApi_GetDocCmdParamCount(AADOCCMD_PARAM_DOCUMENTS, h), 2);
  uint32_t** arrays = aaApi_GetDocCmdParamElements(AADOCCMD_PARAM_DOCUMENTS, h);
  ASSERT_NE(arrays, nullptr);
  EXPECT_EQ(arrays[1][1], 20u);
  EXPECT_EQ(arrays[2][0], 100u);
  EXPECT_EQ(aaApi_GetDocCmdParamCount(3, h), 0);
  // After the release the handle answers with a count of 0 and a null pointer. The arrays pointer
  // fetched above must not be read from here on.
  pwhost::ReleaseDocCmdParams(h);
  EXPECT_EQ(aaApi_GetDocCmdParamCount(AADOCCMD_PARAM_DOCUMENTS, h), 0);
  EXPECT_EQ(aaApi_GetDocCmdParamElements(AADOCCMD_PARAM_DOCUMENTS, h), nullptr);
}

const GUID kNameProperty = {0x4E43310A, 0x4524, 0x4417, {0xAE, 0x6E, 0xD7, 0x3B, 0xD7, 0x79, 0x61, 0x23}};

TEST_F(HostTest, SavedSearchFindsExactlyTheListedDocuments) {
  // A null buffer starts a new criteria buffer; passing an existing one appends to it and returns
  // the same handle. The value is a list of names split at "|", and "060-e-500/a" has to find
  // 060-E-500/A, so case is ignored.
  HAADMSBUFFER criteria = aaApi_SQueryCriDataBufferAddCriterion(
      nullptr, 1, 0x10, &kNameProperty, nullptr, 6, 11, 0, L"060-M-12000/3|060-e-500/a");
  ASSERT_NE(criteria, nullptr);
  EXPECT_EQ(aaApi_SQueryCriDataBufferAddCriterion(criteria, 2, 0x10, &kNameProperty, nullptr, 6, 11, 0,
                                                  L"NOPE/1|060-M-12001/0"),
            criteria);
  LONG user = aaApi_GetCurrentUserId();
  LONG id = aaApi_SQueryCreate(0, user, L"From Corvane", L"From Search List", criteria);
  // Freed before the search is looked up and evaluated, so the saved search must hold its own copy
  // of the criteria.
  aaApi_DmsDataBufferFree(criteria);
  ASSERT_GT(id, 0) << pwc::ToUtf8(aaApi_GetLastErrorDetail());

  pwhost::SavedSearch search;
  ASSERT_TRUE(pwhost::FindSavedSearch(user, L"From Corvane", search));
  ASSERT_EQ(search.criteria.size(), 2u);
  EXPECT_EQ(search.criteria[1].orGroup, 2);
  EXPECT_EQ(search.criteria[1].flags, 0x10u);
  EXPECT_EQ(std::memcmp(&search.criteria[0].propertySet, &kNameProperty, sizeof(GUID)), 0);
  EXPECT_EQ(search.criteria[0].value, L"060-M-12000/3|060-e-500/a");

  std::vector<LONG> found;
  for (auto& d : pwhost::EvaluateSavedSearch(search)) found.push_back(d.lDocumentId);
  // Groups 1 and 2 are alternatives: two documents from the first, one from the second, and NOPE/1
  // adds nothing, which makes three. Only wanted is sorted, so the comparison also requires the
  // search to return ascending ids without duplicates.
  std::vector<LONG> wanted = {docs[L"060-M-12000/3"], docs[L"060-M-12001/0"], docs[L"060-E-500/A"]};
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(found, wanted);

  // The user's searches as a buffer, read as the add-in reads them; then deleted.
  HAADMSBUFFER mine = aaApi_SQueryDataBufferSelectByUser(user);
  ASSERT_EQ(aaApi_DmsDataBufferGetCount(mine), 1);
  EXPECT_STREQ(aaApi_DmsDataBufferGetStringProperty(mine, 6, 0), L"From Corvane");
  EXPECT_EQ(aaApi_DmsDataBufferGetNumericProperty(mine, 1, 0), id);
  aaApi_DmsDataBufferFree(mine);
  HAADMSBUFFER others = aaApi_SQueryDataBufferSelectByUser(user + 1000);
  EXPECT_EQ(aaApi_DmsDataBufferGetCount(others), 0);
  aaApi_DmsDataBufferFree(others);

  // The injected failure is used up by one call: the first delete fails and leaves the search in
  // place, the second removes it, the third finds nothing to delete.
  pwc::InjectFailure("aaApi_SQueryDelete");
  EXPECT_FALSE(aaApi_SQueryDelete(id));
  EXPECT_TRUE(aaApi_SQueryDelete(id));
  EXPECT_FALSE(aaApi_SQueryDelete(id));
  EXPECT_FALSE(pwhost::FindSavedSearch(user, L"From Corvane", search));
}

TEST_F(HostTest, TreeShowsThePersonalSearches) {
  HAADMSBUFFER criteria = aaApi_SQueryCriDataBufferAddCriterion(nullptr, 1, 0x10, &kNameProperty,
                                                                nullptr, 6, 11, 0, L"OTHER/1");
  // Fetched before the search is created, so the tree must show searches saved after its handle
  // was handed out.
  void* tree = aaApi_GetMainDscTree();
  ASSERT_GT(aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), L"From Corvane", L"", criteria), 0);
  aaApi_DmsDataBufferFree(criteria);
  // Find a child by text, as a depth-first walk would.
  auto child = [&](intptr_t parent, const std::wstring& text) -> intptr_t {
    // Looks at one level only: the first child, then its siblings. The result is 0 when no text
    // matches, which is why the final handle is asserted before use.
    intptr_t item = aaHost_TreeMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, parent);
    for (; item; item = aaHost_TreeMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, item)) {
      wchar_t buffer[256];
      TVITEMW tv{};
      tv.mask = TVIF_TEXT | TVIF_HANDLE;
      tv.hItem = reinterpret_cast<void*>(item);
      tv.pszText = buffer;
      tv.cchTextMax = 256;
      if (aaHost_TreeMessage(tree, TVM_GETITEMW, 0, reinterpret_cast<intptr_t>(&tv)) && text == buffer)
        return item;
    }
    return 0;
  };
  intptr_t root = aaHost_TreeMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  intptr_t saved = child(root, L"Saved Searches");
  intptr_t personal = child(saved, L"Personal");
  intptr_t mine = child(personal, L"From Corvane");
  ASSERT_NE(mine, 0);
  EXPECT_EQ(aaHost_TreeMessage(tree, TVM_EXPAND, TVE_EXPAND, personal), 1);
  EXPECT_EQ(aaHost_TreeMessage(tree, TVM_SELECTITEM, TVGN_CARET, mine), 1);
  std::wstring path = pwhost::TreeCaretPath();
  // The first part of the path, the root's own text, is cut off at the first backslash. A path
  // without a backslash would make substr throw and fail the test.
  EXPECT_EQ(path.substr(path.find(L'\\')), L"\\Saved Searches\\Personal\\From Corvane");
  EXPECT_EQ(aaHost_TreeMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), mine);
}

TEST_F(HostTest, FlatSetIsADocumentHoldingItsMembers) {
  LONG setDoc = 0, setId = 0;
  LONG first = docs[L"060-M-12000/3"], second = docs[L"060-M-12001/0"];
  // The set starts with first as its member, and the call returns the same id it writes to setId.
  LONG made = aaApi_CreateFlatSet(project, &setDoc, &setId, 0, L"ABC/3_DOCSET",
                                  L"Document Set - Volumes", project, first, 1);
  ASSERT_GT(made, 0) << pwc::ToUtf8(aaApi_GetLastErrorDetail());
  EXPECT_EQ(made, setId);
  EXPECT_TRUE(aaApi_AddFlatSetMember(setId, project, second, 1));
  EXPECT_FALSE(aaApi_AddFlatSetMember(0, project, second, 1));
  EXPECT_FALSE(aaApi_AddFlatSetMember(setId, project, 999999, 1));

  // The property calls below read row 0 of this selection, so the select has to come first.
  ASSERT_EQ(aaApi_SelectDocument(project, setDoc), 1);
  EXPECT_STREQ(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0), L"ABC/3_DOCSET");
  EXPECT_EQ(aaApi_GetDocumentNumericProperty(DOC_PROP_ITEMTYPE, 0), 1);
  pwhost::FlatSet set;
  ASSERT_TRUE(pwhost::GetFlatSet(setId, set));
  ASSERT_EQ(set.members.size(), 2u);
  EXPECT_EQ(set.members[0].lDocumentId, first);
  EXPECT_EQ(set.members[1].lDocumentId, second);
}

TEST_F(HostTest, EditFieldsKeepTextAndReadOnlyFlag) {
  void* holder = aaApi_EnvAttrHolderCreate();
  EXPECT_TRUE(aaApi_EnvAttrHolderInitWithNew(holder, 1, project, docs[L"OTHER/1"]));
  // Only the address of panel matters: it stands for the window that owns the field, and together
  // with 1003 it finds the field again.
  int panel = 0;
  int rect[4] = {0, 0, 90, 14};
  void* field = aaApi_CreateAttributeEditField(&panel, 1, 1, 3, 0, 0, 0, 1, 0, L"src", 0, 0, rect, 1003);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(pwhost::FindEditField(&panel, 1003), field);
  EXPECT_TRUE(aaApi_SetAttributeEditFieldText(field, L"ABC"));
  EXPECT_TRUE(aaApi_SetAttributeEditFieldReadOnly(field, 1));
  EXPECT_TRUE(pwhost::EditFields().at(0).readOnly);

  // The return value is the size needed, terminator included: "ABC" gives 4, with a null buffer
  // and with one that is too small. The buffer of 3 receives "AB" and a terminator.
  EXPECT_EQ(aaApi_GetAttributeEditFieldText(field, nullptr, 0), 4);
  wchar_t small[3];
  EXPECT_EQ(aaApi_GetAttributeEditFieldText(field, small, 3), 4);
  EXPECT_STREQ(small, L"AB");

  aaApi_DestroyAttributeEditField(field);
  EXPECT_EQ(pwhost::FindEditField(nullptr, 1003), nullptr);
  EXPECT_FALSE(aaApi_SetAttributeEditFieldText(field, L"x"));
  aaApi_EnvAttrHolderDestroy(holder);
}

// Copy-outs of two datasources never meet: each datasource has the user's working folder of its own,
// also when the two folders have the same name.
TEST_F(HostTest, WorkingFolderIsPerDatasourceAndUser) {
  // Read while the fixture's datasource is still open, because the loop below closes it and the
  // working folder follows the open datasource.
  const std::string first = pwc::WorkingFolder();
  std::string error;
  std::vector<std::string> others;
  for (const std::string& folder : {root + "/other/ds", root + "/ds2"}) {
    pwc::CloseDatasource();
    ASSERT_TRUE(pwc::OpenDatasource(folder, true, &error)) << error;
    others.push_back(pwc::WorkingFolder());
  }
  for (const std::string& other : others) {
    EXPECT_NE(other, first);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(other.rfind(root + "/working/", 0), 0u) << other;
    EXPECT_EQ(other.substr(other.rfind('/')), first.substr(first.rfind('/'))) << other;   // the user's folder
    EXPECT_TRUE(std::filesystem::is_directory(other)) << other;
  }
  EXPECT_NE(others[0], others[1]);
}

}  // namespace
