// The add-in's home folder "C:\Corvane\" with the commands' list, TEMP "C:\Temp", a datasource
// seeded by pwadmin from the folders' environment, and runs of pwexplorer with a UI script.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/host_run.h"

namespace attchecks {

using corvane_test::ReadText;
using corvane_test::WriteText;

using Atts = std::map<std::string, std::string>;

// The environment of the test folders: every column the commands read or write.
constexpr const char* kSeedHead =
    "user | designer | Demo designer\n"
    "application | 1 | MicroStation\n"
    "application | 9 | Acrobat PDF\n"
    "state | 1 | 1.Create\n"
    "state | 2 | 2.Distribute\n"
    "workflow | 1 | Drawing Lifecycle | 1, 2\n"
    "environment | 1 | Drawings | 1 | dms_drawings\n"
    "columns | Drawings | text | DOCUMENT_NATURE, TITLE1, TITLE2, PLANT_AREA_CODE, LOCATION_PREFIX, SEQNO\n"
    "columns | Drawings | text | DISCIPLINE_CODE, DISCIPLINE, REVISION_NO, DRAWING_NO, REVISION_STATUS\n"
    "columns | Drawings | text | ENTERPRISE_STATUS, DESCRIPTION\n"
    "attrdef | Drawings | TITLE1 | label=Title 1 | source=$EDIT#TITLE1$\n"
    "attrdef | Drawings | DESCRIPTION | label=Description\n"
    "attrdef | Drawings | DRAWING_NO | label=Drawing number | changeable=2\n"
    "folder | Projects | env=Drawings | workflow=Drawing Lifecycle\n"
    "folder | Published | env=Drawings | workflow=Drawing Lifecycle\n";

class E2eTest : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "docKRLCheckAtts projKRLListDGNinfo docKRLBulkModify\n");
    setenv("USERNAME", "tester", 1);
    unsetenv("CORVANE_OPEN");
  }

  void Seed(const std::string& body) { SeedText(std::string(kSeedHead) + body); }

  // Runs a menu item on documents ("FOLDER\NAME") or, with folder set, on a folder; returns
  // pwexplorer's exit code.
  int Run(const std::string& item, const std::vector<std::string>& docs, const std::string& script,
          const std::string& folder = "") {
    return RunHost("run " + corvane_test::Quote(item) + " " + (folder.empty() ? OnDocs(docs) : OnFolder(folder)),
                   script);
  }

  Atts Attributes(const std::string& doc) { return ExistingAttributes(doc); }
};

// One seed document with its attributes.
inline std::string SeedDoc(const std::string& folder, const std::string& name, const Atts& atts,
                           const std::string& state = "2.Distribute", const std::string& file = "") {
  std::string own = name;
  for (char& c : own)
    if (c == '/' || c == '~') c = '_';
  std::string s = "document | " + folder + " | " + name + " | file=" + (file.empty() ? own + ".dgn" : file) +
                  " | state=" + state + "\n";
  for (const auto& [k, v] : atts) s += "attr | " + k + " | " + v + "\n";
  return s;
}

}  // namespace attchecks
