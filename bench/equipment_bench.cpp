// The equipment register's numbering and creation in a register of ENTRIES equipment entries
// (and as many valves in its "Embedded" folder), built with bulk SQL, against the same name
// look-ups and writes as bare prepared SQL on the same connection.
//   next entry: per step one equipment entry (duplicate test by name, CreateEquipDocument:
//     staging, creation, the 29 named writes) and one valve under it (the 19 free-number
//     look-ups, duplicate test, staging and CreateValveDocument from the template, which
//     links a second row staged after creation); the bare side makes the same rows, links
//     and one copy of the template, and writes the 29 values in one UPDATE;
//   existing records: the dialog's list under an equipment code (EquipSeriesRecords) against
//     one SELECT ... LIKE '%code%' over the folder.
// Best of ROUNDS (default 3) runs each, taking turns; STEPS entries a run (default 50).
// usage: equipment_bench [ENTRIES...]   (default 1000 10000)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "attributes/equipdialog.h"
#include "attributes/equipment.h"
#include "baresql.h"
#include "benchargs.h"
#include "common/temp_prefix.h"
#include "data/lookup.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"

namespace {

using benchargs::Clock;
using benchargs::Since;

using baresql::Die;
using baresql::Exec;
using baresql::Stmt;

int32_t pump = 0, embedded = 0;
LONG tableId = 0;
std::string tableName;

// The columns of the named writes, in their order.
const char* const kNamed[] = {"TAGNO", "SITE", "SITEDESC", "TYPE", "TYPE_MOD", "SEQID", "SUFFIX", "TYPE_COMBINED",
                              "DESCR", "EQUIPVALVE", "LEGACY", "LEGACYNO", "LEGACY_EQUIPNO", "STATUS",
                              "ASSET_GROUP", "EQUIPTYPE", "EQUIPSIZE", "COMMENTS", "DUTY", "FUNCTION",
                              "DRAWINGNO", "COMPANY", "ENGINEER", "PROJECT", "AUTHORIZER", "EQUIPNAME",
                              "TYPE_MODDESC", "TYPE_MODDESC_SUB", "EQUIPNO"};

// ENTRIES entries "123-PU<nnnn>A" in the pump folder and a valve "...-VM001" of each in Embedded,
// each with its attribute row and link.
void Build(int entries) {
  Exec("BEGIN");
  Stmt d("INSERT INTO documents(project_id, name, file_name, description, application_id, guid) "
         "VALUES(?1, ?2, ?3, ?2, 10, randomblob(16))");
  Stmt r("INSERT INTO " + tableName + "(TAGNO, TYPE, SEQID, SUFFIX, SITE, DESCR, STATUS) "
         "VALUES(?1, 'PU', ?2, 'A', '123', 'Pump', 'Active')");
  Stmt l("INSERT INTO links(table_id, record_id, item_type, project_id, document_id) VALUES(?1, ?2, 1, ?3, ?4)");
  for (int i = 0; i < entries; ++i) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "%04d", i % 10000);
    const std::string tag = std::string("123-PU") + seq + static_cast<char>('A' + i / 10000);
    for (int valve = 0; valve < 2; ++valve) {
      const std::string name = valve ? tag + "-VM001" : tag;
      d.Int(1, valve ? embedded : pump).Text(2, name).Text(3, name + ".eqn");
      d.Run();
      const long long doc = sqlite3_last_insert_rowid(pwc::Db());
      r.Text(1, name).Text(2, seq);
      r.Run();
      l.Int(1, tableId).Int(2, sqlite3_last_insert_rowid(pwc::Db())).Int(3, valve ? embedded : pump).Int(4, doc);
      l.Run();
    }
  }
  Exec("COMMIT");
}

std::string Tag(const char* side, int round, int step) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "123-PU%04d%s%d", step, side, round);
  return tag;
}

