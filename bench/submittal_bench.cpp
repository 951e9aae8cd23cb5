// The client calls of "Upload Submittal" made bare, on a folder the archive was unpacked into:
// per file a document created (the design files with the description of their attribute XML),
// and for a design file its attribute record's row selected, the XML's values set, the record
// written and the document's file name set. Used by bench/submittal.sh as the floor (with the
// unpacking by VelmoraUnZip).
// usage: submittal_bench DATASOURCE FOLDER_PATH UNPACKED_FOLDER
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

namespace {

// The text of <tag>...</tag> in the record, empty when absent.
std::string Element(const std::string& xml, const std::string& tag) {
  const size_t open = xml.find("<" + tag + ">");
  if (open == std::string::npos) return {};
  const size_t start = open + tag.size() + 2, end = xml.find("</" + tag + ">", start);
  return end == std::string::npos ? std::string() : xml.substr(start, end - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: submittal_bench DATASOURCE FOLDER_PATH UNPACKED_FOLDER\n");
    return 2;
  }
  std::string error;
  if (!pwc::OpenDatasource(argv[1], false, &error) || !pwc::SetCurrentUser("designer", false, &error)) {
    std::fprintf(stderr, "submittal_bench: %s\n", error.c_str());
    return 1;
  }
  const LONG folder = aaApi_GetProjectIdByNamePath(pwc::ToWide(argv[2]).c_str());
  LONG env = 0, table = 0, idColumn = 0;
  if (folder <= 0 || aaApi_GetEnvTableInfoByProject(folder, &env, &table, &idColumn) != 1) {
    std::fprintf(stderr, "submittal_bench: no folder %s with an environment\n", argv[2]);
    return 1;
  }
  std::map<std::string, LONG> columns;
  for (LONG i = 0, n = aaApi_SelectColumnsByTable(table); i < n; ++i)
    columns[pwc::ToUtf8(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i))] =
        aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[3])) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string(), ext = file.extension().string();
    if (ext == ".XML") continue;
    std::filesystem::path xmlPath = file;
    xmlPath.replace_extension(".XML");
    std::ifstream in(xmlPath, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    const LONG app = ext == ".DGN" ? 1 : ext == ".xls" ? 3 : 4;
    LONG doc = 0, record = 0;
    wchar_t working[256] = {};
    const std::wstring wname = pwc::ToWide(name);
    if (!aaApi_CreateDocument(&doc, folder, 0, 0, 10, app, 1, 0, pwc::ToWide(file.string()).c_str(), wname.c_str(),
                              wname.c_str(), pwc::ToWide(Element(xml, "Description")).c_str(), nullptr, 0, 0, working,
                              256, &record)) {
      std::fprintf(stderr, "submittal_bench: cannot create %s\n", name.c_str());
      return 1;
    }
    if (xml.empty()) continue;
    LONG columnCount = 0;
    aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, folder, doc, nullptr, &columnCount, nullptr, 0);
    for (const char* column : {"TITLE1", "TITLE2"})
      aaApi_UpdateLinkDataColumnValue(table, columns[column], pwc::ToWide(Element(xml, column)).c_str());
    if (!aaApi_UpdateEnvAttr(table, record)) {
      std::fprintf(stderr, "submittal_bench: cannot write the attributes of %s\n", name.c_str());
      return 1;
    }
    aaApi_ModifyDocument(folder, doc, 0, 0, 0, 0, 0, L"", L"", L"");
  }
  pwc::CloseDatasource();
  return 0;
}
