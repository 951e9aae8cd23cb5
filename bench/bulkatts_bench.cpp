// "Bulk Attribute Update" of DOCS documents of one folder with three ticked attributes (the
// dialog run from a UI script, OK pressed), against the bare pending-update path of the client
// for the same documents and values: select the record, three column updates, one flush a
// document. Best of ROUNDS runs each, taking turns, with new values every run.
// usage: bulkatts_bench [DOCS...]   (default 1000 10000; ROUNDS from the environment, default 3)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "attributes/bulkatts.h"
#include "baresql.h"
#include "benchargs.h"
#include "common/temp_prefix.h"
#include "data/lookup.h"
#include "editfields.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"

namespace {

using benchargs::Clock;
using benchargs::Since;

// The labels First, Second and Third are the field names the UI script in ModuleRun uses, so a
// label changed here must change there too. C04 to C10 carry no label and are not updated by
// either run.
const char* kSeed = R"(
user | designer | Designer
state | 1 | 1.Create
workflow | 1 | Lifecycle | 1
environment | 1 | Drawings | 1 | dms_bench
columns | Drawings | text | C01, C02, C03, C04, C05, C06, C07, C08, C09, C10
attrdef | Drawings | C01 | label=First
attrdef | Drawings | C02 | label=Second
attrdef | Drawings | C03 | label=Third
folder | Projects | env=Drawings | workflow=Lifecycle
folder | Projects\F
)";

using baresql::Exec;
using baresql::Stmt;

// Parallel arrays: index k describes the same document in all three. BulkAttrMod gets them as bare
// pointers with one shared count, so their lengths must stay equal.
std::vector<uint32_t> projects, documents, records;

void Build(int docs) {
  const int32_t folder = FindProjectByPath("Projects/F");
  Exec("BEGIN");
  Stmt d("INSERT INTO documents(id, project_id, name, file_name, workflow_id, state_id, guid) "
         "VALUES(?1, ?2, ?3, ?4, 1, 1, randomblob(16))");
  // Documents are numbered from 1, and the INSERT below reuses the document id as A_ATTRNO, which
  // is why records can be filled with the same number before the rows exist.
  for (int i = 1; i <= docs; ++i) {
    const std::string name = "DOC-" + std::to_string(i);
    d.Int(1, i).Int(2, folder).Text(3, name).Text(4, name + ".dgn").Run();
    projects.push_back(uint32_t(folder));
    documents.push_back(uint32_t(i));
    records.push_back(uint32_t(i));
  }
  // One statement makes all attribute rows from the documents just inserted, so it has to follow
  // the loop.
  Exec("INSERT INTO dms_bench(A_ATTRNO, C01, C02, C03, C04) SELECT id, 'a', 'b', 'c', 'd' FROM documents");
  Exec("INSERT INTO links(table_id, record_id, item_type, project_id, document_id) "
       "SELECT 1, id, 1, project_id, id FROM documents");
  Exec("COMMIT");
}

// A row counts only if all three columns hold the value, and the total must equal the number of
// documents. One missed column in one document is enough to fail the run.
bool AllHold(const std::string& value) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(pwc::Db(), "SELECT count(*) FROM dms_bench WHERE C01 = ?1 AND C02 = ?1 AND C03 = ?1", -1, &s,
                     nullptr);
  sqlite3_bind_text(s, 1, value.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(s);
  const bool all = sqlite3_column_int(s, 0) == (int)documents.size();
  sqlite3_finalize(s);
  return all;
}

double ModuleRun(const std::string& root, const std::string& value) {
  // Each attribute needs two entries, its tick and its value. The closing press=OK is the answer
  // that accepts the dialog.
  std::ofstream(root + "/ui.script") << "dialog | title=Attributes | First tick=1 | First=" << value
                                     << " | Second tick=1 | Second=" << value << " | Third tick=1 | Third=" << value
                                     << " | press=OK\n";
  setenv("CORVANE_UI_SCRIPT", (root + "/ui.script").c_str(), 1);
  mfc::ResetUi();
  // Writing the script and resetting the UI are left out of the time; running the scripted dialog
  // is part of it.
  auto t = Clock::now();
  BulkAttrMod(projects.data(), documents.data(), records.data(), (int)documents.size());
  return Since(t);
}

