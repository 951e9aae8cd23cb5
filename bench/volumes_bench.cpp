// The datasource calls of "Create Volumes" for N volumes, made bare: per volume a native copy
// with its new name and file name, its attribute record written (code attributes, presets,
// nature), its state and file; the same for the published copy (with the PDF application);
// the two flat sets; at the end the old pair's states. Used by bench/volumes.sh as the floor.
// usage: volumes_bench DATASOURCE COUNT UPLOAD_FOLDER (a Linux folder holding the picked files)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

namespace {

std::wstring W(const std::string& s) { return pwc::ToWide(s); }

// Gives 1, the program's exit code on failure, so main can report and leave in one return. The
// detail is fetched here, so call it before any other client call.
int Die(const std::string& what) {
  std::fprintf(stderr, "volumes_bench: %s: %s\n", what.c_str(), pwc::ToUtf8(aaApi_GetLastErrorDetail()).c_str());
  return 1;
}

// Takes the first match when several documents share the name, and gives 0 when the search finds
// none or fails. The search replaces the current document selection, so properties selected
// earlier must be read before this call.
LONG DocNamed(LONG folder, const std::string& name) {
  return aaApi_SelectDocumentsByNameProp(folder, nullptr, W(name).c_str(), nullptr, nullptr) > 0
             ? aaApi_GetDocumentId(0)
             : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: volumes_bench DATASOURCE COUNT UPLOAD_FOLDER\n");
    return 2;
  }
  std::string error;
  if (!pwc::OpenDatasource(argv[1], false, &error) || !pwc::SetCurrentUser("designer", false, &error)) {
    std::fprintf(stderr, "volumes_bench: %s\n", error.c_str());
    return 1;
  }
  // Text that is not a number gives 0: the loop is then skipped, and only the old pair's states
  // are set.
  const int count = std::atoi(argv[2]);
  const std::string upload = argv[3];
  // The local copies go to /tmp (TEMP holds the add-in's Windows path text in the bench).
  const char* tmp = std::getenv("TMPDIR");
  // The process id keeps two runs at the same time out of each other's copies; an empty TMPDIR
  // counts as unset.
  const std::string local = std::string(tmp && *tmp ? tmp : "/tmp") + "/volumes_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(local);
  const LONG native = aaApi_GetProjectIdByNamePath(L"Projects\\Plant\\Native\\Drawings");
  const LONG published = aaApi_GetProjectIdByNamePath(L"Projects\\Plant\\Published\\Native\\Drawings");
  const LONG oldNative = DocNamed(native, "660-M-12345/2"), oldPublished = DocNamed(published, "660-M-12345/2");
  LONG env = 0, table = 0, idColumn = 0;
  // The table found for the native folder also serves the published documents below, so both
  // folders must use the same environment.
  if (native <= 0 || published <= 0 || !oldNative || aaApi_GetEnvTableInfoByProject(native, &env, &table, &idColumn) != 1)
    return Die("the seeded pair");
  std::map<std::string, LONG> columns;
  for (LONG i = 0, n = aaApi_SelectColumnsByTable(table); i < n; ++i)
    columns[pwc::ToUtf8(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i))] =
        aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i);
  // 0 means not created yet; both ids outlive the loop so that later volumes join the sets of the
  // first.
  LONG nativeSet = 0, publishedSet = 0;
  for (int k = 1; k <= count; ++k) {
    char vol[16];
    std::snprintf(vol, sizeof vol, "VOL%02d", k);
    // For k = 3 the name is 660-M-12345VOL03/3 and the files are 660-M-12345VOL03_3.DOC and .PDF;
    // the underscore stands in because a file name cannot hold a slash.
    const std::string name = std::string("660-M-12345") + vol + "/3", base = std::string("660-M-12345") + vol + "_3";
    // The native side must come first: the published copy is made from the native document just
    // created, found again by its name.
    for (int side = 0; side < 2; ++side) {
      const LONG folder = side ? published : native;
      const LONG source = side ? DocNamed(native, name) : oldNative;
      const std::string file = base + (side ? ".PDF" : ".DOC");
      LONG doc = 0;
      if (!aaApi_CopyDocument(native, source, folder, &doc, nullptr, W(file).c_str(), W(name).c_str(), L"Vol", 2))
        return Die("copy " + name);
      aaApi_ModifyDocument(folder, doc, 0, 0, side ? 9 : 0, 0, 0, W(file).c_str(), W(name).c_str(), nullptr);
      const LONG record = pwc::AttRecordOf(folder, doc);
      LONG columnCount = 0;
      // Selects the new document's own row; the column values set below go to it, and
      // aaApi_UpdateEnvAttr then writes them together.
      aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_RECORD, record, 0, nullptr, &columnCount, nullptr, 0);
      const std::map<std::string, std::string> values = {
          {"LOCATION_PREFIX", "6"}, {"PLANT_AREA_CODE", "60"}, {"DISCIPLINE_CODE", "M"}, {"SEQNO", "12345"},
          {"SHEET_VOLUME_NO", vol}, {"REVISION_NO", "3"}, {"DOCUMENT_ID", name}, {"DOCUMENT_NO", "660-M-12345VOL"},
          {"TITLE4", "OLD VOL " + std::to_string(k)}, {"LOCATION", "North Site"}, {"APPROVAL_STATUS", "A"},
          {"REVISION_STATUS", "APPROVED"}, {"REVISION_DATE", "2009-11-05"}, {"ENTERPRISE_STATUS", "APPROVED"},
          {"TRANSMITTAL_NO", "T-100"}, {"DOCUMENT_NATURE", side ? "Published" : "Native"}};
      for (const auto& [column, value] : values)
        aaApi_UpdateLinkDataColumnValue(table, columns[column], W(value).c_str());
      if (!aaApi_UpdateEnvAttr(table, record)) return Die("attributes of " + name);
      // The workflow id is read from row 0 of the selection, so this document must be the selected
      // one.
      aaApi_SelectDocument(folder, doc);
      aaApi_SetDocumentState(0, folder, doc, aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0),
                             side ? 2 : 7, L"Corvane");
      // The client is handed a copy, which is removed afterwards, so the picked files stay in the
      // upload folder for the next run.
      const std::string copy = local + "/" + file;
      std::filesystem::copy_file(upload + "/" + file, copy, std::filesystem::copy_options::overwrite_existing);
      if (!aaApi_ChangeDocumentFile(folder, doc, W(copy).c_str())) return Die("file of " + name);
      std::filesystem::remove(copy);
      // A reference, so the id that aaApi_CreateFlatSet fills in lands in this side's variable.
      // With three volumes each side makes one create call and two add calls.
      LONG& set = side ? publishedSet : nativeSet;
      if (!set) {
        LONG setDocument = 0;
        aaApi_CreateFlatSet(folder, &setDocument, &set, 0, L"660-M-12345/3_DOCSET", L"Document Set - Volumes", folder,
                            doc, 1);
      } else {
        aaApi_AddFlatSetMember(set, folder, doc, 1);
      }
    }
  }
  // Done once, after the loop, because every native copy takes the old native document as its
  // source. Each document is selected again for its own workflow id.
  aaApi_SelectDocument(native, oldNative);
  aaApi_SetDocumentState(0, native, oldNative, aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0), 38, L"Corvane");
  aaApi_SelectDocument(published, oldPublished);
  aaApi_SetDocumentState(0, published, oldPublished, aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0), 9,
                         L"Corvane");
  std::filesystem::remove_all(local);
  pwc::CloseDatasource();
  return 0;
}
