// The end-to-end set-up of "Populate from EDF to PW": the add-in's home with sheetprobe and the
// command in its list, the drawings seeded into Projects\Plant, runs of pwexplorer on them.
#pragma once

#include <string>
#include <vector>

#include "common/host_run.h"
#include "drawings.h"

namespace populatefromedf {

class PopulateFromEdfHostTest : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "docKRLPopulateFromEDF projKRLPopulateFromEDF\n");
    AddProbe(base, home);
  }
  void TearDown() override {
    if (HasFailure()) Prefix().Keep();   // left to look at
    HostRunTest::TearDown();
  }
  // Writes the drawing under the seed folder and returns its file name there.
  std::string AddDrawing(const std::string& fileName, const std::string& bytes) {
    WriteText(base / "seed" / fileName, bytes);
    return fileName;
  }
  void Seed(const std::string& documents) { SeedText(SeedHead() + documents); }
  // The command on the documents (names in Projects\Plant), answering from the script; `env` in front.
  int Populate(const std::vector<std::string>& names, const std::string& script, const std::string& env = "") {
    std::vector<std::string> docs;
    for (const auto& n : names) docs.push_back("Projects\\Plant\\" + n);
    return RunHost("run 'Populate from EDF to PW' " + OnDocs(docs), script, "", env);
  }
  std::map<std::string, std::string> Attributes(const std::string& name) {
    return ExistingAttributes("Projects\\Plant\\" + name);
  }
};

}  // namespace populatefromedf
