// Documents: selection and properties, name matching, files, check-out and access, copies,
// versions and workflow states.
#include <sqlite3.h>
#include <sys/stat.h>

#include "fixture.h"

namespace {

using Documents = DatasourceTest;

TEST_F(Documents, NamesMatchExactlyWithoutRegardToCase) {
  struct Case {
    const char* file;
    const char* name;
    LONG count;
  } cases[] = {
      {nullptr, "ABC_1/B", 1},  // '_' is no wildcard
      {nullptr, "ABC%1/B", 1},  // '%' is no wildcard
      {nullptr, "abc_1/b", 1},  // case does not matter
      {nullptr, "ABCX1/B", 1},
      {nullptr, "ABC_1", 0},
      {"abc_1_b.DGN", nullptr, 1},
      {"ABC_1_B.dgn", "ABC%1/B", 0},
      {nullptr, nullptr, 4},    // none matches anything
  };
  for (const Case& c : cases) {
    std::wstring f = c.file ? W(c.file) : L"", n = c.name ? W(c.name) : L"";
    EXPECT_EQ(c.count, aaApi_SelectDocumentsByNameProp(folder_, c.file ? f.c_str() : nullptr,
                                                       c.name ? n.c_str() : nullptr, nullptr, nullptr))
        << (c.file ? c.file : "-") << " " << (c.name ? c.name : "-");
  }
  // '*' patterns of the prop search escape '%' and '_'.
  EXPECT_EQ(1, aaApi_SelectDocumentsByProp(folder_, nullptr, L"ABC_*", nullptr, nullptr));
  EXPECT_EQ(3, aaApi_SelectDocumentsByProp(folder_, nullptr, L"abc*", nullptr, nullptr));
  EXPECT_EQ(1, aaApi_SelectDocumentsByProp(folder_, nullptr, L"ABC%*", nullptr, nullptr));
  EXPECT_EQ(1, aaApi_SelectDocumentsByName(L"locked"));
}

TEST_F(Documents, SelectionsAreReplacedByTheNextSelectOfTheirKind) {
  ASSERT_EQ(4, aaApi_SelectDocumentsByProjectId(folder_));
  // Listing order is creation order.
  std::vector<std::string> names;
  for (LONG i = 0; i < 4; ++i) names.push_back(U(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i)));
  EXPECT_EQ((std::vector<std::string>{"ABC_1/B", "ABC%1/B", "abcx1/b", "LOCKED"}), names);
  LONG locked = aaApi_GetDocumentId(3);
  // Another kind's select leaves the document selection alone.
  ASSERT_EQ(1, aaApi_SelectProject(folder_));
  ASSERT_EQ(1, aaApi_SelectState(2));
  EXPECT_EQ(locked, aaApi_GetDocumentId(3));
  // The next document select replaces it.
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, locked));
  EXPECT_EQ(locked, aaApi_GetDocumentId(0));
  EXPECT_EQ(0, aaApi_GetDocumentId(1));
  EXPECT_NE(0, aaApi_GetLastErrorId());
  EXPECT_EQ(0, aaApi_SelectDocument(folder_ + 1, locked));   // not in that folder
  EXPECT_EQ(0, aaApi_GetDocumentId(0));
}

TEST_F(Documents, PropertiesOfASelectedDocument) {
  LONG doc = Doc("ABC_1/B");
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ(doc, aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0));
  EXPECT_EQ(folder_, aaApi_GetDocumentNumericProperty(DOC_PROP_PROJECTID, 0));
  EXPECT_EQ(1, aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, 0));
  EXPECT_EQ(1, aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0));
  EXPECT_EQ(1, aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, 0));  // the workflow's first
  EXPECT_EQ("ABC_1_B.dgn", U(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0)));
  EXPECT_EQ(nullptr, aaApi_GetDocumentStringProperty(DOC_PROP_DESC, 0));
  const GUID* g1 = aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0);
  ASSERT_NE(nullptr, g1);
  GUID first = *g1;
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ(0, std::memcmp(&first, aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0), sizeof(GUID)));
  wchar_t path[1024];
  ASSERT_TRUE(aaApi_GetDocumentNamePath(folder_, doc, 0, L';', path, 1024));
  EXPECT_EQ("Projects;Area;Drawings;ABC_1/B", U(path));
  EXPECT_FALSE(aaApi_GetDocumentNamePath(folder_, doc, 0, L';', path, 10));   // does not fit
}