// The module's routines: per step the equipment entry and a valve under it.
double ModuleRun(const std::string& root, int round, int steps) {
  std::string script;
  for (int k = 0; k < steps; ++k)
    script += "box | text=Document successfully created | press=OK\n"
              "box | text=Entry successfully created in the Embedded folder | press=OK\n";
  const std::string path = root + "/ui" + std::to_string(round) + ".script";
  std::ofstream(path) << script;
  setenv("CORVANE_UI_SCRIPT", path.c_str(), 1);
  mfc::ResetUi();
  FillSampleEquip();
  EquipInitDone = 1;
  EquipProjectId = pump;
  EmbeddedProjectId = embedded;
  auto t = Clock::now();
  for (int k = 0; k < steps; ++k) {
    const std::string tag = Tag("M", round, k);
    EquipEmbeddedMode = 0;
    EquipSet(EQ_TAGNO, tag);
    EquipSet(EQ_EQUIPNO, tag.substr(4));
    EquipSet(EQ_SEQNO, "");
    int32_t found = 0, created = 0, valve = 0;
    if (Finddocname(tag.c_str(), pump, nullptr, nullptr, found) && found) Die("duplicate " + tag);
    if (!CreateEquipDocument(pump, 0, created) || !created) Die("module creation of " + tag);
    EquipEmbeddedMode = 1;
    std::vector<std::string> free;
    EquipFreeSequenceNumbers(tag, "VM", free);
    if (free.empty() || free[0] != "001") Die("free numbers under " + tag);
    EquipSet(EQ_EQUIPVALVE, "VM");
    EquipSet(EQ_SEQNO, free[0]);
    EquipSet(EQ_TAGNO, tag + "-VM" + free[0]);
    if (Finddocname(EquipGet(EQ_TAGNO), embedded, nullptr, nullptr, found) && found) Die("duplicate valve");
    LONG environmentId = 0, table = 0, idColumn = 0;
    aaApi_GetEnvTableInfoByProject(embedded, &environmentId, &table, &idColumn);
    StageEquipByPosition(table);
    if (!CreateValveDocument(pump, created, &EmbeddedProjectId, valve) || !valve) Die("module valve under " + tag);
  }
  return Since(t);
}

