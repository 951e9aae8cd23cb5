// The benchmark of bench/dgnlist.sh: the title-block run over COUNT drawings of one selection
// (copy out, record export, blockpeek per drawing) against the same blockpeek runs in a shell loop
// over copies of the drawings. Prints "count module_s loop_s".
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_prefix.h"
#include "data/lookup.h"
#include "dgnbuild.h"
#include "production/dgnlist.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "title_drawing.h"
#include "winapi/winapi.h"

namespace {

// Elapsed wall time, taken from the steady clock so that a change of the system time cannot
// distort it.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Builds a datasource and a shell script over the same drawings, then times the module's run and
// the script one after the other. Failed checks return 1 before the result line is printed, so a
// printed line means both runs passed them.
int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const std::string blockpeek = argc > 2 ? argv[2] : "blockpeek";
  corvane_test::ScopedPrefix prefix;
  const std::string root = prefix.root();
  setenv("CORVANE_SLEEP_SCALE", "0.01", 1);
  setenv("TEMP", "C:\\Temp", 1);
  HomeDir = "C:\\Corvane\\";
  LogFilePath = root + "/bench.log";
  TempDir = "C:\\Temp\\";
  std::filesystem::create_directories(root + "/drive_c/Corvane/logs");
  std::filesystem::create_directories(root + "/drive_c/Temp/loop");
  // On a case-sensitive file system this is a different folder from Temp, and both spellings are
  // in use: TempDir has the capital, the report's path does not.
  std::filesystem::create_directories(root + "/drive_c/temp");
  // The module's run gets the same program that the loop calls. copy_file takes the argument as a
  // path and does not search PATH.
  std::filesystem::copy_file(blockpeek, root + "/drive_c/Corvane/system.xl_");
  const std::string drawing = TitleDrawing("PUMP HOUSE");
  std::ofstream(root + "/title.dgn", std::ios::binary) << drawing;
  // Order matters in the seed: states, workflow and environment come before the lines that refer
  // to them by name or id.
  std::string seed =
      "user | designer | Demo designer\napplication | 1 | MicroStation\nstate | 1 | 1.Create\n"
      "workflow | 1 | Drawing Lifecycle | 1\nenvironment | 1 | Drawings | 1 | dms_drawings\n"
      "columns | Drawings | text | PLANT_AREA_CODE, TITLE1, TITLE2, TITLE3, TITLE4, DISCIPLINE_CODE, SCALE, SEQNO, REVISION_NO\n"
      "attrdef | Drawings | TITLE1 | label=Title 1\n"
      "folder | Projects | env=Drawings | workflow=Drawing Lifecycle\nfolder | Projects\\Bench\n";
  std::string loop = "#!/bin/sh\n";
  // Each pass adds one document with its title, one copy of the drawing and one script command,
  // which keeps the two workloads equal in number.
  for (int d = 0; d < count; ++d) {
    char name[32];
    std::snprintf(name, sizeof name, "d%04d", d);
    seed += std::string("document | Projects\\Bench | ") + name + " | file=" + name + ".dgn | app=MicroStation | source=title.dgn\n";
    seed += "attr | TITLE1 | PUMP HOUSE\n";
    std::ofstream(root + "/drive_c/Temp/loop/" + name + ".dgn", std::ios::binary) << drawing;
    // Single quotes keep the shell from touching the backslashes. The nine values after the
    // application match the nine seeded columns in number, with the title second, as TITLE1 is.
    loop += "'" + blockpeek + "' 'C:\\Temp\\loop\\" + name + ".dgn' MicroStation '' 'PUMP HOUSE' '' '' '' '' '' '' ''\n";
  }
  std::string error;
  if (!pwc::OpenDatasource(root + "/ds", true, &error) || !pwc::ApplySeed(seed, root, &error)) {
    std::fprintf(stderr, "dgnlist_bench: %s\n", error.c_str());
    return 1;
  }
  const int32_t folder = FindProjectByPath("Projects\\Bench");
  std::vector<uint32_t> projects, documents;
  for (int d = 0; d < count; ++d) {
    char name[32];
    // Must give the same names as the seeding loop, for example d0007 for 7, or the lookup fails.
    std::snprintf(name, sizeof name, "d%04d", d);
    int32_t document = 0;
    if (!Finddocname(name, folder, nullptr, nullptr, document)) return 1;
    projects.push_back(uint32_t(folder));
    documents.push_back(uint32_t(document));
  }
  std::vector<uint32_t> records(size_t(count), 0);
  // Seeding and lookups are done by now, so only the selection run is timed.
  auto start = std::chrono::steady_clock::now();
  DgnListSelection(projects.data(), documents.data(), records.data(), count);
  const double module = Seconds(start);
  // Every drawing has its line from blockpeek: the three heading lines and one per drawing.
  std::ifstream report(win::MapPath("c:\\temp\\DGNreport.csv"));
  int lines = 0;
  // Counts just the lines with blockpeek's good verdict, so headings add nothing and a drawing
  // reported with an error leaves the total short of count.
  for (std::string line; std::getline(report, line);) lines += line.find("tags OK") != std::string::npos;
  if (lines != count) {
    std::fprintf(stderr, "dgnlist_bench: %d of %d drawings reported\n", lines, count);
    return 1;
  }
  std::ofstream(root + "/loop.sh") << loop;
  // Restarted after the script is written, so that the loop's time holds only its execution.
  start = std::chrono::steady_clock::now();
  const std::string command = "sh '" + root + "/loop.sh' 2>/dev/null";
  // The shell returns the status of the script's last command, here the blockpeek run on the last
  // drawing.
  if (std::system(command.c_str()) != 0) return 1;
  const double shell = Seconds(start);
  std::printf("%d %.2f %.2f\n", count, module, shell);
  pwc::CloseDatasource();
  return 0;
}