TEST_F(Documents, CreateWithAndWithoutAFile) {
  std::string src = root_ + "/source.dgn";
  WriteAll(src, "design bytes");
  std::wstring wsrc = W(src);
  aaApi_SetLinkDataColumnValue(table_, ColumnId("TITLE1"), L"From staging");
  LONG withFile = 0, rec1 = 0, noFile = 0, rec2 = 0;
  wchar_t working[256] = L"c:\\temp\\tempfile.tmp";
  ASSERT_TRUE(aaApi_CreateDocument(&withFile, folder_, 0, 0, 10, 1, 1, 0, wsrc.c_str(), L"NEW_A.dgn",
                                   L"NEW/A", L"New drawing", nullptr, 0, 0, working, 256, &rec1));
  EXPECT_EQ("From staging", Value(rec1, "TITLE1"));
  EXPECT_TRUE(aaApi_IsDocumentCheckedIn(folder_, withFile));
  ASSERT_TRUE(aaApi_CreateDocument(&noFile, folder_, 0, 0, 10, 9, 0, 0, L"", L"REPORT.csv",
                                   L"REPORT", L"", nullptr, 1, 0, working, 256, &rec2));
  EXPECT_NE(0, rec2);
  EXPECT_EQ("<null>", Value(rec2, "TITLE1"));   // the staged value was consumed
  // leaveOut: checked out to the current user, its working file named in the buffer.
  EXPECT_TRUE(aaApi_IsDocumentCheckedOut(folder_, noFile));
  EXPECT_TRUE(std::filesystem::exists(U(working)));
  EXPECT_TRUE(aaApi_FreeDocument(folder_, noFile, aaApi_GetCurrentUserId()));

  wchar_t out[255];
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, withFile, nullptr, out, 255));
  EXPECT_EQ("design bytes", ReadAll(U(out)));
  EXPECT_EQ("NEW_A.dgn", std::filesystem::path(U(out)).filename().string());
  EXPECT_FALSE(aaApi_CopyOutDocument(folder_, noFile, nullptr, out, 255));   // no content

  struct Bad { const wchar_t* file; const wchar_t* name; const wchar_t* src; } bad[] = {
      {L"..\\evil.dgn", L"EVIL", L""},     // path separator in the file name
      {L"x.dgn", L"NEW/A", L""},           // name taken in the folder
      {L"NEW_A.dgn", L"OTHER", L""},       // file name taken
      {L"y.dgn", L"Y", L"/no/such/file"},  // missing source
  };
  for (const Bad& b : bad) {
    LONG id = 0, rec = 0;
    EXPECT_FALSE(aaApi_CreateDocument(&id, folder_, 0, 0, 10, 1, 0, 0, b.src, b.file, b.name, L"",
                                      nullptr, 0, 0, working, 256, &rec)) << U(b.name);
    EXPECT_NE(0, aaApi_GetLastErrorId());
  }
  EXPECT_EQ(6, aaApi_SelectDocumentsByProjectId(folder_));
}

// Who made a document and when, when it last changed (a change in the creation's millisecond still
// shows) and when it was last checked out.
TEST_F(Documents, HistoryOfADocument) {
  WriteAll(root_ + "/src.dgn", "design bytes");
  auto text = [](LONG prop) { return U(aaApi_GetDocumentStringProperty(prop, 0)); };
  for (const bool byRecord : {false, true}) {
    SCOPED_TRACE(byRecord ? "attribute record written" : "description changed");
    LONG doc = 0, record = 0;
    wchar_t working[256] = L"";
    const std::wstring name = byRecord ? L"H2" : L"H1";
    ASSERT_TRUE(aaApi_CreateDocument(&doc, folder_, 0, 0, 10, 1, 1, 0, W(root_ + "/src.dgn").c_str(),
                                     (name + L".dgn").c_str(), name.c_str(), L"", nullptr, 0, 0, working, 256, &record));
    ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
    EXPECT_EQ(aaApi_GetCurrentUserId(), aaApi_GetDocumentNumericProperty(DOC_PROP_CREATORID, 0));
    const std::string created = text(DOC_PROP_CREATETIME);
    EXPECT_EQ(23u, created.size()) << created;   // yyyy-mm-dd hh:mm:ss.mmm
    EXPECT_EQ(created, text(DOC_PROP_UPDATETIME));
    EXPECT_EQ(nullptr, aaApi_GetDocumentStringProperty(DOC_PROP_OUTTIME, 0));
    if (byRecord) {
      aaApi_UpdateLinkDataColumnValue(table_, ColumnId("TITLE1"), L"T");
      ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, record));
    } else {
      ASSERT_TRUE(aaApi_ModifyDocument(folder_, doc, 0, 0, 0, 0, 0, nullptr, nullptr, L"changed"));
    }
    ASSERT_TRUE(aaApi_CheckOutDocument(folder_, doc, W(root_).c_str(), nullptr, 0));
    ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
    EXPECT_GT(text(DOC_PROP_UPDATETIME), created);
    EXPECT_GE(text(DOC_PROP_OUTTIME), created);
    EXPECT_TRUE(aaApi_FreeDocument(folder_, doc, aaApi_GetCurrentUserId()));
  }
}

