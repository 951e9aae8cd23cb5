// "Check attributes" on a folder (BulkCheckAtts) over PAIRS native/published pairs, a tenth of
// them with a TITLE1 typo to fix, against the same reads, comparisons and writes done with bare
// prepared SQL on the same connection: the folder's documents, each one's published twin by name,
// both halves' attribute rows, file names and workflow states, the checks' comparisons, the
// corrections (one transaction each), each pair's report file and the report lines. Sleeps are
// scaled to 0. Best of ROUNDS
// runs each, taking turns; the typos are put back (not timed) before every run.
// usage: attchecks_bench [PAIRS...]   (default 1000 10000; ROUNDS from the environment, default 3)
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "attributes/checkatts.h"
#include "baresql.h"
#include "benchargs.h"
#include "common/temp_prefix.h"
#include "data/lookup.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "shell/names.h"
#include "winapi/winapi.h"

namespace {

using benchargs::Clock;
using benchargs::Since;

// The twelve text columns are the ones BareRun reads back, and dms_bench is the table that Build,
// PutTyposBack and CountTypos address directly. The Published tree repeats the native path below
// its own root, so a pair differs by folder and not by document name.
const char* kSeed = R"(
user | designer | Designer
state | 1 | 1.Create
state | 2 | 2.Distribute
workflow | 1 | Lifecycle | 1, 2
environment | 1 | Drawings | 1 | dms_bench
columns | Drawings | text | DOCUMENT_NATURE, TITLE1, TITLE2, PLANT_AREA_CODE, LOCATION_PREFIX, SEQNO
columns | Drawings | text | DISCIPLINE_CODE, DISCIPLINE, REVISION_NO, DRAWING_NO, REVISION_STATUS, ENTERPRISE_STATUS
folder | Projects | env=Drawings | workflow=Lifecycle
folder | Projects\Plant\Drawings
folder | Published | env=Drawings | workflow=Lifecycle
folder | Published\Projects\Plant\Drawings
)";

using baresql::Exec;
using baresql::Stmt;

// Build looks these ids up again for each size, because each size opens a datasource of its own.
// Both runs depend on them, so Build has to come first.
int32_t nativeFolder = 0, publishedFolder = 0;

// PAIRS pairs with clean attributes; every tenth native half has TITLE1 "PROCES PLANT".
void Build(int pairs) {
  nativeFolder = FindProjectByPath("Projects/Plant/Drawings");
  publishedFolder = FindProjectByPath("Published/Projects/Plant/Drawings");
  // One transaction holds all the inserts; without it each row would be committed on its own and
  // the set-up would take far longer.
  Exec("BEGIN");
  // State 2 is "2.Distribute" in the seed, so BareRun's comparison with "1.Create" is made for
  // these documents but does not match.
  Stmt d("INSERT INTO documents(id, project_id, name, file_name, workflow_id, state_id, guid) "
         "VALUES(?1, ?2, ?3, ?4, 1, 2, randomblob(16))");
  Stmt r("INSERT INTO dms_bench(A_ATTRNO, DOCUMENT_NATURE, TITLE1, TITLE2, PLANT_AREA_CODE, SEQNO, DISCIPLINE_CODE, "
         "DISCIPLINE, REVISION_NO, DRAWING_NO, REVISION_STATUS) VALUES(?1, ?2, ?3, 'GENERAL', '660', ?4, 'M', "
         "'MECHANICAL', 'B', ?5, 'APPROVED')");
  // Parameter ?1 fills both record_id and document_id, since Build gives a document and its
  // attribute row the same number.
  Stmt l("INSERT INTO links(table_id, record_id, item_type, project_id, document_id) VALUES(1, ?1, 1, ?2, ?1)");
  // Counting starts at 1, and pair i takes the ids 2i (native) and 2i + 1 (published): pair 10
  // becomes documents 20 and 21. PutTyposBack relies on this numbering.
  for (int i = 1; i <= pairs; ++i) {
    char seq[16];
    // Padding to five digits turns pair 10 into "00010", which gives the name "660-M-00010/B" for
    // both halves and the files "660-M-00010_B.dgn" and "660-M-00010_B.pdf".
    std::snprintf(seq, sizeof seq, "%05d", i);
    const std::string name = std::string("660-M-") + seq + "/B";
    for (int half = 0; half < 2; ++half) {
      const int id = 2 * i + half;
      const int32_t folder = half ? publishedFolder : nativeFolder;
      d.Int(1, id).Int(2, folder).Text(3, name).Text(4, std::string("660-M-") + seq + (half ? "_B.pdf" : "_B.dgn"));
      // Row() only steps the INSERT, which returns no row. The Reset() after it is needed before
      // the next binding, because SQLite refuses to bind to a statement that was stepped and not
      // reset.
      d.Row();
      d.Reset();
      r.Int(1, id).Text(2, half ? "Published" : "Native")
          .Text(3, !half && i % 10 == 0 ? "PROCES PLANT" : "PROCESS PLANT PUMPS").Text(4, seq).Text(5, name);
      r.Row();
      r.Reset();
      l.Int(1, id).Int(2, folder);
      l.Row();
      l.Reset();
    }
  }
  Exec("COMMIT");
}

