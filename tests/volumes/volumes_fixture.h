// The end-to-end fixture of the revision-pair commands: a prefix laid out by scripts/install
// (HostRunTest's installed copy), a datasource seeded with a native/published pair of a drawing,
// real PDFs made with Ghostscript, pwexplorer runs as the designer with a UI script, and a reader
// of the datasource straight from its SQLite file (independent of the client library).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "common/host_run.h"

namespace volumes_test {

namespace fs = std::filesystem;

using corvane_test::MakePdf;
using corvane_test::PdfPages;
using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

// One document as the datasource holds it.
struct Doc {
  long long id = 0;
  std::string fileName, state, holder, content;
  std::map<std::string, std::string> atts;
};

// Reads the datasource's SQLite file directly.
class DsReader {
 public:
  explicit DsReader(const fs::path& folder) : folder_(folder) {
    sqlite3_open_v2((folder / "datasource.db").c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  }
  ~DsReader() { sqlite3_close(db_); }

  std::vector<std::vector<std::string>> Query(const std::string& sql, const std::vector<std::string>& args = {}) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
      return rows;
    }
    for (size_t i = 0; i < args.size(); ++i) sqlite3_bind_text(s, int(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(s);
    return rows;
  }

  // The folder's id by its '\' path; 0 when none.
  long long Folder(const std::string& path) {
    long long id = 0;
    size_t start = 0;
    while (start <= path.size()) {
      size_t sep = path.find('\\', start);
      std::string level = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
      auto rows = id ? Query("SELECT id FROM projects WHERE name = ?1 AND parent_id = ?2", {level, std::to_string(id)})
                     : Query("SELECT id FROM projects WHERE name = ?1 AND parent_id IS NULL", {level});
      if (rows.empty()) return 0;
      id = std::stoll(rows[0][0]);
      if (sep == std::string::npos) break;
      start = sep + 1;
    }
    return id;
  }

  // Names of the folder's active documents, by id.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& r : Query("SELECT name FROM documents WHERE project_id = ?1 AND active_id IS NULL ORDER BY id",
                         {std::to_string(Folder(folder))}))
      names.push_back(r[0]);
    return names;
  }

  // The document of that name in the folder; id 0 when none.
  Doc Get(const std::string& folder, const std::string& name) {
    Doc d;
    auto rows = Query(
        "SELECT d.id, coalesce(d.file_name, ''), coalesce(s.name, ''), coalesce(u.name, '') FROM documents d "
        "LEFT JOIN states s ON s.id = d.state_id LEFT JOIN users u ON u.id = d.out_user_id "
        "WHERE d.project_id = ?1 AND d.name = ?2 AND d.active_id IS NULL",
        {std::to_string(Folder(folder)), name});
    if (rows.empty()) return d;
    d.id = std::stoll(rows[0][0]);
    d.fileName = rows[0][1];
    d.state = rows[0][2];
    d.holder = rows[0][3];
    d.content = ReadText(folder_ / "storage" / std::to_string(d.id));
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT * FROM dms_drawings WHERE A_ATTRNO = (SELECT record_id FROM links WHERE document_id = ?1)",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, d.id);
    if (sqlite3_step(s) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        if (t && *t) d.atts[sqlite3_column_name(s, c)] = reinterpret_cast<const char*>(t);
      }
    sqlite3_finalize(s);
    return d;
  }

  // The members' names of the set of that name in the folder, in order.
  std::vector<std::string> SetMembers(const std::string& folder, const std::string& setName) {
    std::vector<std::string> names;
    for (auto& r : Query("SELECT d.name FROM sets s JOIN set_members m ON m.set_id = s.id JOIN documents d "
                         "ON d.id = m.document_id WHERE s.project_id = ?1 AND s.name = ?2 ORDER BY m.rowid",
                         {std::to_string(Folder(folder)), setName}))
      names.push_back(r[0]);
    return names;
  }

  long long DocumentCount() { return std::stoll(Query("SELECT count(*) FROM documents")[0][0]); }

 private:
  fs::path folder_;
  sqlite3* db_ = nullptr;
};

constexpr const char* kNativeFolder = "Projects\\Plant\\Native\\Drawings";
constexpr const char* kPublishedFolder = "Projects\\Plant\\Published\\Native\\Drawings";