// The change stamp: every write that touches a document raises it past every stamp before (the
// counter is the datasource's, so a stamp never comes back), whatever the clock; reads and writes to
// other documents leave it.
TEST_F(Documents, ChangeStampRaisedByEveryWriteOfTheDocumentOnly) {
  WriteAll(root_ + "/src.dgn", "design bytes");
  WriteAll(root_ + "/other.bin", "other bytes");
  LONG doc = 0, record = 0;
  wchar_t working[256] = L"";
  ASSERT_TRUE(aaApi_CreateDocument(&doc, folder_, 0, 0, 10, 1, 1, 0, W(root_ + "/src.dgn").c_str(), L"S.dgn",
                                   L"S", L"", nullptr, 0, 0, working, 256, &record));
  const LONG bystander = Doc("ABC_1/B");
  auto stamp = [&](LONG id, LONG folder) {
    return aaApi_SelectDocument(folder, id) == 1 ? aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0) : -1;
  };
  LONG folder = folder_;
  const LONG other = aaApi_GetProjectIdByNamePath(L"Projects\\Area\\Drawings\\Sub");
  const std::wstring work = W(root_), file = W(root_ + "/other.bin");
  const LONG me = aaApi_GetCurrentUserId();
  std::string error;
  // A colleague's set the document will join; its first member is another document.
  LONG setDoc = 0, theirSet = 0;
  ASSERT_TRUE(aaApi_CreateFlatSet(folder_, &setDoc, &theirSet, 0, L"Theirs", L"", folder_, Doc("ABCX1/B"), 1));
  struct Case {
    const char* what;
    bool writes;
    std::function<bool()> run;
  } cases[] = {
      {"select and read properties", false, [&] {
         return aaApi_SelectDocument(folder, doc) == 1 && aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0) &&
                aaApi_GetDocumentNumericProperty(DOC_PROP_CREATORID, 0) == me;
       }},
      {"copy-out", false, [&] { wchar_t out[255]; return aaApi_CopyOutDocument(folder, doc, work.c_str(), out, 255) != 0; }},
      {"read the record", false, [&] {
         LONG cols = 0;
         return aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_DOCUMENT, folder, doc, nullptr, &cols, nullptr, 0) == 1;
       }},
      {"name", true, [&] { return aaApi_ModifyDocument(folder, doc, 0, 0, 0, 0, 0, nullptr, L"S2", nullptr) != 0; }},
      {"file name", true, [&] { return aaApi_ModifyDocument(folder, doc, 0, 0, 0, 0, 0, L"S2.dgn", nullptr, nullptr) != 0; }},
      {"description", true, [&] { return aaApi_ModifyDocument(folder, doc, 0, 0, 0, 0, 0, nullptr, nullptr, L"d") != 0; }},
      {"same description again", true, [&] { return aaApi_ModifyDocument(folder, doc, 0, 0, 0, 0, 0, nullptr, nullptr, L"d") != 0; }},
      {"file", true, [&] { return aaApi_ChangeDocumentFile(folder, doc, file.c_str()) != 0; }},
      {"state", true, [&] { return aaApi_SetDocumentState(0, folder, doc, 1, 2, L"Corvane") != 0; }},
      {"attribute record", true, [&] {
         aaApi_UpdateLinkDataColumnValue(table_, ColumnId("TITLE1"), L"T");
         return aaApi_UpdateEnvAttr(table_, record) != 0;
       }},
      {"check-out", true, [&] { return aaApi_CheckOutDocument(folder, doc, work.c_str(), nullptr, 0) != 0; }},
      {"check-in", true, [&] { return aaApi_CheckInDocument(folder, doc) != 0; }},
      {"check-out by another user", true, [&] {
         return pwc::SetCurrentUser("other", false, &error) && aaApi_CheckOutDocument(folder, doc, work.c_str(), nullptr, 0);
       }},
      {"free", true, [&] {
         const bool freed = aaApi_FreeDocument(folder, doc, aaApi_GetCurrentUserId());
         return pwc::SetCurrentUser("tester", false, &error) && freed;
       }},
      {"first member of a new set", true, [&] {
         LONG d = 0, id = 0;
         return aaApi_CreateFlatSet(folder, &d, &id, 0, L"Mine", L"", folder, doc, 1) != 0;
       }},
      {"added to a set", true, [&] { return aaApi_AddFlatSetMember(theirSet, folder, doc, 1) != 0; }},
      {"added to the same set again", false, [&] { return aaApi_AddFlatSetMember(theirSet, folder, doc, 1) != 0; }},
      {"new version", true, [&] { LONG v; return aaApi_NewDocumentVersion(3, folder, doc, L"2", L"", &v) != 0; }},
      {"folder", true, [&] {
         LONG moved = 0;
         const bool ok = aaApi_MoveDocument(folder, doc, other, &moved, nullptr, nullptr, nullptr, nullptr, 0x10);
         folder = other;
         doc = moved;
         return ok;
       }},
      {"record deleted", true, [&] { return aaApi_DeleteEnvAttr(table_, record) != 0; }},
  };
  LONG before = stamp(doc, folder);
  EXPECT_GT(before, 0) << "a new document has a stamp";
  for (const Case& c : cases) {
    const LONG bystanderBefore = stamp(bystander, folder_);
    ASSERT_TRUE(c.run()) << c.what << ": " << U(aaApi_GetLastErrorDetail());
    const LONG after = stamp(doc, folder);
    if (c.writes) EXPECT_GT(after, before) << c.what;
    else EXPECT_EQ(after, before) << c.what;
    EXPECT_EQ(bystanderBefore, stamp(bystander, folder_)) << c.what << " touched another document";
    before = after;
  }
  // A document made later starts above every stamp given so far.
  LONG later = 0;
  ASSERT_TRUE(aaApi_CreateDocument(&later, folder_, 0, 0, 10, 1, 1, 0, L"", L"L.dgn", L"L", L"", nullptr, 0, 0,
                                   nullptr, 0, nullptr));
  EXPECT_GT(stamp(later, folder_), before);
}

// A datasource made before the stamps gets them on its first writable open; its documents read 0
// until a write touches them.
TEST_F(Documents, ChangeStampsAddedToAnOlderDatasource) {
  const LONG doc = Doc("ABC_1/B");
  pwc::CloseDatasource();
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((ds_ + "/datasource.db").c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                    "DROP TRIGGER doc_stamp_made; DROP TRIGGER doc_stamp_changed; "
                                    "DROP TRIGGER doc_stamp_linked; DROP TRIGGER doc_stamp_unlinked; "
                                    "DROP TRIGGER doc_stamp_gone; DROP TABLE doc_stamps; DROP TABLE change_counter;",
                                    nullptr, nullptr, nullptr));
  sqlite3_close(db);
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(ds_, true, &error)) << error;
  ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ(0, aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0));
  ASSERT_TRUE(aaApi_ModifyDocument(folder_, doc, 0, 0, 0, 0, 0, nullptr, nullptr, L"d"));
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_GT(aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0), 0);
}

