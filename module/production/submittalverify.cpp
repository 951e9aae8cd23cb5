// "Verify Submittal": a folder an archive was uploaded into must still hold exactly what the
// archive's properties file lists, each file with its CRC-32, the report file unchanged and
// nothing added.
#include <algorithm>
#include <vector>

#include "data/docs.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "production/submittal.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/workfolder.h"
#include "winapi/winapi.h"

namespace {

constexpr size_t kReportMax = 4096;
constexpr int kMaxVerifyCount = 199;

// The findings shown to the user: one line each while they fit, then "..." (every finding is
// logged as well).
struct Report {
  std::string text = "The following files have been altered:\n";
  bool full = false;
  void Add(const std::string& name, const char* finding) {
    std::string line = name + finding;
    if (full) return;
    if (text.size() + line.size() > kReportMax - 4) {
      text += "...";
      full = true;
      return;
    }
    text += line;
  }
};

struct VaultDoc {
  int32_t id = 0;
  std::string name;
};

// The start of the command's log: which home the sibling tools use.
void LogToolHome() {
  std::string data;
  if (win::GetEnv("VELMORA_TABULON_DATA", data))
    WriteLog("\n\n\tVelmora_tabulon_data set to %s\n\n", data.c_str());
  else
    WriteLog("\n\n\tVelmora_tabulon_data not set, Tabulon Path is %s\n\n", HomeDir.c_str());
}

// The folder's name, or "??" after a box when it has none (`named` is then false).
std::string VaultName(int32_t projectId, bool& named) {
  std::string vault;
  if (aaApi_SelectProject(projectId) == 1) vault = win::Narrow(aaApi_GetProjectStringProperty(PROJ_PROP_NAME, 0) ? aaApi_GetProjectStringProperty(PROJ_PROP_NAME, 0) : L"");
  named = !vault.empty();
  if (!named) {
    vault = "??";
    MessageBox(nullptr, "Unnamed vault", "Corvane", MB_OK);
    WriteLog("\n\nVERIFY SUBMITTAL UNABLE TO DELIVER VAULT NAME");
  } else {
    WriteLog("\n\nVERIFY SUBMITTAL IN VAULT %s\n", vault.c_str());
  }
  return vault;
}

std::vector<VaultDoc> ListVaultDocs(int32_t projectId) {
  std::vector<VaultDoc> docs;
  const LONG n = aaApi_SelectDocumentsByProjectId(projectId);
  for (LONG i = 0; i < n && i < MaxListedDocs; ++i) {
    const wchar_t* name = aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i);
    docs.push_back({static_cast<int32_t>(aaApi_GetDocumentId(i)), win::Narrow(name ? name : L"")});
  }
  return docs;
}

// Reads the properties file, the first ".P01" document, into SubmittalProps; its name goes to
// `propsName`. False (after a box where the file was found but not read) when there is none.
bool LoadPropsFile(int32_t projectId, const std::vector<VaultDoc>& docs, const std::string& vault,
                   const std::string& folder, std::string& propsName) {
  for (size_t i = 0; i < docs.size(); ++i) {
    ProgressPercent = int(i * 20 / docs.size());
    ProgressText = vault + " " + docs[i].name;
    UpdateSharedProgress();
    const std::string& name = docs[i].name;
    if (!win::EndsWithNoCase(name, ".P01")) continue;
    std::string path;
    if (!CopyOutDoc(projectId, docs[i].id, folder, path)) {
      WriteLog("\n\tUNABLE TO COPY OUT SUBMITTAL PROPERTIES FILE %s\n", name.c_str());
      return false;
    }
    WriteLog("\nCHECKING SUBMITTAL PROPERTIES FILE %s", path.c_str());
    std::FILE* f = win::OpenFile(path, "rb");
    if (!f) {
      const std::string why = FileErrorText();
      MessageBox(nullptr, ("Cannot open " + path).c_str(), "Submittal Properties", MB_OK);
      WriteLog(" - CANNOT OPEN (%s)\n", why.c_str());
      return false;
    }
    SubmittalProps.Clear();
    size_t got = std::fread(SubmittalProps.Bytes(), 1, SubmittalPropsBuffer::kSize, f);
    std::fclose(f);
    if (got != SubmittalPropsBuffer::kSize || SubmittalProps.Count() < 1 || SubmittalProps.Count() > kMaxVerifyCount) {
      MessageBox(nullptr, ("Error reading " + path).c_str(), "Submittal Properties", MB_OK);
      WriteLog(" - BAD FORMAT\n");
      return false;
    }
    propsName = name;
    return true;
  }
  return false;
}