// Every column the commands read or write.
inline std::string SeedHead() {
  return "user | designer | Designer\n"
         "user | other | Another designer\n"
         "application | 1 | MicroStation\n"
         "application | 4 | Microsoft Word\n"
         "application | 9 | Acrobat PDF\n"
         "state | 1 | 1.Create\n"
         "state | 2 | 2.Distribute\n"
         "state | 7 | 7.Published\n"
         "state | 9 | 8.Previous Revision (Published)\n"
         "state | 38 | 8.Previous Revision\n"
         // The native workflow lists the published previous state first.
         "workflow | 1 | Drawing Lifecycle | 1, 2, 7, 9, 38\n"
         "workflow | 2 | Published Lifecycle | 1, 2, 7, 9\n"
         "environment | 1 | Drawings | 1 | dms_drawings\n"
         "columns | Drawings | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, LOCATION, SUBLOCATION\n"
         "columns | Drawings | text | DOCUMENT_TYPE, APPROVAL_STATUS, REVISION_STATUS, REVISION_COMMENT, REVISION_DATE\n"
         "columns | Drawings | text | ENTERPRISE_STATUS, DRAWN_BY, COMPANY_NAME, OWNER_NAME, AUTHORISING_PERSON\n"
         "columns | Drawings | text | VENDOR_NAME, VENDOR_DOCUMENT_NO, CONTRACT_NUMBER, SUPPLIER, PURCHASE_ORDER_NO\n"
         "columns | Drawings | text | ASSET_GROUP, TRANSMITTAL_NO, DOCUMENT_NATURE, DOCUMENT_TYPE_CODE, LOCATION_PREFIX\n"
         "columns | Drawings | text | PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO, SHEET_VOLUME_NO, REVISION_NO, DOCUMENT_ID\n"
         "folder | Projects | env=Drawings | workflow=Drawing Lifecycle\n"
         "folder | Projects\\Plant\\Native\\Drawings\n"
         "folder | Projects\\Plant\\Published\\Native\\Drawings | workflow=Published Lifecycle\n"
         "folder | dmsSystem | env=Drawings | workflow=Drawing Lifecycle\n"
         "folder | dmsSystem\\Lookup List\\Company\n"
         "document | dmsSystem\\Lookup List\\Company | Demo Engineering\n"
         "folder | dmsSystem\\Lookup List\\Location\n"
         "document | dmsSystem\\Lookup List\\Location | North Site\n"
         "folder | dmsSystem\\Lookup List\\SubLocation\n"
         "folder | dmsSystem\\Lookup List\\Revision Status\n"
         "document | dmsSystem\\Lookup List\\Revision Status | APPROVED\n"
         "document | dmsSystem\\Lookup List\\Revision Status | REDLINE\n"
         "folder | dmsSystem\\Lookup List\\Approval Status\n"
         "folder | dmsSystem\\Lookup List\\External Recipients\n";
}

// The old pair of drawing 660-M-12345 revision 2 (native design file, published PDF).
inline std::string OldPair(const std::string& nativeExtra = "") {
  return "document | Projects\\Plant\\Native\\Drawings | 660-M-12345/2 | file=660-M-12345_2.dgn | app=MicroStation "
         "| state=7.Published | content=old design file" + nativeExtra + "\n"
         "attr | DRAWING_NO | 660-M-12345/2\nattr | TITLE1 | PUMP HOUSE\nattr | TITLE2 | GENERAL ARRANGEMENT\n"
         "attr | TITLE4 | OLD\nattr | LOCATION | NORTH\nattr | DOCUMENT_NATURE | Native\n"
         "document | Projects\\Plant\\Published\\Native\\Drawings | 660-M-12345/2 | file=660-M-12345_2.pdf "
         "| app=Acrobat PDF | state=2.Distribute | content=old PDF\n"
         "attr | DRAWING_NO | 660-M-12345/2\nattr | TITLE1 | PUMP HOUSE\nattr | TITLE2 | GENERAL ARRANGEMENT\n"
         "attr | TITLE4 | OLD\nattr | DOCUMENT_NATURE | Published\n";
}

// A prefix laid out by scripts/install, with TEMP "C:\Temp" and a datasource in <prefix>/ds; the
// test is skipped where Ghostscript is missing.
class VolumesTest : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    CORVANE_NEED_GHOSTSCRIPT();
    InstallCopy();
    if (HasFatalFailure()) return;
    setenv("TEMP", "C:\\Temp", 1);
    setenv("USERNAME", "tester", 1);   // pwexplorer runs as the seeded designer
    WriteText(home / "sys" / "Commands.txt", "docKRLCreateVols docKRLUploadMarkup projKRLListDGNinfo\n");
    fs::create_directories(C("Temp"));
  }

  void Seed(const std::string& documents) { SeedText(SeedHead() + documents, "seed.txt"); }

  // Runs a document item on documents (FOLDER\NAME each) as designer; pwexplorer's exit code.
  // `extra` are more of pwexplorer's options.
  int Run(const std::string& item, const std::vector<std::string>& docs, const std::string& script,
          const std::string& extra = "") {
    return RunHost("run " + Quote(item) + " " + OnDocs(docs), script, Designer(extra));
  }
  int Run(const std::string& item, const std::string& doc, const std::string& script, const std::string& extra = "") {
    return Run(item, std::vector<std::string>{doc}, script, extra);
  }
  // pwexplorer's options of a run as designer, with `extra` after them.
  static std::string Designer(const std::string& extra = "") {
    return "--user designer" + (extra.empty() ? "" : " " + extra);
  }
};

}  // namespace volumes_test
