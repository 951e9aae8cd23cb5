// A fresh datasource per test under a temporary prefix, filled from a small seed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/temp_prefix.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

// Gives each test its own seeded datasource under a temporary prefix. SetUp creates and seeds it,
// acts as user tester, then resolves one seeded folder and its environment table into ids that the
// helpers share. Those helpers chain: Doc turns a name into a document id, Record turns that into
// an attribute record, and Value reads one column as text. They run library selections, so a
// helper call in the middle of a test replaces an earlier selection of the same kind. In the seed,
// ABC_1/B read as a LIKE pattern would also match ABC%1/B and, ignoring case, abcx1/b.
inline const char* kTestSeed = R"(
user | tester
user | other
application | 1 | MicroStation
application | 9 | Acrobat PDF
state | 1 | 1.Create
state | 2 | 2.Distribute
state | 7 | 7.Published
state | 8 | 8.Previous Revision
workflow | 1 | Lifecycle | 1, 2, 7, 8
workflow | 2 | Short | 1, 2
environment | 1 | Drawings | 1 | dms_test
columns | Drawings | text | TITLE1, TITLE2, DRAWING_NO, REVISION_NO, DOCUMENT_NATURE, C6, C7, C8, C9, C10
columns | Drawings | integer | SHEETS
attrdef | Drawings | TITLE1 | label=Title | default=SELECT TITLE1 FROM dms_test WHERE A_ATTRNO = 1
attrdef | Drawings | TITLE2 | flags=128 | changeable=2
folder | Projects | env=Drawings | workflow=Lifecycle
folder | Projects\Area\Drawings
folder | Projects\Area\Drawings\Sub
folder | Projects\Other | workflow=Short
document | Projects\Area\Drawings | ABC_1/B | file=ABC_1_B.dgn | content=alpha | app=1
attr | TITLE1 | First
attr | DRAWING_NO | ABC_1
document | Projects\Area\Drawings | ABC%1/B | file=ABCx1_B.dgn | content=beta
document | Projects\Area\Drawings | abcx1/b | file=empty.dgn
document | Projects\Area\Drawings | LOCKED | file=locked.dgn | content=gamma | holder=other
)";

inline std::wstring W(const std::string& s) { return pwc::ToWide(s); }
// A null pointer becomes "<null>", so an expectation can tell a missing value from an empty
// string.
inline std::string U(LPCWSTR w) { return w ? pwc::ToUtf8(w) : std::string("<null>"); }
// Binary mode keeps line endings as stored; a file that cannot be opened reads as an empty string.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void WriteAll(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is flushed before a
  // caller reads the file back.
  std::ofstream(path, std::ios::binary) << text;
}
// The entry names of a folder (none when it cannot be read).
inline std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

class DatasourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = std::make_unique<corvane_test::ScopedPrefix>("pwclient_test");
    root_ = prefix_->root();
    ds_ = root_ + "/ds";
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(ds_, true, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(kTestSeed, root_, &error)) << error;
    ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
    // Pending column values live in the library, not in the fixture, so both sets are dropped
    // before the test body starts.
    aaApi_FreeLinkDataUpdateDesc();
    aaApi_FreeLinkDataInsertDesc();
    folder_ = aaApi_GetProjectIdByNamePath(L"Projects\\Area\\Drawings");
    ASSERT_GT(folder_, 0);
    ASSERT_EQ(1, aaApi_GetEnvTableInfoByProject(folder_, &env_, &table_, &idColumn_));
  }
  void TearDown() override {
    // Close first: the datasource lives under the prefix that the next line gives up.
    pwc::CloseDatasource();
    prefix_.reset();
  }
  // The id of the document of that name in the test folder (0 when none).
  LONG Doc(const std::string& name, LONG folder = 0) {
    std::wstring n = W(name);
    // Anything but exactly one match gives 0, so an ambiguous name looks the same as an absent
    // one.
    if (aaApi_SelectDocumentsByNameProp(folder ? folder : folder_, nullptr, n.c_str(), nullptr, nullptr) != 1) return 0;
    return aaApi_GetDocumentId(0);
  }
  LONG Record(LONG doc, LONG folder = 0) { return pwc::AttRecordOf(folder ? folder : folder_, doc); }
  // A record's value of a column (by name), "<null>" for no value.
  std::string Value(LONG record, const std::string& column) {
    LONG cols = 0;
    if (aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_RECORD, record, 0, nullptr, &cols, nullptr, 0) != 1)
      return "<no record>";
    // Here c is a position in the selection, counted from 0, not the column id that ColumnId
    // returns.
    for (LONG c = 0; c < cols; ++c)
      if (U(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c)) == column)
        return U(aaApi_GetLinkDataColumnValue(0, c));
    return "<no column>";
  }
  LONG ColumnId(const std::string& column) {
    LONG n = aaApi_SelectColumnsByTable(table_);
    for (LONG i = 0; i < n; ++i)
      if (U(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i)) == column)
        return aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i);
    return 0;
  }
  std::unique_ptr<corvane_test::ScopedPrefix> prefix_;
  std::string root_, ds_;
  LONG folder_ = 0, env_ = 0, table_ = 0, idColumn_ = 0;
};
