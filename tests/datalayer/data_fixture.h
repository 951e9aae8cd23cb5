// A fresh datasource per test: the demo seed plus a second drawing environment whose columns
// stand in another order (and lack some known names), opened under a temporary prefix.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../shell/shell_fixture.h"
#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/lookup.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "winapi/winapi.h"

// The extra environment: the same kind of drawing record with TITLE2 first, TITLE1 later and
// no TITLE3 at all.
inline const char* const kTestSeed = R"SEED(
environment | 7 | Reordered | 7 | dms_reordered
columns | Reordered | text | TITLE2, REVISION_NO, DRAWING_NO, COMMENTS, TITLE1, DOCUMENT_NATURE
folder | Other | env=Reordered | workflow=Drawing Lifecycle
document | Other | OT-1/A | file=OT-1_A.dgn | app=MicroStation | content=other design file
attr | TITLE1 | OTHER TITLE
attr | TITLE2 | OTHER SUB
attr | COMMENTS | keep me
document | Published | TOP-1/A | file=TOP-1_A.pdf | app=Acrobat PDF
attr | DOCUMENT_NATURE | Published
)SEED";

class DataTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ResetAttColumnIndexForTest();
    AttColumnNames.clear();
    NoTouchAtts.clear();
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(pwc::DemoSeed(), root, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(kTestSeed, root, &error)) << error;
    SysDir = "C:\\sys\\";
    win::CreateFolderTree("C:\\sys");
    win::CreateFolderTree("C:\\dl");
  }
  void TearDown() override {
    pwc::CloseDatasource();
    ResetAttColumnIndexForTest();
    AttColumnNames.clear();
    NoTouchAtts.clear();
    ShellTest::TearDown();
  }

  struct Doc {
    int32_t projectId = 0;
    int32_t documentId = 0;
    int32_t attRecordId = 0;
  };
  // A document by folder path and name.
  // A document made by a direct call of the client, as another program or workstation makes one (no
  // note in this run's journal); leaveOut 1: checked out to this user, the working file in `working`.
  static bool CreateByHand(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view source,
                           std::string_view file, std::string_view name, std::string_view description, int leaveOut,
                           int32_t& documentId, int32_t& attRecordId, std::string* working = nullptr) {
    wchar_t workingFile[256] = L"c:\\temp\\tempfile.tmp";
    LONG doc = 0, record = 0;
    const BOOL ok = aaApi_CreateDocument(&doc, projectId, 0, 0, 10, applicationId, departmentId, 0,
                                         win::Widen(source).c_str(), win::Widen(file).c_str(), win::Widen(name).c_str(),
                                         win::Widen(description).c_str(), nullptr, leaveOut, 0, workingFile, 256, &record);
    documentId = doc;
    attRecordId = record;
    if (working) *working = win::Narrow(workingFile);
    return ok != 0;
  }
  Doc Find(const char* folder, const char* name) {
    Doc d;
    d.projectId = FindProjectByPath(folder);
    Finddocname(name, d.projectId, nullptr, nullptr, d.documentId);
    d.attRecordId = pwc::AttRecordOf(d.projectId, d.documentId);
    EXPECT_NE(d.attRecordId, 0) << folder << " " << name;
    return d;
  }
  // The document's current value (the name path's getter).
  std::string Att(const Doc& d, const char* name) {
    std::string value;
    GetDocAtt(d.projectId, d.documentId, 0, name, value);
    return value;
  }
  std::string SysFile(const char* name) { return Slurp(win::MapPath(SysDir + name)); }
};