// The same look-ups and writes with prepared statements on the connection.
double BareRun(const std::string& root, int round, int steps) {
  const std::string storage = root + "/ds/" + pwc::kStorageFolder + "/";
  const std::string templatePath = root + "/drive_c/Corvane/sys/no_native.eqn";
  auto t = Clock::now();
  Stmt byName("SELECT id FROM documents WHERE project_id = ?1 AND name = ?2 AND active_id IS NULL");
  Stmt doc("INSERT INTO documents(project_id, name, file_name, description, application_id, guid, has_content) "
           "VALUES(?1, ?2, ?3, ?2, 10, randomblob(16), ?4)");
  Stmt link("INSERT INTO links(table_id, record_id, item_type, project_id, document_id) VALUES(?1, ?2, 1, ?3, ?4)");
  // The staged columns of an equipment entry (TYPE to DESCR, SITE, SEQID) and of a valve.
  Stmt row("INSERT INTO " + tableName + "(TYPE, TYPE_MOD, SEQNO, SUFFIX, TAGNO, STATUS, COMMENTS, LEGACY, DUMMY, "
           "DESCR, SITE, SEQID) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  Stmt valveRow("INSERT INTO " + tableName + "(TYPE, TYPE_MOD, SEQNO, SUFFIX, TAGNO, STATUS, COMMENTS, LEGACY, "
                "DUMMY, DESCR, EQUIPNO, SITE, SEQID, EQUIPVALVE, SITEDESC, DUTY, FUNCTION, EQUIPTYPE, EQUIPSIZE, "
                "CODE_TEXT, LEGACYNO, PARENT_TYPE_MODDESC, DRAWINGNO, TYPE_COMBINED, COMPANY, ENGINEER, AUTHORIZER, "
                "PROJECT, ASSET_GROUP, TYPE_MODDESC_SUB, EQUIPNAME) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, "
                "?31)");
  std::string update = "UPDATE " + tableName + " SET ";
  int n = 0;
  for (const char* column : kNamed) {
    update += std::string(n ? ", " : "") + column + " = ?" + std::to_string(n + 1);
    ++n;
  }
  Stmt named(update + " WHERE A_ATTRNO = ?" + std::to_string(n + 1));
  auto taken = [&](int32_t folder, const std::string& name) {
    byName.Int(1, folder).Text(2, name);
    const bool found = byName.Row();
    byName.Reset();
    return found;
  };
  auto create = [&](int32_t folder, const std::string& name, bool content) {
    doc.Int(1, folder).Text(2, name).Text(3, name + ".eqn").Int(4, content ? 1 : 0);
    doc.Run();
    return sqlite3_last_insert_rowid(pwc::Db());
  };
  for (int k = 0; k < steps; ++k) {
    const std::string tag = Tag("S", round, k);
    if (taken(pump, tag)) Die("bare duplicate " + tag);
    Exec("BEGIN");
    const long long id = create(pump, tag, false);
    int i = 1;
    for (const char* v : {"PU", "", "", "A", tag.c_str(), "Active", "Sample entry", "Pump", "", "Pump", "123", "0042"})
      row.Text(i++, v);
    row.Run();
    const long long record = sqlite3_last_insert_rowid(pwc::Db());
    link.Int(1, tableId).Int(2, record).Int(3, pump).Int(4, id);
    link.Run();
    Exec("COMMIT");
    for (int c = 0; c < n; ++c) named.Text(c + 1, EquipGet(EQ_TYPE));
    named.Int(n + 1, record);
    named.Run();
    // The valve: the free numbers, the duplicate test, the row and the template's copy.
    std::string first;
    for (int n = 1; n <= 19; ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", n);
      if (!taken(embedded, tag + "-VM" + number) && first.empty()) first = number;
    }
    const std::string valve = tag + "-VM" + first;
    if (first != "001" || taken(embedded, valve)) Die("bare free numbers under " + tag);
    Exec("BEGIN");
    const long long valveId = create(embedded, valve, true);
    for (int c = 1; c <= 31; ++c) valveRow.Text(c, c == 5 ? valve : std::string("Pump"));
    valveRow.RunKeep();
    link.Int(1, tableId).Int(2, sqlite3_last_insert_rowid(pwc::Db())).Int(3, embedded).Int(4, valveId);
    link.Run();
    // The valve's second row and link, made from the values staged again after creation.
    valveRow.Run();
    link.Int(1, tableId).Int(2, sqlite3_last_insert_rowid(pwc::Db())).Int(3, embedded).Int(4, valveId);
    link.Run();
    std::filesystem::copy_file(templatePath, storage + "bare" + std::to_string(valveId),
                               std::filesystem::copy_options::overwrite_existing);
    Exec("COMMIT");
  }
  return Since(t);
}

// The existing-records list under a code, REPEAT times.
double ModuleList(const std::string& code, int repeat, size_t& count) {
  std::vector<std::string> names;
  auto t = Clock::now();
  for (int i = 0; i < repeat; ++i) EquipSeriesRecords(code, names);
  count = names.size();
  return Since(t);
}

double BareList(const std::string& code, int repeat, size_t& count) {
  auto t = Clock::now();
  Stmt like("SELECT name FROM documents WHERE project_id = ?1 AND active_id IS NULL AND name LIKE ?2 ORDER BY id");
  std::vector<std::string> names;
  for (int i = 0; i < repeat; ++i) {
    names.clear();
    like.Int(1, pump).Text(2, "%" + code + "%");
    while (like.Row()) names.push_back(like.Col(0));
    like.Reset();
  }
  count = names.size();
  return Since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = benchargs::Sizes(argc, argv, {1000, 10000});
  const int rounds = benchargs::EnvCount("ROUNDS", 3);
  const int steps = benchargs::EnvCount("STEPS", 50);
  const int listRepeat = 20;
  std::printf("%8s %-18s %10s %10s %7s %12s\n", "entries", "work", "module s", "bare s", "ratio", "module ms/op");
  for (int entries : sizes) {
    corvane_test::ScopedPrefix prefix("equipment_bench");
    const std::string root = prefix.root();
    setenv("TEMP", "C:\\Temp", 1);
    setenv("USERNAME", "bench", 1);
    prefix.Touch("drive_c/Corvane/sys/no_native.eqn", "equipment register entry\r\n");
    prefix.Touch("drive_c/Corvane/logs/.keep");
    prefix.Touch("drive_c/Temp/.keep");
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    ModuleVersion = "3.7.5.8";
    CreateLogFile("EQUIP");
    std::string error;
    if (!pwc::OpenDatasource(root + "/ds", true, &error) || !pwc::ApplySeed(pwc::DemoSeed(), root, &error))
      Die(error);
    pump = FindProjectByPath("Projects\\Equipment\\PU - Pump");
    embedded = FindProjectByPath("Projects\\Equipment\\PU - Pump\\Embedded");
    LONG environmentId = 0, idColumn = 0;
    if (pump <= 0 || embedded <= 0 || aaApi_GetEnvTableInfoByProject(pump, &environmentId, &tableId, &idColumn) != 1)
      Die("the demo seed's equipment folders");
    {
      Stmt name("SELECT name FROM env_tables WHERE id = ?1");
      name.Int(1, tableId);
      if (!name.Row()) Die("the equipment table");
      tableName = name.Col(0);
    }
    Build(entries);
    double best = 1e9, bestBare = 1e9;
    for (int r = 0; r < rounds; ++r) {
      best = std::min(best, ModuleRun(root, r, steps));
      bestBare = std::min(bestBare, BareRun(root, r, steps));
    }
    std::printf("%8d %-18s %10.4f %10.4f %7.2f %12.3f\n", entries, "next entry", best, bestBare, best / bestBare,
                best * 1e3 / steps);
    const std::string code = "123-PU0042A";
    best = bestBare = 1e9;
    size_t found = 0, foundBare = 0;
    for (int r = 0; r < rounds; ++r) {
      best = std::min(best, ModuleList(code, listRepeat, found));
      bestBare = std::min(bestBare, BareList(code, listRepeat, foundBare));
    }
    if (found != foundBare) Die("the lists differ");
    std::printf("%8d %-18s %10.4f %10.4f %7.2f %12.3f\n", entries, "existing records", best, bestBare,
                best / bestBare, best * 1e3 / listRepeat);
    std::fflush(stdout);
    pwc::CloseDatasource();
    unsetenv("CORVANE_UI_SCRIPT");
  }
  return 0;
}