// Both runs correct the typos in the table, so this must precede each of them or the later one
// would have nothing to fix. The native half of pair i has record 2i: pairs 10, 20 and 30 are
// records 20, 40 and 60, and 1000 pairs give 100 rows.
void PutTyposBack(int pairs) {
  Exec("BEGIN");
  Stmt u("UPDATE dms_bench SET TITLE1 = 'PROCES PLANT' WHERE A_ATTRNO = ?1");
  for (int i = 10; i <= pairs; i += 10) {
    u.Int(1, 2 * i);
    u.Row();
    u.Reset();
  }
  Exec("COMMIT");
}

// Zero after a run shows that it really made the corrections and was not quick by skipping them. A
// count without GROUP BY yields one row even when nothing matches, so the result of Row() is not
// tested.
int CountTypos() {
  Stmt c("SELECT count(*) FROM dms_bench WHERE TITLE1 = 'PROCES PLANT'");
  c.Row();
  return (int)c.ColInt(0);
}

double ModuleRun(const std::string& root) {
  // The stream is a temporary that is closed at the end of this statement, so the script is
  // complete on disk before BulkCheckAtts runs. It holds the answers for a file dialog and a
  // message box.
  std::ofstream(root + "/ui.script") << "file | title=Select Report File | path=C:\\Reports\\module.txt\n"
                                        "box | caption=Corvane | press=No\n";
  setenv("CORVANE_UI_SCRIPT", (root + "/ui.script").c_str(), 1);
  mfc::ResetUi();
  // These three are zeroed before the clock starts, so a run does not begin with the values the
  // previous one left.
  PlantAreaCount = 0;
  RequiredAttsLoaded = 0;
  Title1FixesLoaded = 0;
  auto t = Clock::now();
  BulkCheckAtts((uint32_t)nativeFolder);
  return Since(t);
}