// A deleted document leaves no membership, and its id is never given again, so a later document
// never silently joins the sets it was in; a deleted set document takes its set along. A datasource
// made before this (the member row left behind, no record of the highest id) is mended on its first
// writable open.
TEST_F(Documents, ADeletedDocumentLeavesItsSetsAndItsIdIsNeverGivenAgain) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older datasource" : "current datasource");
    const LONG kept = Doc("ABC_1/B");
    LONG setDoc = 0, setId = 0;
    ASSERT_TRUE(aaApi_CreateFlatSet(folder_, &setDoc, &setId, 0, older ? L"Old" : L"New", L"", folder_, kept, 1));
    LONG gone = 0;
    ASSERT_TRUE(aaApi_CreateDocument(&gone, folder_, 0, 0, 0, 0, 0, 0, nullptr, nullptr, older ? L"G1" : L"G2",
                                     nullptr, nullptr, 0, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(aaApi_AddFlatSetMember(setId, folder_, gone, 1));
    if (older) {
      // As an older client left it: the document's row deleted, its membership kept.
      pwc::CloseDatasource();
      sqlite3* db = nullptr;
      ASSERT_EQ(SQLITE_OK, sqlite3_open((ds_ + "/datasource.db").c_str(), &db));
      ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                        ("DROP TRIGGER id_mark_documents; DROP TRIGGER id_mark_sets; "
                                         "DROP TRIGGER doc_stamp_joined; DROP TRIGGER doc_stamp_left; "
                                         "DROP TRIGGER set_membership_gone; DROP TABLE id_marks; "
                                         "DELETE FROM links WHERE document_id = " + std::to_string(gone) +
                                         "; DELETE FROM documents WHERE id = " + std::to_string(gone))
                                            .c_str(),
                                        nullptr, nullptr, nullptr));
      sqlite3_close(db);
      std::string error;
      ASSERT_TRUE(pwc::OpenDatasource(ds_, true, &error)) << error;
      ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
    } else {
      ASSERT_TRUE(aaApi_DeleteDocument(0, folder_, gone));
    }
    LONG next = 0;
    ASSERT_TRUE(aaApi_CreateDocument(&next, folder_, 0, 0, 0, 0, 0, 0, nullptr, nullptr, older ? L"N1" : L"N2",
                                     nullptr, nullptr, 0, 0, nullptr, 0, nullptr));
    EXPECT_GT(next, gone) << "an id given out again";
    pwhost::FlatSet set;
    ASSERT_TRUE(pwhost::GetFlatSet(setId, set));
    ASSERT_EQ(set.members.size(), 1u);
    EXPECT_EQ(set.members[0].lDocumentId, kept);
    // The set document deleted: its set goes, and a new set never takes its id.
    ASSERT_TRUE(aaApi_DeleteDocument(0, folder_, setDoc));
    EXPECT_FALSE(pwhost::GetFlatSet(setId, set));
    LONG otherDoc = 0, otherSet = 0;
    ASSERT_TRUE(aaApi_CreateFlatSet(folder_, &otherDoc, &otherSet, 0, L"Next", L"", folder_, kept, 1));
    EXPECT_GT(otherSet, setId);
    EXPECT_GT(otherDoc, next);
    ASSERT_TRUE(aaApi_DeleteDocument(0, folder_, otherDoc));
  }
}

// The open datasource's name: its folder, so that a twin made elsewhere from the same seed is another.
TEST_F(Documents, DatasourceName) {
  wchar_t name[512];
  ASSERT_TRUE(aaApi_GetActiveDatasourceName(name, 512));
  EXPECT_EQ(std::filesystem::absolute(ds_).lexically_normal().string(), U(name));
  EXPECT_FALSE(aaApi_GetActiveDatasourceName(name, 3));   // does not fit
}

TEST_F(Documents, CheckOutCheckInAndChangeFile) {
  LONG doc = Doc("ABC_1/B");
  std::string work = root_ + "/work";
  std::filesystem::create_directories(work);
  std::wstring wwork = W(work);
  wchar_t path[511];
  ASSERT_TRUE(aaApi_CheckOutDocument(folder_, doc, wwork.c_str(), path, 511));
  EXPECT_EQ(work + "/ABC_1_B.dgn", U(path));
  EXPECT_EQ("alpha", ReadAll(U(path)));
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ(aaApi_GetCurrentUserId(), aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0));
  EXPECT_EQ(U(path), U(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0)));
  EXPECT_FALSE(aaApi_CheckOutDocument(folder_, doc, wwork.c_str(), path, 511));   // already out
  WriteAll(U(path), "edited");
  ASSERT_TRUE(aaApi_CheckInDocument(folder_, doc));
  EXPECT_FALSE(aaApi_IsDocumentCheckedOut(folder_, doc));
  EXPECT_FALSE(aaApi_CheckInDocument(folder_, doc));   // not checked out
  wchar_t out[255];
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, doc, wwork.c_str(), out, 255));
  EXPECT_EQ("edited", ReadAll(U(out)));

  std::string other = root_ + "/replacement.bin";
  WriteAll(other, "replaced");
  std::wstring wother = W(other);
  ASSERT_TRUE(aaApi_ChangeDocumentFile(folder_, doc, wother.c_str()));
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, doc, nullptr, out, 255));
  EXPECT_EQ("replaced", ReadAll(U(out)));
  EXPECT_EQ("ABC_1_B.dgn", std::filesystem::path(U(out)).filename().string());   // name kept
  // A document without a file cannot be checked out.
  EXPECT_FALSE(aaApi_CheckOutDocument(folder_, Doc("abcx1/b"), wwork.c_str(), path, 511));
}

