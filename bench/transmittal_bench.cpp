// The copy-outs of "Process Transmittal" made bare: the folder's documents listed once, then per
// document its file name read and the document copied out and into one local folder. Used by
// bench/transmittal.sh as the floor.
// usage: transmittal_bench DATASOURCE FOLDER_PATH LOCAL_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: transmittal_bench DATASOURCE FOLDER_PATH LOCAL_FOLDER\n");
    return 2;
  }
  std::string error;
  if (!pwc::OpenDatasource(argv[1], false, &error) || !pwc::SetCurrentUser("designer", false, &error)) {
    std::fprintf(stderr, "transmittal_bench: %s\n", error.c_str());
    return 1;
  }
  const LONG folder = aaApi_GetProjectIdByNamePath(pwc::ToWide(argv[2]).c_str());
  if (folder <= 0) {
    std::fprintf(stderr, "transmittal_bench: no folder %s\n", argv[2]);
    return 1;
  }
  const std::filesystem::path local = argv[3];
  std::filesystem::create_directories(local);
  std::vector<LONG> ids;
  for (LONG i = 0, n = aaApi_SelectDocumentsByProjectId(folder); i < n; ++i)
    ids.push_back(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i));
  for (LONG id : ids) {
    aaApi_SelectDocument(folder, id);
    const std::string name = pwc::ToUtf8(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0));
    wchar_t working[256] = {};
    if (!aaApi_CopyOutDocument(folder, id, nullptr, working, 255)) {
      std::fprintf(stderr, "transmittal_bench: copy-out of %s failed\n", name.c_str());
      return 1;
    }
    std::filesystem::copy_file(pwc::ToUtf8(working), local / name, std::filesystem::copy_options::overwrite_existing);
  }
  pwc::CloseDatasource();
  return 0;
}