// The same work with prepared statements on the connection.
double BareRun(const std::string& root) {
  auto t = Clock::now();
  std::map<std::string, std::string> areas;
  {
    // Reading the area list belongs to the measured time. "660 PROCESS PLANT" is split at the
    // first blank into the key "660" and the text "PROCESS PLANT".
    std::ifstream in(win::MapPath("C:\\Corvane\\sys\\plantareas.txt"));
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      size_t blank = line.find(' ');
      // A line without a blank becomes a key with an empty text, which is found in any title, so
      // such an area never counts as an error. For a repeated key the last line wins.
      areas[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
  }
  // The same two names stand in the Required_Atts.txt that main writes; change both together or
  // the two runs check different things.
  const char* required[] = {"TITLE2", "FILENAME"};
  std::FILE* report = std::fopen((root + "/bare.txt").c_str(), "w");
  const std::string pairPath = root + "/bare_pair.txt";
  Stmt list("SELECT id, name FROM documents WHERE project_id = ?1 AND active_id IS NULL ORDER BY id");
  Stmt twin("SELECT id FROM documents WHERE project_id = ?1 AND name = ?2 AND active_id IS NULL LIMIT 1");
  // INDEXED BY makes the preparation fail if links_by_document cannot be used, and Stmt then ends
  // the program, so a slow table scan cannot slip into the baseline.
  Stmt record("SELECT record_id FROM links INDEXED BY links_by_document WHERE document_id = ?1 AND table_id = 1 LIMIT 1");
  Stmt row("SELECT DOCUMENT_NATURE, TITLE1, TITLE2, PLANT_AREA_CODE, LOCATION_PREFIX, SEQNO, DISCIPLINE_CODE, "
           "DISCIPLINE, REVISION_NO, DRAWING_NO, REVISION_STATUS, ENTERPRISE_STATUS FROM dms_bench WHERE A_ATTRNO = ?1");
  Stmt doc("SELECT d.file_name, s.name FROM documents d LEFT JOIN states s ON s.id = d.state_id WHERE d.id = ?1");
  Stmt fix("UPDATE dms_bench SET TITLE1 = ?1 WHERE A_ATTRNO = ?2");
  // The list is read to its end and reset before the pairs are worked on, so this query is no
  // longer open while the corrections are committed.
  std::vector<std::pair<long long, std::string>> natives;
  list.Int(1, nativeFolder);
  while (list.Row()) natives.emplace_back(list.ColInt(0), list.Col(1));
  list.Reset();
  std::fprintf(report, "\nFolder\tProjects/Plant/Drawings: %d Documents", (int)natives.size());
  int total = 0;
  for (const auto& [nativeId, name] : natives) {
    twin.Int(1, publishedFolder).Text(2, name);
    // Without a twin the id is 0. The lookups for that half then find nothing and its values stay
    // empty. Build gives each native document a twin, so this does not occur with its data.
    long long pubId = twin.Row() ? twin.ColInt(0) : 0;
    twin.Reset();
    std::string lines;
    int count = 0;
    for (long long id : {pubId, nativeId}) {
      count = 0;
      record.Int(1, id);
      long long rec = record.Row() ? record.ColInt(0) : 0;
      record.Reset();
      row.Int(1, rec);
      // The indexes follow the select list of row, from v[0] for DOCUMENT_NATURE to v[11] for
      // ENTERPRISE_STATUS. A missing row leaves twelve empty strings, and Col() turns NULL into an
      // empty string too, so the checks need only one test for both.
      std::vector<std::string> v(12);
      if (row.Row())
        for (int c = 0; c < 12; ++c) v[c] = row.Col(c);
      row.Reset();
      doc.Int(1, id);
      std::string file, state;
      if (doc.Row()) file = doc.Col(0), state = doc.Col(1);
      doc.Reset();
      lines += name + (id == pubId ? " (published)" : "   (native)");
      // The code, the nature, the typo, the area against the title, the discipline, the
      // required attributes, the revision and workflow states.
      if (v[3].empty() || v[5].empty() || v[6].empty() || v[8].empty() || v[9].empty()) ++count;
      if (!win::EqualNoCase(v[0], id == pubId ? "Published" : "Native")) lines += " DOCUMENT_NATURE";
      // The two wrong spellings and their replacement match the line main writes to
      // Title1_Fixes.txt; Build and PutTyposBack produce only the first.
      if (win::EqualNoCase(v[1], "PROCES PLANT") || win::EqualNoCase(v[1], "PROCESS PLNT")) {
        // Each correction gets its own transaction, so 1000 pairs cost 100 commits.
        Exec("BEGIN");
        fix.Text(1, "PROCESS PLANT").Int(2, rec);
        fix.Row();
        fix.Reset();
        Exec("COMMIT");
        lines += "\tfixed TITLE1 typo '" + v[1] + "'->'PROCESS PLANT' \n";
        // The copy in memory must change as well, before the area check: "PROCESS PLANT" contains
        // the text of area 660, whereas "PROCES PLANT" would be counted a second time.
        v[1] = "PROCESS PLANT";
        ++count;
      }
      auto area = areas.find(v[3]);
      std::string title = v[1];
      // Only the title is put in upper case, so the texts in plantareas.txt have to be upper case
      // already to be found. A code that is not in the list skips the comparison.
      for (char& ch : title) ch = win::ToUpper1252(ch);
      if (area != areas.end() && title.find(area->second) == std::string::npos) ++count;
      if (v[6] == "M" && !win::EqualNoCase(v[7], "MECHANICAL")) ++count;
      for (const char* req : required)
        if ((std::string(req) == "FILENAME" ? file : v[2]).empty()) ++count;
      if (v[10].empty()) ++count;
      if (win::EqualNoCase(state, "1.Create") && !v[10].empty() && !win::EqualNoCase(v[10], "NUMBER ISSUED")) ++count;
      if (count == 0) lines += "\tno errors\n";
    }
    // The pair's report file, replaced for every pair as the command does.
    if (std::FILE* pair = std::fopen(pairPath.c_str(), "r+b")) {
      std::fwrite(lines.data(), 1, lines.size(), pair);
      std::fflush(pair);
      if (ftruncate(fileno(pair), (off_t)lines.size()) != 0) std::perror("attchecks_bench");
      std::fclose(pair);
    } else if (std::FILE* fresh = std::fopen(pairPath.c_str(), "wb")) {
      std::fwrite(lines.data(), 1, lines.size(), fresh);
      std::fclose(fresh);
    }
    if (count) {
      std::fputs(lines.c_str(), report);
      total += count;
    }
  }
  // With Build's data the typo is the only error, so 1000 pairs end with a total of 100.
  std::fprintf(report, ", %d errors\n", total);
  std::fclose(report);
  return Since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = benchargs::Sizes(argc, argv, {1000, 10000});
  const int rounds = benchargs::EnvCount("ROUNDS", 3);
  std::printf("%8s %12s %12s %8s %14s\n", "pairs", "module s", "bare SQL s", "ratio", "module us/pair");
  for (int pairs : sizes) {
    corvane_test::ScopedPrefix prefix("attchecks_bench");
    const std::string root = prefix.root();
    setenv("TEMP", "C:\\Temp", 1);
    setenv("USERNAME", "bench", 1);
    // This area must agree with the PLANT_AREA_CODE and the titles in Build; another code or text
    // would change how many errors are counted.
    prefix.Touch("drive_c/Corvane/sys/plantareas.txt", "660 PROCESS PLANT\n");
    prefix.Touch("drive_c/Corvane/sys/Required_Atts.txt", "TITLE2\nFILENAME\n");
    prefix.Touch("drive_c/Corvane/sys/Title1_Fixes.txt", "typo | | PROCESS PLANT | PROCES PLANT | PROCESS PLNT\n");
    prefix.Touch("drive_c/Corvane/logs/.keep");
    prefix.Touch("drive_c/Temp/.keep");
    prefix.Touch("drive_c/Reports/.keep");
    // The folders are set in this order because SysDir is put together from HomeDir.
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    ModuleVersion = "3.7.5.8";
    std::string error;
    // The seed is applied only when the datasource has opened, and error carries the message of
    // whichever step failed.
    if (!pwc::OpenDatasource(root + "/ds", true, &error) || !pwc::ApplySeed(kSeed, root, &error)) {
      std::fprintf(stderr, "attchecks_bench: %s\n", error.c_str());
      return 1;
    }
    Build(pairs);
    // The start value is larger than any real run time, so the first round replaces it.
    double best = 1e9, bestBare = 1e9;
    for (int r = 0; r < rounds; ++r) {
      // Putting the typos back stays outside both timings, since each run starts its own clock.
      PutTyposBack(pairs);
      best = std::min(best, ModuleRun(root));
      if (CountTypos() != 0) {
        std::fprintf(stderr, "attchecks_bench: the module left typos unfixed\n");
        return 1;
      }
      PutTyposBack(pairs);
      bestBare = std::min(bestBare, BareRun(root));
      if (CountTypos() != 0) {
        std::fprintf(stderr, "attchecks_bench: the bare run left typos unfixed\n");
        return 1;
      }
    }
    // Seconds become microseconds for one pair: 0.5 s for 1000 pairs is printed as 500.0.
    std::printf("%8d %12.3f %12.3f %8.2f %14.1f\n", pairs, best, bestBare, best / bestBare, best * 1e6 / pairs);
    std::fflush(stdout);
    pwc::CloseDatasource();
    // The script named here lies under this size's root, and the next ModuleRun sets the path
    // again.
    unsetenv("CORVANE_UI_SCRIPT");
  }
  return 0;
}