// A check-out folder given as a Linux path with Windows separators (a TEMP of "/tmp" gives
// "/tmp\\FieldFill\\") is mapped as every file access maps it; a refused check-out says why: who
// holds the document, or which folder could not be used and the system's reason.
TEST_F(Documents, CheckOutToALinuxPathAndWhyOneIsRefused) {
  std::filesystem::create_directories(root_ + "/tmp/FieldFill");
  const std::wstring folder = W(root_ + "/tmp\\FieldFill\\");
  wchar_t path[511];
  ASSERT_TRUE(aaApi_CheckOutDocument(folder_, Doc("ABC_1/B"), folder.c_str(), path, 511)) << U(aaApi_GetLastErrorDetail());
  EXPECT_EQ(root_ + "/tmp/FieldFill/ABC_1_B.dgn", U(path));
  EXPECT_EQ("alpha", ReadAll(U(path)));
  struct Case {
    const char* doc;
    std::string folder;
    std::string why;
  } cases[] = {
      {"LOCKED", root_ + "/tmp\\FieldFill\\", "is already checked out by other"},
      {"ABC%1/B", root_ + "/tmp\\Missing\\", root_ + "/tmp/Missing cannot be used: No such file or directory"},
      {"ABC%1/B", root_ + "/tmp/FieldFill/ABC_1_B.dgn", "cannot be used: it is not a folder"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(aaApi_CheckOutDocument(folder_, Doc(c.doc), W(c.folder).c_str(), path, 511)) << c.doc;
    EXPECT_NE(U(aaApi_GetLastErrorDetail()).find(c.why), std::string::npos) << U(aaApi_GetLastErrorDetail());
  }
  EXPECT_FALSE(aaApi_IsDocumentCheckedOut(folder_, Doc("ABC%1/B")));   // a refused check-out holds nothing
}

// The two-step copy-out names the path the copy-out gives without copying into the working
// folder, fails where it fails (injected failures included), and copies the stored file as
// win::CopyFile does: onto an existing name found without regard to case, never over a read-only
// file, and never leaving a partial file.
TEST_F(Documents, CopyOutInTwoStepsCopiesOnceToTheTarget) {
  const LONG doc = Doc("ABC_1/B");
  wchar_t named[255], out[255];
  ASSERT_TRUE(aaClient_CopyOutDocumentPath(folder_, doc, named, 255));
  EXPECT_EQ(pwc::WorkingFolder() + "/ABC_1_B.dgn", U(named));
  EXPECT_FALSE(std::filesystem::exists(U(named)));   // nothing copied there
  EXPECT_FALSE(aaClient_CopyOutDocumentPath(folder_, doc, named, 10));   // does not fit
  EXPECT_FALSE(aaClient_CopyOutDocumentPath(folder_, Doc("abcx1/b"), named, 255));   // no content
  EXPECT_FALSE(aaClient_CopyOutDocumentFile(folder_, Doc("abcx1/b"), W(root_ + "/x.dgn").c_str()));
  pwc::InjectFailure("aaApi_CopyOutDocument");
  EXPECT_FALSE(aaClient_CopyOutDocumentPath(folder_, doc, named, 255));
  EXPECT_EQ(AAERR_INJECTED, aaApi_GetLastErrorId());
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, doc, nullptr, out, 255));
  EXPECT_EQ(U(out), U(named));

  const std::string target = root_ + "/target";
  std::filesystem::create_directories(target);
  WriteAll(target + "/abc_1_b.DGN", "old bytes");
  ASSERT_TRUE(aaClient_CopyOutDocumentFile(folder_, doc, W(target + "/ABC_1_B.dgn").c_str()));
  EXPECT_EQ((std::set<std::string>{"abc_1_b.DGN"}), Names(target));
  EXPECT_EQ("alpha", ReadAll(target + "/abc_1_b.DGN"));
  ASSERT_TRUE(aaClient_CopyOutDocumentFile(folder_, doc, W(target + "/NEW.dgn").c_str()));
  EXPECT_EQ("alpha", ReadAll(target + "/NEW.dgn"));
  WriteAll(target + "/LOCKED.dgn", "kept");
  chmod((target + "/LOCKED.dgn").c_str(), 0444);
  // A refused copy says why, in the system's words.
  EXPECT_FALSE(aaClient_CopyOutDocumentFile(folder_, doc, W(target + "/locked.dgn").c_str()));
  EXPECT_NE(U(aaApi_GetLastErrorDetail()).find("locked.dgn: Permission denied"), std::string::npos)
      << U(aaApi_GetLastErrorDetail());
  EXPECT_EQ("kept", ReadAll(target + "/LOCKED.dgn"));
  EXPECT_FALSE(aaClient_CopyOutDocumentFile(folder_, doc, W(target + "/none/X.dgn").c_str()));
  EXPECT_NE(U(aaApi_GetLastErrorDetail()).find("X.dgn: No such file or directory"), std::string::npos)
      << U(aaApi_GetLastErrorDetail());
  EXPECT_EQ((std::set<std::string>{"abc_1_b.DGN", "LOCKED.dgn", "NEW.dgn"}), Names(target));
}