const VaultDoc* FindVaultDoc(const std::vector<VaultDoc>& docs, const std::string& name) {
  for (const VaultDoc& d : docs)
    if (win::EqualNoCase(d.name, name)) return &d;
  return nullptr;
}

// Each listed file against the folder: missing, or its CRC-32 changed. False on any finding.
bool CheckListedFiles(int32_t projectId, const std::vector<VaultDoc>& docs, const std::string& folder,
                      const std::string& propsName, Report& report) {
  bool ok = true;
  const int count = SubmittalProps.Count();
  for (int k = 0; k < count; ++k) {
    const std::string entry = SubmittalProps.Name(k);
    ProgressText = entry;
    SetSharedProgress(k * 80 / count + 20);
    if (win::StartsWith(entry, "_DO_NOT") || win::StartsWith(entry, "z_") || win::Upper(entry).find(".XML") != std::string::npos)
      continue;
    SubmittalProps.SetName(k, win::Upper(entry));
    // Documents are named by their files' names, without the folder an entry may carry.
    const std::string name = win::BaseName(SubmittalProps.Name(k));
    const VaultDoc* doc = FindVaultDoc(docs, name);
    if (!doc) {
      report.Add(name, " =>MISSING \n");
      WriteLog("\nCHECKING SUBMITTAL FILE %s\tMISSING **************\n", name.c_str());
      ok = false;
      continue;
    }
    // The properties file lists itself, but the CRC it holds for itself cannot be its own.
    if (win::EqualNoCase(name, propsName)) {
      WriteLog("\nCHECKING SUBMITTAL  FILE %s\tthe properties file itself: its CRC is not compared\n", name.c_str());
      continue;
    }
    std::string path;
    if (!CopyOutDoc(projectId, doc->id, folder, path)) {
      MessageBox(nullptr, name.c_str(), "Cannot Copy Out", MB_OK);
      WriteLog("\nCHECKING SUBMITTAL REPORT FILE %s\tCANNOT COPY OUT", name.c_str());
      ok = false;
      continue;
    }
    WriteLog("\nCHECKING SUBMITTAL  FILE %s", name.c_str());
    if (FileCrc32(0, path) == SubmittalProps.Crc(k)) {
      WriteLog("\tOK\n");
    } else {
      // A changed file is a changed submittal: the vault is reported as altered.
      report.Add(name, " =>ALTERED \n");
      WriteLog("\tALTERED **************\n");
      ok = false;
    }
  }
  return ok;
}

// The first "_Report" document against the report CRC of the properties file. False on a finding.
bool CheckReportFile(int32_t projectId, const std::vector<VaultDoc>& docs, const std::string& folder, Report& report) {
  const int count = SubmittalProps.Count();
  ProgressText = "Report file (XLS)";
  SetSharedProgress((2 * count - 1) * 80 / (2 * count) + 20);
  for (const VaultDoc& d : docs) {
    if (!win::StartsWith(d.name, "_Report")) continue;
    ProgressText = d.name;
    UpdateSharedProgress();
    std::string path;
    if (!CopyOutDoc(projectId, d.id, folder, path)) {
      MessageBox(nullptr, d.name.c_str(), "Cannot Copy Out", MB_OK);
      WriteLog("\nCHECKING SUBMITTAL REPORT FILE %s\tCANNOT COPY OUT **************", d.name.c_str());
      return false;
    }
    WriteLog("\nCHECKING SUBMITTAL REPORT FILE %s", d.name.c_str());
    if (FileCrc32(0, path) == SubmittalProps.ReportCrc()) {
      WriteLog("\tOK\n");
      return true;
    }
    report.Add(d.name, " =>ALTERED \n");
    WriteLog("\tALTERED **************\n");
    return false;
  }
  return true;
}

