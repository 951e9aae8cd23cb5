// The benchmark's peer of "Populate EDF": the same check-outs, record exports and check-ins through
// the client, and one batch-program run over the same script from a shell, without the command's
// window, prompts and log. Usage:
//   populateedf_bench_peer DATASOURCE PROJECT_ID FIRST_DOC COUNT WORK_FOLDER USTATION WORKSPACE
// WORK_FOLDER is a Windows path text (mapped as the add-in maps it); exit code 0 when all went through.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/attbyname.h"
#include "data/docs.h"
#include "pwclient/datasource.h"
#include "winapi/winapi.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s DATASOURCE PROJECT_ID FIRST_DOC COUNT WORK_FOLDER USTATION WORKSPACE\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!pwc::OpenDatasource(argv[1], false, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int32_t project = std::atoi(argv[2]), first = std::atoi(argv[3]), count = std::atoi(argv[4]);
  const std::string work = argv[5], ustation = argv[6], workspace = argv[7];
  win::CreateFolderTree(work);
  std::string script = "VBA LOAD CRVN.MVBA\n";
  std::vector<int32_t> out;
  for (int32_t doc = first; doc < first + count; ++doc) {
    std::string path;
    if (!CheckOutDoc(project, doc, work.c_str(), path)) continue;
    out.push_back(doc);
    std::string xml = path.substr(0, path.rfind('.')) + ".XML";
    if (ExportAttsToXml(project, doc, 0, xml)) script += "NEWFILE " + path + "\nPOPULATE\n";
  }
  script += "QUIT\n";
  if (std::FILE* f = win::OpenFile(work + "\\populate.cmd", "wb")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  const std::string cmd = "'" + ustation + "' '-wr" + workspace + "' '-wa" + work + "\\populate.ma' '-iS" + work +
                          "\\populate.cmd' '-iL" + work + "\\pop.log'";
  int rc = std::system(cmd.c_str());
  for (int32_t doc : out) CheckInDoc(project, doc);
  return rc == 0 && int(out.size()) == count ? 0 : 1;
}