// Held reads: the look-ups between aaClient_BeginReads and its aaClient_EndReads see one
// snapshot, another connection writes meanwhile without waiting, and only the outermost end lets
// its change be seen.
TEST_F(Documents, HeldReadsSeeOneSnapshotWhileOthersWrite) {
  const LONG doc = Doc("ABC_1/B");
  auto name = [&] {
    return aaApi_SelectDocument(folder_, doc) == 1 ? U(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0)) : "-";
  };
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(sqlite3_db_filename(pwc::Db(), "main"), &other, SQLITE_OPEN_READWRITE, nullptr));
  auto rename = [&](const std::string& to) {
    const std::string sql = "UPDATE documents SET name = '" + to + "' WHERE id = " + std::to_string(doc);
    return sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
  };
  ASSERT_TRUE(aaClient_BeginReads());
  EXPECT_EQ("ABC_1/B", name());
  ASSERT_TRUE(aaClient_BeginReads());
  EXPECT_EQ(SQLITE_OK, rename("RENAMED"));   // no busy timeout: it did not wait
  EXPECT_EQ("ABC_1/B", name());
  aaClient_EndReads();
  EXPECT_EQ("ABC_1/B", name());
  aaClient_EndReads();
  EXPECT_EQ("RENAMED", name());
  aaClient_EndReads();   // one end too many changes nothing
  EXPECT_EQ(SQLITE_OK, rename("AGAIN"));
  EXPECT_EQ("AGAIN", name());
  // A write between them ends the held snapshot and begins a new one after it: the write is
  // seen, and so is what others wrote before it; what they write later is not, until the end.
  ASSERT_TRUE(aaClient_BeginReads());
  EXPECT_EQ("AGAIN", name());
  EXPECT_EQ(SQLITE_OK, rename("BEFORE-WRITE"));
  LONG made = 0;
  EXPECT_TRUE(aaApi_CreateDocument(&made, folder_, 0, 0, 10, 1, 0, 0, L"", nullptr, L"IN-READS", nullptr,
                                   nullptr, 0, 0, nullptr, 0, nullptr));
  EXPECT_EQ(1, aaApi_SelectDocument(folder_, made));
  EXPECT_EQ("BEFORE-WRITE", name());
  EXPECT_EQ(SQLITE_OK, rename("AFTER-WRITE"));
  EXPECT_EQ("BEFORE-WRITE", name());
  // So does a write rolled back (its source file is missing), and the reads stay held.
  EXPECT_FALSE(aaApi_CreateDocument(&made, folder_, 0, 0, 10, 1, 0, 0, W(root_ + "/missing.dgn").c_str(), nullptr,
                                    L"FAILS", nullptr, nullptr, 0, 0, nullptr, 0, nullptr));
  EXPECT_EQ(SQLITE_OK, rename("AFTER-FAILURE"));
  EXPECT_EQ("AFTER-FAILURE", name());
  EXPECT_EQ(SQLITE_OK, rename("LATER"));
  EXPECT_EQ("AFTER-FAILURE", name());
  aaClient_EndReads();
  EXPECT_EQ("LATER", name());
  // Writes after the end work as before; without a datasource there is nothing to hold.
  ASSERT_TRUE(aaClient_BeginReads());
  aaClient_EndReads();
  EXPECT_TRUE(aaApi_CreateDocument(&made, folder_, 0, 0, 10, 1, 0, 0, L"", nullptr, L"AFTER-READS", nullptr,
                                   nullptr, 0, 0, nullptr, 0, nullptr));
  sqlite3_close(other);
  pwc::CloseDatasource();
  EXPECT_FALSE(aaClient_BeginReads());
}

TEST_F(Documents, AnotherUsersCheckOutIsRefused) {
  LONG doc = Doc("LOCKED");
  std::string file = root_ + "/mine.bin";
  WriteAll(file, "mine");
  std::wstring wfile = W(file);
  LONG me = aaApi_GetCurrentUserId();
  struct Case {
    const char* call;
    std::function<BOOL()> run;
  } cases[] = {
      {"free", [&] { return aaApi_FreeDocument(folder_, doc, me); }},
      {"check-in", [&] { return aaApi_CheckInDocument(folder_, doc); }},
      {"change file", [&] { return aaApi_ChangeDocumentFile(folder_, doc, wfile.c_str()); }},
      {"state", [&] { return aaApi_SetDocumentState(0, folder_, doc, 1, 2, L"Corvane"); }},
      {"new version", [&] { LONG v; return aaApi_NewDocumentVersion(3, folder_, doc, L"2", L"", &v); }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.run()) << c.call;
    EXPECT_NE(0, aaApi_GetLastErrorId()) << c.call;
    EXPECT_TRUE(aaApi_IsDocumentCheckedOut(folder_, doc)) << c.call;
  }
  wchar_t out[255];
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, doc, nullptr, out, 255));
  EXPECT_EQ("gamma", ReadAll(U(out)));   // the stored file is untouched
  // The holder may free it.
  std::string error;
  ASSERT_TRUE(pwc::SetCurrentUser("other", false, &error)) << error;
  EXPECT_TRUE(aaApi_FreeDocument(folder_, doc, aaApi_GetCurrentUserId()));
  EXPECT_TRUE(aaApi_IsDocumentCheckedIn(folder_, doc));
}