// Documents of the folder the properties file does not list. False when there is one.
bool CheckAddedFiles(const std::vector<VaultDoc>& docs, Report& report) {
  bool ok = true;
  const int count = SubmittalProps.Count();
  for (const VaultDoc& d : docs) {
    if (win::StartsWith(d.name, "_DO_NOT") || win::StartsWith(d.name, "z_") || win::StartsWith(d.name, "_Report") ||
        win::Upper(d.name).find(".XML") != std::string::npos)
      continue;
    bool listed = false;
    for (int k = 0; k < count && !listed; ++k) listed = win::EqualNoCase(win::BaseName(SubmittalProps.Name(k)), d.name);
    if (listed) continue;
    const std::string name = win::Upper(d.name);
    WriteLog("\nCHECKING SUBMITTAL FILE %s\tADDED **************\n", name.c_str());
    report.Add(name, " =>ADDED \n");
    ok = false;
  }
  return ok;
}

// The verdict in the log and the progress window, with the findings in a box when altered.
void ShowVerdict(bool ok, const std::string& vault, const Report& report) {
  if (!ok) {
    ProgressText = "Archive ALTERED";
    WriteLog("\n\nArchive in vault '%s' has been altered\n", vault.c_str());
    UpdateSharedProgress();
    MessageBox(nullptr, report.text.c_str(), "Submittal Verify Failed", MB_OK | MB_ICONEXCLAMATION);
  } else {
    ProgressText = "Archive OK";
    WriteLog("\n\nArchive in vault '%s' is OK\n", vault.c_str());
  }
  SetSharedProgress(100);
}

}  // namespace

int WinZipFound() { return 1; }

int VerifySubmittal(int32_t projectId) {
  // A second run of the user would empty the folder under the first one's copies.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::VerifySubmittal)) return 0;
  CreateLogFile("VERIFY");
  LogToolHome();
  // The copies go to a folder of the command's own, never the one another command left.
  ClearSubmittalFolder();
  const std::string folder = TempDir;

  bool named = false;
  const std::string vault = VaultName(projectId, named);
  int result = named ? 1 : 0;

  OpenSharedProgress();
  ProgressPercent = 10;
  ProgressText = "Vault " + vault;
  UpdateSharedProgress();

  const std::vector<VaultDoc> docs = ListVaultDocs(projectId);
  if (docs.empty()) {
    WriteLog("\nvault %s is empty\n", vault.c_str());
    MessageBox(nullptr, "Empty Vault", "Submittal Verify", MB_OK);
    CloseSharedProgress();
    return 0;
  }
  std::string propsName;
  if (!LoadPropsFile(projectId, docs, vault, folder, propsName)) {
    WriteLog("\nvault %s has no archive properties file in it", vault.c_str());
    MessageBox(nullptr, "Not a Submittal-Archive Vault", "Submittal Verify", MB_OK);
    CloseSharedProgress();
    return 0;
  }

  Report report;
  WriteLog("\nArchive has %d files\n", SubmittalProps.Count());
  if (!CheckListedFiles(projectId, docs, folder, propsName, report)) result = 0;
  if (!CheckReportFile(projectId, docs, folder, report)) result = 0;
  if (!CheckAddedFiles(docs, report)) result = 0;
  ShowVerdict(result != 0, vault, report);
  win::Sleep(1000);
  CloseSharedProgress();
  aaApi_UpdateDocumentWindows();
  return result;
}

int VerifySubmittalForFolder(uint32_t projectId) {
  WinZipFound();
  return VerifySubmittal(static_cast<int32_t>(projectId));
}

int VerifySubmittalForDocs(DocIds projectIds, DocIds /*documentIds*/, DocIds /*attRecordIds*/, int count) {
  if (!projectIds || count < 1) return 0;
  WinZipFound();
  return VerifySubmittal(static_cast<int32_t>(projectIds[0]));
}
