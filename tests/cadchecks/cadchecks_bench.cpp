// The benchmark program of bench/cadchecks.sh.
//   cadchecks_bench build COUNT DIR   builds COUNT drawings (references, levels, a watermark each)
//                                     under DIR/prefix/drive_c/Temp and lists them in files.txt
//   cadchecks_bench run COUNT DIR     writes the CAD report input over the first COUNT drawings with
//                                     every check that has an evaluator selected; prints the seconds
// DIR/prefix/drive_c/Corvane holds sheetprobe (sys) and ../submittal/System/stampfind, put there
// by the script. Reports and listings of an earlier run are removed first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/lookup.h"
#include "dgnbuild.h"
#include "production/cadchecks.h"
#include "production/cadchecksheet.h"
#include "production/checktable.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"

namespace {

std::string DrawingBytes(int n) {
  dgnbuild::ModelSpec model;
  model.name = "Sheet";
  dgnbuild::WatermarkSpec w;
  w.user = "checker";
  w.dictionaries = "Plant Design: KRL CAD 7.1";
  model.graphics.push_back(dgnbuild::CellHeader("KRL CELL WMK", dgnbuild::WatermarkLinkages(w)));
  // Even k gives type 17 and odd k type 3, a hundred of each, so the readers have bulk to get
  // through.
  for (int k = 0; k < 200; ++k) model.graphics.push_back(dgnbuild::Simple(k % 2 ? 3 : 17));
  for (const char* ref : {"border_a1.dgn", "ref_site.dgn", "ref_grid.dgn"}) {
    dgnbuild::ReferenceSpec r;
    r.fileName = ref;
    r.fullPath = std::string("C:\\pw\\") + ref;
    r.scale = 2;
    model.controls.push_back(dgnbuild::Reference(r));
  }
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  spec.nonModel.push_back(dgnbuild::LevelTable(1));
  // Levels 5, 10, 15 and 20 get an empty description, which leaves the level check four names to
  // report.
  for (int l = 1; l <= 20; ++l)
    spec.nonModel.push_back(dgnbuild::LevelEntry(l, "Level " + std::to_string(l), l % 5 ? "described" : ""));
  spec.nonModel.push_back(dgnbuild::DesignHeader(1.0 + (n % 3) * 0.5));
  return dgnbuild::BuildDesignFile(spec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cadchecks_bench build|run COUNT DIR\n");
    return 2;
  }
  const std::string mode = argv[1], dir = argv[3];
  const int count = std::atoi(argv[2]);
  const std::string temp = dir + "/prefix/drive_c/Temp";
  setenv("CORVANE_PREFIX", (dir + "/prefix").c_str(), 1);
  setenv("CORVANE_REGISTRY", (dir + "/prefix/system.reg").c_str(), 1);
  setenv("TEMP", "C:\\Temp", 1);
  if (mode == "build") {
    std::filesystem::create_directories(temp);
    // The list holds Windows paths, while the drawings themselves are written through the real
    // path of the same folder.
    std::ofstream files(temp + "/files.txt", std::ios::binary);
    for (int n = 0; n < count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "%04dPlan.dgn", n);
      std::ofstream(temp + "/" + name, std::ios::binary) << DrawingBytes(n);
      files << "C:\\Temp\\" << name << "\n";
    }
    // The border is left out of files.txt: it is not a drawing to check, but the scale check needs
    // it beside those that reference it.
    std::ofstream(temp + "/border_a1.dgn", std::ios::binary) << DrawingBytes(0);
    return 0;
  }
  // Only the first COUNT lines, and nothing left from an earlier run.
  {
    std::ifstream in(temp + "/files.txt");
    std::ofstream out(temp + "/files_run.txt");
    std::string line;
    for (int n = 0; n < count && std::getline(in, line); ++n) out << line << "\n";
  }
  // A report or listing already in place is read again instead of being remade, so leftovers would
  // take the work of sheetprobe and stampfind out of the measured time.
  for (const auto& e : std::filesystem::directory_iterator(temp)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with("_ref.txt") || name.ends_with("_wms.txt")) std::filesystem::remove(e.path());
  }
  // The full list must step aside first, or the second rename would replace it. The names are
  // swapped back after the run.
  std::filesystem::rename(temp + "/files.txt", temp + "/files_all.txt");
  std::filesystem::rename(temp + "/files_run.txt", temp + "/files.txt");

  std::string error;
  if (!pwc::OpenDatasource(dir + "/ds", true, &error) ||
      !pwc::ApplySeed("folder | Projects\\Plant\\Sheets\nfolder | Projects\\Plant\\Reference Drawings\n", dir, &error)) {
    std::fprintf(stderr, "cadchecks_bench: %s\n", error.c_str());
    return 1;
  }
  HomeDir = "C:\\Corvane\\";
  SysDir = HomeDir + "sys\\";
  TempDir = "C:\\Temp\\";
  LogFilePath = dir + "/bench.log";
  LoadCheckTable();
  // Ids counts from 1: Count is raised before the store, so 1010 lands in Ids[1] and slot 0 stays
  // unused. The selection is filled here by hand, so no Checks-Selected.txt is needed.
  for (int id : {1010, 1012, 1030, 1031, 1032, 1034, 1065, 1070, 1080, 1090, 2100, 2250, 3010, 4030})
    SelectedChecks.Ids[++SelectedChecks.Count] = id;
  CadCheckProjectId = FindProjectByPath("Projects\\Plant\\Sheets");
  CadCheckProjectPath = "Projects/Plant/Sheets";

  // The clock starts after the datasource, the table and the selection are ready, so the figure
  // covers the sheet alone.
  const auto start = std::chrono::steady_clock::now();
  const int ok = WriteCadCheckSheet(TempDir + "xlsinput.txt", "C:\\Reports\\CAD.xls", 1, count, CadCheckProjectId,
                                    CadCheckProjectPath);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  pwc::CloseDatasource();
  // The lists are swapped back before ok is looked at, so a sheet that failed still leaves the
  // full files.txt for the next run.
  std::filesystem::rename(temp + "/files.txt", temp + "/files_run.txt");
  std::filesystem::rename(temp + "/files_all.txt", temp + "/files.txt");
  if (!ok) return 1;
  std::printf("%.3f\n", seconds);
  return 0;
}