TEST_F(Documents, WorkingFolderStaysUnderThePrefixWhateverTheUserName) {
  std::string error;
  ASSERT_TRUE(pwc::SetCurrentUser("../../escaped", true, &error)) << error;
  wchar_t out[255];
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, Doc("ABC_1/B"), nullptr, out, 255));
  std::string path = std::filesystem::path(U(out)).lexically_normal().string();
  EXPECT_EQ(0u, path.rfind(root_ + "/working/", 0)) << path;
  EXPECT_EQ("alpha", ReadAll(path));
}

TEST_F(Documents, CopyGivesANewRecordWithTheCopiedValues) {
  LONG src = Doc("ABC_1/B");
  LONG target = aaApi_GetProjectIdByNamePath(L"Projects\\Other");
  aaApi_SetLinkDataColumnValue(table_, ColumnId("TITLE2"), L"staged, not copied");
  LONG copy = 0;
  ASSERT_TRUE(aaApi_CopyDocument(folder_, src, target, &copy, nullptr, L"ABC_1_B.pdf", L"ABC_1/B", L"Vol", 2));
  LONG rec = Record(copy, target);
  ASSERT_NE(0, rec);
  EXPECT_NE(Record(src), rec);
  EXPECT_EQ("First", Value(rec, "TITLE1"));
  EXPECT_EQ("ABC_1", Value(rec, "DRAWING_NO"));
  EXPECT_EQ("<null>", Value(rec, "TITLE2"));
  ASSERT_EQ(1, aaApi_SelectDocument(target, copy));
  EXPECT_EQ("Vol", U(aaApi_GetDocumentStringProperty(DOC_PROP_DESC, 0)));
  EXPECT_EQ(2, aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0));   // the target's workflow
  EXPECT_EQ(1, aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, 0));
  wchar_t out[255];
  ASSERT_TRUE(aaApi_CopyOutDocument(target, copy, nullptr, out, 255));
  EXPECT_EQ("alpha", ReadAll(U(out)));
  // The staged value is still there for the next creation.
  LONG doc = Doc("abcx1/b"), next = 0;
  AALINK link{1, folder_, doc};
  ASSERT_EQ(1, aaApi_CreateEnvAttr(table_, &link, &next));
  EXPECT_EQ("staged, not copied", Value(next, "TITLE2"));

  // Move keeps the id and carries the record's link.
  LONG moved = 0;
  ASSERT_TRUE(aaApi_MoveDocument(target, copy, folder_ + 1, &moved, nullptr, nullptr, nullptr, nullptr, 0x10));
  EXPECT_EQ(copy, moved);
  EXPECT_EQ(rec, Record(copy, folder_ + 1));
}

TEST_F(Documents, NewVersionKeepsTheGivenIdActive) {
  LONG doc = Doc("ABC_1/B");
  LONG rec = Record(doc);
  LONG older = 0;
  ASSERT_TRUE(aaApi_NewDocumentVersion(3, folder_, doc, L"2", L"legacy", &older));
  EXPECT_NE(doc, older);
  // Changes to the active document leave the older version as it was.
  std::string file = root_ + "/v2.bin";
  WriteAll(file, "second");
  std::wstring wfile = W(file);
  ASSERT_TRUE(aaApi_ChangeDocumentFile(folder_, doc, wfile.c_str()));
  aaApi_UpdateLinkDataColumnValue(table_, ColumnId("TITLE1"), L"Second");
  ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, rec));
  EXPECT_EQ("First", Value(Record(older), "TITLE1"));
  wchar_t out[255];
  std::filesystem::create_directories(root_ + "/o");
  std::wstring o = W(root_ + "/o");
  ASSERT_TRUE(aaApi_CopyOutDocument(folder_, older, o.c_str(), out, 255));
  EXPECT_EQ("alpha", ReadAll(U(out)));
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ("2", U(aaApi_GetDocumentStringProperty(DOC_PROP_VERSION, 0)));
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, older));
  EXPECT_EQ(doc, aaApi_GetDocumentNumericProperty(DOC_PROP_ORIGINALNO, 0));
  EXPECT_EQ(1, aaApi_GetDocumentNumericProperty(DOC_PROP_VERSIONSEQ, 0));
  // Folder listings show the active document only; the same version text is refused.
  EXPECT_EQ(1, aaApi_SelectDocumentsByNameProp(folder_, nullptr, L"ABC_1/B", nullptr, nullptr));
  EXPECT_FALSE(aaApi_NewDocumentVersion(3, folder_, doc, L"2", L"", &older));
  EXPECT_EQ(AAERR_DUPLICATE, aaApi_GetLastErrorId());
  EXPECT_TRUE(aaApi_NewDocumentVersion(3, folder_, doc, L"3", L"", &older));
  EXPECT_FALSE(aaApi_NewDocumentVersion(3, folder_, doc, L"", L"", &older));   // the first version's text
}