double BareRun(const std::string& value) {
  auto t = Clock::now();
  LONG environment = 0, table = 0, idColumn = 0;
  // One lookup serves the whole run, because Build puts all documents into the same folder. It is
  // timed, but its cost is spread over all of them.
  aaApi_GetEnvTableInfoByProject((LONG)projects[0], &environment, &table, &idColumn);
  // Widening character by character is correct for ASCII only, which holds for values such as
  // "B0".
  const std::wstring text(value.begin(), value.end());
  for (size_t k = 0; k < documents.size(); ++k) {
    LONG columns = 0;
    aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_RECORD, (LONG)records[k], 0, nullptr, &columns, nullptr, 0);
    // Pending column values are dropped before the new ones are set, so the flush below carries
    // just the three of this document.
    aaApi_FreeLinkDataUpdateDesc();
    // Column 1 is A_ATTRNO, so 2, 3 and 4 are C01, C02 and C03, the columns AllHold tests.
    for (LONG column : {2, 3, 4}) aaApi_UpdateLinkDataColumnValue(table, column, text.c_str());
    aaApi_UpdateEnvAttr(table, (LONG)records[k]);
  }
  return Since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = benchargs::Sizes(argc, argv, {1000, 10000});
  const int rounds = benchargs::EnvCount("ROUNDS", 3);
  explorer::WireEditFields();
  std::printf("%8s %12s %12s %8s %13s\n", "docs", "module s", "bare s", "ratio", "module us/doc");
  for (int docs : sizes) {
    corvane_test::ScopedPrefix prefix("bulkatts_bench");
    const std::string root = prefix.root();
    // The file lists the same three columns that are labelled in the seed and ticked in the
    // script.
    prefix.Touch("drive_c/Corvane/sys/bulk_attributes.txt", "C01\nC02\nC03\n");
    prefix.Touch("drive_c/Corvane/logs/.keep");
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    std::string error;
    if (!pwc::OpenDatasource(root + "/ds", true, &error) || !pwc::ApplySeed(kSeed, root, &error)) {
      std::fprintf(stderr, "bulkatts_bench: %s\n", error.c_str());
      return 1;
    }
    // Build appends to the arrays. Without clearing, the 10000 run would still carry the 1000
    // entries of the size before and AllHold would expect 11000 rows.
    projects.clear(), documents.clear(), records.clear();
    Build(docs);
    CreateLogFile("BENCH");
    double best = 1e9, bestBare = 1e9;
    for (int r = 0; r < rounds; ++r) {
      // Round 0 writes "M0" and then "B0", round 1 "M1" and "B1". As no value repeats within a
      // size, AllHold cannot pass on what an earlier run left behind.
      const std::string a = "M" + std::to_string(r), b = "B" + std::to_string(r);
      best = std::min(best, ModuleRun(root, a));
      if (!AllHold(a)) {
        std::fprintf(stderr, "bulkatts_bench: the module did not write every document\n");
        return 1;
      }
      bestBare = std::min(bestBare, BareRun(b));
      if (!AllHold(b)) {
        std::fprintf(stderr, "bulkatts_bench: the bare run did not write every document\n");
        return 1;
      }
    }
    // The last figure is microseconds for one document: 2 s for 10000 documents gives 200.0.
    std::printf("%8d %12.3f %12.3f %8.2f %13.1f\n", docs, best, bestBare, best / bestBare, best * 1e6 / docs);
    std::fflush(stdout);
    pwc::CloseDatasource();
    unsetenv("CORVANE_UI_SCRIPT");
  }
  return 0;
}