TEST_F(Documents, StatesFollowTheWorkflowOrder) {
  LONG doc = Doc("ABC_1/B");
  auto state = [&] {
    aaApi_SelectDocument(folder_, doc);
    return aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, 0);
  };
  EXPECT_FALSE(aaApi_ChangeDocumentToPrevState(folder_, doc, 8));   // at the first state
  struct Step { bool next; LONG expect; } steps[] = {{true, 2}, {true, 7}, {true, 8}, {false, 7}};
  for (const Step& s : steps) {
    ASSERT_TRUE(s.next ? aaApi_ChangeDocumentToNextState(folder_, doc, 6)
                       : aaApi_ChangeDocumentToPrevState(folder_, doc, 8));
    EXPECT_EQ(s.expect, state());
  }
  ASSERT_TRUE(aaApi_ChangeDocumentToNextState(folder_, doc, 6));
  EXPECT_FALSE(aaApi_ChangeDocumentToNextState(folder_, doc, 6));   // at the end
  EXPECT_EQ(8, state());
  EXPECT_TRUE(aaApi_SetDocumentState(0, folder_, doc, 1, 2, L"Corvane"));
  EXPECT_EQ(2, state());
  EXPECT_FALSE(aaApi_SetDocumentState(0, folder_, doc, 2, 7, L"Corvane"));   // 7 is not in workflow 2
  EXPECT_EQ(2, state());
  ASSERT_EQ(4, aaApi_SelectStatesByWorkflow(1));
  EXPECT_EQ("7.Published", U(aaApi_GetStateStringProperty(STATE_PROP_NAME, 2)));
  ASSERT_EQ(1, aaApi_SelectWorkflow(2));
  EXPECT_EQ("Short", U(aaApi_GetWorkflowStringProperty(WORKFLOW_PROP_NAME, 0)));
  EXPECT_EQ(0, aaApi_SelectWorkflow(0));
  EXPECT_EQ(1, aaApi_SelectApplication(9));
  EXPECT_EQ("Acrobat PDF", U(aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0)));
  EXPECT_EQ(0, aaApi_SelectApplication(0));
}

TEST_F(Documents, CopiesAreWholeIntoNewAndOverExistingFiles) {
  // Larger than one buffer of the copy and without a repeating pattern, so a short or
  // misplaced write shows.
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7919 + i / 251) & 0xff);
  const std::string src = root_ + "/big.bin";
  WriteAll(src, bytes);
  const std::wstring wsrc = W(src);
  LONG doc = 0, rec = 0;
  wchar_t working[256] = {};
  ASSERT_TRUE(aaApi_CreateDocument(&doc, folder_, 0, 0, 10, 1, 0, 0, wsrc.c_str(), L"BIG.bin", L"BIG", L"",
                                   nullptr, 1, 0, working, 256, &rec));
  EXPECT_EQ(bytes, ReadAll(U(working)));   // the working copy of the check-out
  ASSERT_TRUE(aaApi_FreeDocument(folder_, doc, aaApi_GetCurrentUserId()));
  // A working file of that name already there (longer) is replaced whole; the content is whole too.
  WriteAll(pwc::WorkingFolder() + "/BIG2.bin", bytes + bytes);
  LONG doc2 = 0;
  ASSERT_TRUE(aaApi_CreateDocument(&doc2, folder_, 0, 0, 10, 1, 0, 0, wsrc.c_str(), L"BIG2.bin", L"BIG2", L"",
                                   nullptr, 1, 0, working, 256, &rec));
  EXPECT_EQ(pwc::WorkingFolder() + "/BIG2.bin", U(working));
  EXPECT_EQ(bytes, ReadAll(U(working)));
  EXPECT_EQ(bytes, ReadAll(ds_ + "/" + pwc::kStorageFolder + "/" + std::to_string(doc2)));

  // Into a fresh folder, and over a longer file of the same name, which it replaces whole.
  const std::string fresh = root_ + "/fresh", existing = root_ + "/existing";
  std::filesystem::create_directories(fresh);
  std::filesystem::create_directories(existing);
  WriteAll(existing + "/BIG.bin", bytes + bytes);
  wchar_t out[512];
  for (const std::string& folder : {fresh, existing}) {
    const std::wstring wfolder = W(folder);
    ASSERT_TRUE(aaApi_CopyOutDocument(folder_, doc, wfolder.c_str(), out, 512)) << folder;
    EXPECT_EQ(folder + "/BIG.bin", U(out));
    EXPECT_EQ(bytes, ReadAll(U(out))) << folder;
  }

  // A content that cannot be read: the copy fails, creates nothing new and leaves an existing
  // file as it was.
  std::filesystem::remove(ds_ + "/" + pwc::kStorageFolder + "/" + std::to_string(doc));
  std::filesystem::remove(fresh + "/BIG.bin");
  WriteAll(existing + "/BIG.bin", "kept");
  for (const std::string& folder : {fresh, existing}) {
    const std::wstring wfolder = W(folder);
    EXPECT_FALSE(aaApi_CopyOutDocument(folder_, doc, wfolder.c_str(), out, 512)) << folder;
    EXPECT_NE(0, aaApi_GetLastErrorId());
  }
  EXPECT_FALSE(std::filesystem::exists(fresh + "/BIG.bin"));
  EXPECT_EQ("kept", ReadAll(existing + "/BIG.bin"));
  EXPECT_EQ((std::vector<std::string>{"BIG.bin"}), [&] {
    std::vector<std::string> names;   // no partial copy left beside it
    for (const auto& e : std::filesystem::directory_iterator(existing)) names.push_back(e.path().filename());
    return names;
  }());
}

}  // namespace
