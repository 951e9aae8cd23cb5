#include "production/submittal.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "data/takeback.h"
#include "data/runjournal.h"
#include "data/xmlrecord.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

SubmittalPropsBuffer SubmittalProps;
std::string ArchivePassword;

namespace {

const bool kTemplatesRegistered = [] {
  RegisterDialogTemplate({IDD_GET_PASSWORD,
                          L"Upload Submittal Archive",
                          {
                              {1029, ControlKind::Static, L"Archive Password", "", 0},
                              {IDC_ARCHIVE_PASSWORD, ControlKind::Edit, L"", "Password", kCtlPassword},
                              {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                              {IDCANCEL, ControlKind::Button, L"Cancel", "", 0},
                          }});
  return true;
}();

constexpr uint32_t kUnzipTimeOut = 3000;
// The unzip tool's exit codes: every file unpacked; a password needed (or not opening an entry);
// an encryption it does not support; another run unpacking into the same folder. Any other code
// is a refusal, with nothing unpacked.
constexpr int32_t kUnzipDone = 0;
constexpr int32_t kUnzipPasswordNeeded = 2;
constexpr int32_t kUnzipUnsupported = 3;
constexpr int32_t kUnzipBusy = 4;

bool HasExtension(std::string_view name, std::string_view ext) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && win::EqualNoCase(name.substr(dot), ext);
}

// The plain files of a folder (those matching the pattern) in the order it lists them.
std::vector<win::FindEntry> FolderFileEntries(const std::string& folder, const char* pattern = "*") {
  std::vector<win::FindEntry> files = win::FindFiles(folder + pattern);
  files.erase(std::remove_if(files.begin(), files.end(), [](const win::FindEntry& e) { return e.isFolder; }),
              files.end());
  return files;
}

// Their names alone (without a look-up of each file).
std::vector<std::string> FolderFiles(const std::string& folder, const char* pattern = "*") {
  return win::FindFileNames(folder + pattern);
}

std::string FirstPropsFile(const std::string& folder) {
  // Only the names with that extension are looked at, not every file of the archive.
  for (const std::string& name : FolderFiles(folder, "*.P01"))
    if (HasExtension(name, ".P01")) return folder + name;
  return {};
}

// Clears the password however the run ends.
struct PasswordScope {
  ~PasswordScope() {
    std::fill(ArchivePassword.begin(), ArchivePassword.end(), '\0');
    ArchivePassword.clear();
  }
};

bool HasUnsafeByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return c == '"' || u < 32 || u == 127;
  });
}

// The applications found during one upload run, by name: finding one by name walks the
// datasource's application ids, which cost a tenth of a second for every file uploaded. Set only
// while UploadSubmittalFiles runs, so a later run sees applications changed meanwhile.
std::map<std::string, int32_t>* RunAppIds = nullptr;

struct AppIdsOfRun {
  std::map<std::string, int32_t> ids;
  AppIdsOfRun() { RunAppIds = &ids; }
  ~AppIdsOfRun() { RunAppIds = nullptr; }
};

// The application of an uploaded file, by its extension.
int32_t UploadAppId(const std::string& ext) {
  struct Row {
    const char* extensions;
    const char* application;
  };
  static const Row kTypes[] = {
      {"|.DGN|.SHT|", "MicroStation"},
      {"|.DWG|.DXF|.DWF|", "AutoCAD"},
      {"|.PDF|", "Acrobat PDF"},
      {"|.JPG|.JPEG|.PNG|.TIF|.BMP|.TIFF|.TGA|.COT|.CIT|", "Images"},
      {"|.DOC|", "Microsoft Word"},
      {"|.XLS|", "Microsoft Excel"},
  };
  const char* application = "Text";
  std::string key = "|" + win::Upper(ext) + "|";
  for (const Row& row : kTypes)
    if (!ext.empty() && std::strstr(row.extensions, key.c_str())) application = row.application;
  if (RunAppIds) {
    const auto known = RunAppIds->find(application);
    if (known != RunAppIds->end()) return known->second;
  }
  // FindAppId skips its text's first character and then looks the rest up by name.
  int32_t id = FindAppId(std::string(" ") + application);
  if (id < 0) id = 0;
  if (RunAppIds) (*RunAppIds)[application] = id;
  return id;
}

}  // namespace

// ---- the properties buffer ---------------------------------------------------------------------

void SubmittalPropsBuffer::Clear() { std::memset(bytes_, 0, sizeof bytes_); }

std::string SubmittalPropsBuffer::Text(size_t offset, size_t size) const {
  const char* p = reinterpret_cast<const char*>(bytes_ + offset);
  return std::string(p, strnlen(p, size));
}

uint32_t SubmittalPropsBuffer::U32(size_t offset) const {
  return uint32_t(bytes_[offset]) | uint32_t(bytes_[offset + 1]) << 8 | uint32_t(bytes_[offset + 2]) << 16 |
         uint32_t(bytes_[offset + 3]) << 24;
}

std::string SubmittalPropsBuffer::Line(int n) const {
  static const size_t kOffsets[] = {0, 1536, 1024, 1280, 1792};
  static const size_t kSizes[] = {1024, 256, 256, 256, 596};
  if (n < 1 || n > 5) return {};
  return Text(kOffsets[n - 1], kSizes[n - 1]);
}

int32_t SubmittalPropsBuffer::Count() const { return static_cast<int32_t>(U32(2388)); }

std::string SubmittalPropsBuffer::Name(int k) const {
  if (k < 0 || k >= kCapacity) return {};
  return Text(kListOffset + size_t(k) * kEntrySize, kNameSize);
}

uint32_t SubmittalPropsBuffer::Crc(int k) const {
  if (k < 0 || k >= kCapacity) return 0;
  return U32(kListOffset + size_t(k) * kEntrySize + kNameSize);
}

void SubmittalPropsBuffer::SetName(int k, std::string_view name) {
  if (k < 0 || k >= kCapacity) return;
  unsigned char* p = bytes_ + kListOffset + size_t(k) * kEntrySize;
  std::memset(p, 0, kNameSize);
  std::memcpy(p, name.data(), std::min(name.size(), kNameSize - 1));
}

uint32_t SubmittalPropsBuffer::ReportCrc() const { return U32(1042392); }
uint32_t SubmittalPropsBuffer::TotalCrc() const { return U32(1042396); }

int ReadSubmittalProps(std::string_view path, int& oldLayout) {
  SubmittalProps.Clear();
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) {
    MessageBox(nullptr, win::FormatText("Cannot open %s", std::string(path).c_str()).c_str(), "Submittal Archive",
               MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  unsigned char* bytes = SubmittalProps.Bytes();
  size_t got = std::fread(bytes, 1, SubmittalPropsBuffer::kSize, f);
  if (got == SubmittalPropsBuffer::kSize) {
    std::fclose(f);
    int32_t count = SubmittalProps.Count();
    if (count < 0 || count > SubmittalPropsBuffer::kCapacity) {
      WriteLog("\tproperties file %.255s: Count %d is outside 0..%d\n", std::string(path).c_str(), count,
               SubmittalPropsBuffer::kCapacity);
      SubmittalProps.Clear();
      return 0;
    }
    return 1;
  }
  // The older layout: the same header, 256 names of 200 bytes, then Count CRC values.
  SubmittalProps.Clear();
  std::rewind(f);
  std::vector<unsigned char> header(SubmittalPropsBuffer::kListOffset);
  std::vector<unsigned char> names(size_t(SubmittalPropsBuffer::kOldCapacity) * SubmittalPropsBuffer::kOldNameSize);
  bool ok = std::fread(header.data(), 1, header.size(), f) == header.size() &&
            std::fread(names.data(), 1, names.size(), f) == names.size();
  std::memcpy(bytes, header.data(), header.size());
  int32_t count = ok ? SubmittalProps.Count() : -1;
  if (ok && (count < 0 || count > SubmittalPropsBuffer::kOldCapacity)) {
    WriteLog("\tproperties file %.255s: Count %d is outside 0..%d\n", std::string(path).c_str(), count,
             SubmittalPropsBuffer::kOldCapacity);
    ok = false;
  }
  for (int32_t k = 0; ok && k < count; ++k) {
    unsigned char crc[4];
    if (std::fread(crc, 1, 4, f) != 4) {
      ok = false;
      break;
    }
    const char* name = reinterpret_cast<const char*>(names.data() + size_t(k) * SubmittalPropsBuffer::kOldNameSize);
    unsigned char* entry = bytes + SubmittalPropsBuffer::kListOffset + size_t(k) * SubmittalPropsBuffer::kEntrySize;
    std::memcpy(entry, name, strnlen(name, SubmittalPropsBuffer::kOldNameSize));
    std::memcpy(entry + SubmittalPropsBuffer::kNameSize, crc, 4);
  }
  std::fclose(f);
  if (!ok) {
    SubmittalProps.Clear();
    return 0;
  }
  oldLayout = 1;
  return 1;
}

uint32_t FileCrc32(uint32_t startCrc, std::string_view path) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return 0;
  // Large reads underneath the 8 KB blocks: one system call per block made big files slow. The
  // buffer is the call's own (left uninitialised: the reads fill it).
  constexpr size_t kReadBuffer = 1 << 20;
  const std::unique_ptr<char[]> readBuffer(new char[kReadBuffer]);
  std::setvbuf(f, readBuffer.get(), _IOFBF, kReadBuffer);
  uLong crc = startCrc;
  unsigned char block[8192];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) crc = crc32(crc, block, static_cast<uInt>(n));
  std::fclose(f);
  return static_cast<uint32_t>(crc);
}

namespace {

// Deletes the listed files of the folder `base` (ending in a separator), logging each. The lines
// wait in memory and go out together just before the change they announce: a writable file is
// deleted after one write of the log, a read-only one is made writable first.
void DeleteListedFiles(const std::string& base, const std::vector<win::FindEntry>& files) {
  LogHold held;
  for (const win::FindEntry& e : files) {
    const std::string path = base + e.name;
    WriteLog("\n\tDeldir un-readonly temp %s \n", path.c_str());
    if (e.readOnly) {
      LogRelease before;
      win::SetReadOnly(path, false);
    }
    WriteLog("\n\tDeldir deleting temp %s \n", path.c_str());
    bool deleted = false;
    std::string why;
    {
      LogRelease before;
      deleted = win::DeleteFile(path);
      if (!deleted) why = FileErrorText();
    }
    if (deleted) WriteLog("\n\tDeldir deleted temp %s \n", path.c_str());
    else WriteLog("\n\tDeldir could not delete temp %s (%s) \n", path.c_str(), why.c_str());
  }
}

}  // namespace

int DeleteFolderFiles(std::string_view folder) {
  if (folder.empty()) return 0;
  const std::string base = WithSlash(folder);
  DeleteListedFiles(base, FolderFileEntries(base));
  return 1;
}

void ClearSubmittalFolder() {
  // One listing serves both the question and the deletion.
  const std::string base = WithSlash(TempDir);
  const std::vector<win::FindEntry> files = base.empty() ? std::vector<win::FindEntry>() : FolderFileEntries(base);
  if (files.empty()) {
    WriteLog("\n\tDidnt need to delete dir %s \n", TempDir.c_str());
    return;
  }
  WriteLog("\n\tdeletoingdir %s \n", TempDir.c_str());
  DeleteListedFiles(base, files);
  WriteLog("\n\tdeleted dir %s \n", TempDir.c_str());
}

// ---- the password dialog ---------------------------------------------------------------------

rGetPassword::rGetPassword(CWnd* parent) : CDialog(IDD_GET_PASSWORD, parent) {}

BOOL rGetPassword::OnInitDialog() {
  CDialog::OnInitDialog();
  m_Password.Empty();
  UpdateData(FALSE);
  return TRUE;  // the edit, the first control that takes input, has the focus
}

void rGetPassword::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_ARCHIVE_PASSWORD, m_Password);
}

void rGetPassword::OnOK() {
  UpdateData(TRUE);
  ArchivePassword = m_Password.Narrow().substr(0, 511);
  std::fill(m_Password.begin(), m_Password.end(), L'\0');
  m_Password.Empty();
  EndDialog(IDOK);
}

// ---- unpacking and checking ------------------------------------------------------------------

int UnzipSubmittal(std::string_view archivePath, std::string* propsPath) {
  const std::string archive(archivePath);
  WriteLog("\n\tupload begins to %s \n", TempDir.c_str());
  if (!CommandLineValueOk(archive.c_str(), "archive path")) return 0;
  const std::string target = TempDir.substr(0, TempDir.empty() ? 0 : TempDir.size() - 1);
  const std::string parameters = "\"" + archive + "\" \"" + target + "\"";
  auto cantOpen = [&] {
    MessageBox(nullptr, win::FormatText(" %s\nCant open as Submittal Archive\n", archive.c_str()).c_str(), "Submittal",
               MB_OK | MB_ICONEXCLAMATION);
    return 0;
  };
  bool passwordOffered = false;
  for (;;) {
    std::string withPassword = parameters;
    if (passwordOffered) withPassword += " -p \"" + ArchivePassword + "\"";
    int32_t status = 0;
    int32_t rc = RunAndWaitA(UnzipToolExe.c_str(), withPassword.c_str(), &status, kUnzipTimeOut);
    std::fill(withPassword.begin(), withPassword.end(), '\0');
    win::Sleep(2000);
    WriteLog("\n\tArchive 2000\n");
    // A tool that did not start or did not finish may have left part of the archive.
    if (rc == -1 || status == kRunTimedOut) {
      WriteLog("\n\tunzip tool %s (%s)\n", rc == -1 ? "did not start" : "timed out", UnzipToolExe.c_str());
      return cantOpen();
    }
    // The tool's exit code says what it left: only a whole archive (0) is read, and only a
    // password it asks for (2) is asked of the user.
    if (rc == kUnzipDone && !FirstPropsFile(TempDir).empty()) break;
    if (rc == kUnzipDone) {
      WriteLog("\n\tArchive no P01\n");
      WriteLog("\tthe archive holds no properties file (*.P01): not a submittal archive\n");
      return cantOpen();
    }
    if (rc != kUnzipPasswordNeeded) {
      if (rc == kUnzipUnsupported)
        WriteLog("\tthe archive is encrypted with AES, which the unzip tool does not support\n");
      else if (rc == kUnzipBusy)
        WriteLog("\tanother unzip run is unpacking into %s\n", TempDir.c_str());
      else
        WriteLog("\tthe unzip tool refused the archive (exit code %d)\n", int(rc));
      return cantOpen();
    }
    WriteLog("\n\tArchive no P01\n");
    if (passwordOffered) {
      MessageBox(nullptr, "Unable to open Submittal Archive", "Submittal Upload", MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
    passwordOffered = true;
    ArchivePassword.clear();
    rGetPassword dialog;
    if (dialog.DoModal() != IDOK || ArchivePassword.empty()) return 0;
    if (HasUnsafeByte(ArchivePassword)) {
      WriteLog("\tthe password holds a double quote or a control character and is not used\n");
      MessageBox(nullptr, "The password holds a double quote or a control character and cannot be used.",
                 "Submittal Upload", MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
  }

  WriteLog("\n\tArchive unziped\n");
  const std::string props = FirstPropsFile(TempDir);
  int oldLayout = 0;
  if (!ReadSubmittalProps(props, oldLayout)) {
    MessageBox(nullptr, win::FormatText("Error reading %s", props.c_str()).c_str(), "Corvane", MB_OK);
    return 0;
  }
  const int32_t count = SubmittalProps.Count();
  char confirm[4096];
  std::snprintf(confirm, sizeof confirm, "   UPLOAD ARCHIVE\n\n\t%s\n\t%s\n\t%s\n\t%s\n\t%s\n\n\t%d files\n\nOK to upload??",
                SubmittalProps.Line(1).c_str(), SubmittalProps.Line(2).c_str(), SubmittalProps.Line(3).c_str(),
                SubmittalProps.Line(4).c_str(), SubmittalProps.Line(5).c_str(), count);
  if (MessageBox(nullptr, confirm, "Corvane", MB_OKCANCEL) == IDCANCEL) return 0;

  const int listed = count < SubmittalPropsBuffer::kOldCapacity ? count : 0;
  if (count >= SubmittalPropsBuffer::kOldCapacity)
    WriteLog("\tCount %d: only the report file is checked\n", count);
  bool accepted = false;
  // Asks once; OK lets every later check pass silently.
  auto mismatch = [&](const char* question) {
    if (accepted) return true;
    if (MessageBox(nullptr, question, "Corvan Upload Submittal", MB_OKCANCEL) == IDCANCEL) return false;
    accepted = true;
    return true;
  };
  uint32_t total = 0;
  std::vector<bool> present(size_t(std::max(listed, 0)), false);
  // The properties file lists itself, but the CRC it holds for itself cannot be its own.
  const std::string propsName = props.substr(TempDir.size());
  const std::vector<std::string> files = FolderFiles(TempDir);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    const std::string path = TempDir + name;
    if (win::StartsWith(name, "_DO_NOT")) continue;
    if (win::StartsWith(name, "_Report")) {
      if (FileCrc32(0, path) != SubmittalProps.ReportCrc() && !mismatch("Warning - Cksum mismatch, continue?")) return 0;
      total = FileCrc32(total, path);
      continue;
    }
    if (HasExtension(name, ".SET") || win::StartsWith(name, "z_") || count >= SubmittalPropsBuffer::kOldCapacity) continue;
    int found = -1;
    for (int k = 0; k < listed && found < 0; ++k)
      if (win::EqualNoCase(win::BaseName(SubmittalProps.Name(k)), name)) found = k;
    if (found < 0) {
      WriteLog("\tFILENOTFNDINLIST %s is %d of %d\n", name.c_str(), int(i + 1), count);
      if (!accepted)
        MessageBox(nullptr, win::FormatText("UNZIP mismatch, %s has been added", name.c_str()).c_str(), "Submittal has been Altered", MB_OK);
      continue;
    }
    present[size_t(found)] = true;
    total = FileCrc32(total, path);
    if (win::EqualNoCase(name, propsName)) continue;
    if (FileCrc32(0, path) != SubmittalProps.Crc(found) && !mismatch("Warning - Cksum error, continue?")) return 0;
  }
  // A listed file the archive did not hold is a change of the submittal, like a changed one.
  for (int k = 0; k < listed; ++k) {
    const std::string name = win::BaseName(SubmittalProps.Name(k));
    if (present[size_t(k)] || name.empty() || win::StartsWith(name, "_DO_NOT") || win::StartsWith(name, "z_") ||
        win::StartsWith(name, "_Report") || HasExtension(name, ".SET"))
      continue;
    WriteLog("\tFILEMISSING %s is %d of %d\n", name.c_str(), k + 1, count);
    if (!mismatch("Warning - Cksum error, continue?")) return 0;
  }
  if (total != SubmittalProps.TotalCrc())
    WriteLog("Global Checksum mismatch (old format?) %ld (props:%ld)\n", long(total), long(SubmittalProps.TotalCrc()));
  if (propsPath) *propsPath = props;
  return 1;
}

// ---- creating the documents ------------------------------------------------------------------

int UploadSubmittalFile(std::string_view pathText, int32_t projectId) {
  const std::string path(pathText);
  if (!win::IsFile(path)) {
    if (MessageBox(nullptr, win::FormatText("Doc file not found %s, continue?", path.c_str()).c_str(), "Corvane", MB_YESNO) == IDNO)
      return 0;
    return 1;
  }
  const PathParts parts = SplitPath(path);
  const std::string name = parts.name + parts.ext;
  // The document's look-ups share read transactions: its writes split them, its boxes end them.
  ReadSpan reads;
  const int32_t applicationId = UploadAppId(parts.ext);
  // The look-ups before the document's creation change nothing: their lines go out together
  // before it.
  std::optional<LogHold> beforeCreation(std::in_place);
  WriteLog("\t\t %s", name.c_str());

  std::string xml = parts.drive + parts.folder + parts.name + ".XML";
  bool haveXml = win::IsFile(xml);
  if (!haveXml) {
    WriteLog("\tAttribute XML not fnd %s\n", xml.c_str());
    xml = parts.drive + parts.folder + parts.name + parts.ext + ".XML";
    haveXml = win::IsFile(xml);
  }
  WriteLog(haveXml ? "\t\t fnd %s" : "\t\t not fnd %s", xml.c_str());
  std::string description;
  if (haveXml) gettok(xml, "Description", description);
  if (description.empty()) WriteLog("\t\tNo description found, leaving blank\n");

  // The new document is noted in the run journal until it is whole; a document of that name already
  // there (an earlier upload's, or another user's) is never touched.
  int32_t documentId = 0, attRecordId = 0;
  // The creation writes the held lines with its own before it changes anything.
  const int created =
      CreateNewDoc(projectId, applicationId, 1, path, name, name, description, documentId, attRecordId);
  beforeCreation.reset();
  if (!created) {
    reads.End();
    if (RunJournalBroken()) return 0;   // the run stops (said by the journal)
    WriteLog("\t\tERROR (DUPLICATE?) - Unable to create %s in PW\n\n", name.c_str());
    // A document of the name in the way (a rerun meets the one a run that ended left half made): the
    // box says which, and what to do about it.
    int32_t there = 0;
    const std::string hint =
        Finddocname(name.c_str(), projectId, nullptr, nullptr, there) && there ? TakenNameHint(projectId, name) : "";
    return MessageBox(nullptr, (win::FormatText("Unable to create %s in PW, continue?", name.c_str()) + hint).c_str(), name.c_str(),
                      MB_OKCANCEL) == IDCANCEL
               ? 0
               : 1;
  }
  // Up to the import's first change (which writes what waits) this only reads: the lines go out
  // together.
  LogHold afterCreation;
  WriteLog("\t\tCreated new Record OK ");
  std::FILE* check = haveXml ? win::OpenFile(xml, "rb") : nullptr;
  if (!check) {
    WriteLog("\tNO ATTRIBUTES %s for this file\n", xml.c_str());
    KeepNewDoc(projectId, documentId);
    return 1;
  }
  std::fclose(check);
  WriteLog("\n\tAttributes\n");
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) != 1) {
    LogRelease release;
    CreateAttRecord(attRecordId, projectId, documentId);
  }
  const int imported = ImportAttsFromXml(projectId, documentId, attRecordId, xml);
  if (imported == 0) WriteLog("\n\n\tSome attributes not set in PW\n\n");
  if (imported < 0) {
    LogRelease release;   // the log holds every line before the change and the box
    WriteLog("\n\n\tSome attributes not set in PW\n\n");
    // A document without its attributes is not left behind: a rerun makes it whole.
    DropNewDoc(projectId, documentId, attRecordId);
    reads.End();
    return MessageBox(nullptr, win::FormatText("Unable to set the attributes of %s in PW, continue?", name.c_str()).c_str(),
                      name.c_str(), MB_OKCANCEL) == IDCANCEL
               ? 0
               : 1;
  }
  KeepNewDoc(projectId, documentId);
  return 1;
}

namespace {

void OpenUploadProgress() {
  OpenSharedProgress();
  ProgressPercent = 1;
  ProgressText = "Upload Submittal - Checking ZIP Files\n";
  UpdateSharedProgress();
}

// The documents of an unpacked archive whose properties file `props` is read into SubmittalProps:
// the properties file first, then every other file of TempDir. The progress window is open; it is
// closed here.
int UploadUnpackedFiles(int32_t projectId, const std::string& props) {
  AppIdsOfRun appIds;
  if (!UploadSubmittalFile(props, projectId)) {
    CloseSharedProgress();
    return 0;
  }
  const int32_t count = std::max<int32_t>(SubmittalProps.Count(), 1);
  const std::string propsName = SplitPath(props).name + SplitPath(props).ext;
  int seen = 0;
  for (const std::string& name : FolderFiles(TempDir)) {
    if (win::EqualNoCase(name, propsName)) continue;
    ++seen;
    bool upload = true;
    if (win::StartsWith(name, "_DO_NOT")) upload = false;
    else if (win::StartsWith(name, "_Report") || HasExtension(name, ".SET")) upload = true;
    else if (HasExtension(name, ".XML") || win::StartsWith(name, "z_")) upload = false;
    if (upload && !UploadSubmittalFile(TempDir + name, projectId)) {
      CloseSharedProgress();
      return 0;
    }
    if (win::Upper(name).find("WINZIP") == std::string::npos) ProgressText = "Upload\n" + name;
    SetSharedProgress(std::min(99, int(int64_t(seen) * 85 / count + 15)));
  }
  SetSharedProgress(100);
  CloseSharedProgress();
  return 1;
}

}  // namespace

int UploadSubmittalFiles(int32_t projectId) {
  OpenUploadProgress();
  const std::string props = FirstPropsFile(TempDir);
  if (props.empty()) {
    MessageBox(nullptr, "Not a Submittal Archive", "Submittal", MB_OK | MB_ICONEXCLAMATION);
    CloseSharedProgress();
    return 0;
  }
  if (std::FILE* f = win::OpenFile(props, "rb")) {
    std::fclose(f);
  } else {
    MessageBox(nullptr, win::FormatText("Cannot open %s", props.c_str()).c_str(), "Submittal Properties", MB_OK);
    CloseSharedProgress();
    return 0;
  }
  // The same rule as the check: the whole layout or the older one.
  int oldLayout = 0;
  if (!ReadSubmittalProps(props, oldLayout)) {
    MessageBox(nullptr, win::FormatText("Error reading %s", props.c_str()).c_str(), "Corvane", MB_OK);
    CloseSharedProgress();
    return 0;
  }
  return UploadUnpackedFiles(projectId, props);
}

// ---- the folder command ----------------------------------------------------------------------

namespace {

int UploadSubmittal(uint32_t projectId) {
  // A second run of the user would empty the folder under the first one's unpacked files.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::UploadSubmittal)) return 0;
  PasswordScope clearPassword;
  std::string initial = HomeDir + "UPLOAD\\";
  std::string temp, pth;
  if (win::GetEnv("TEMP", temp)) {
    std::string user;
    win::GetEnv("USERNAME", user);
    pth = temp + "\\tabulon_default_" + user + ".pth";
    if (std::FILE* f = win::OpenFile(pth, "rb")) {
      std::string text;
      int c;
      while (text.size() < 255 && (c = std::fgetc(f)) != EOF && c >= 14 && c < 0x80) text += char(c);
      std::fclose(f);
      if (!text.empty()) initial = text;
    }
  }
  CFileDialog picker(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_EXPLORER,
                     L"Submittal Archive | *.ZIP");
  picker.m_ofn.lpstrTitle = L"Upload Submittal Archive";
  const std::wstring initialWide = win::Widen(initial);
  picker.m_ofn.lpstrInitialDir = initialWide.c_str();
  picker.m_ofn.nMaxFile = 32768;
  if (picker.DoModal() != IDOK) return 0;

  CreateLogFile("UPLOADSUB");
  WriteLog("\n\n\tFiles Selected for Upload:\n");
  int result = 1;
  for (POSITION pos = picker.GetStartPosition(); pos;) {
    const std::string archive = picker.GetNextPathName(pos).Narrow();
    WriteLog("\t%s\n", archive.c_str());
    // Each archive is unpacked into the command's own work folder, emptied first.
    ClearSubmittalFolder();
    std::string props;
    if (!UnzipSubmittal(archive, &props)) {
      result = 0;
      break;
    }
    std::fill(ArchivePassword.begin(), ArchivePassword.end(), '\0');
    ArchivePassword.clear();
    // The properties the check read stay in SubmittalProps: the upload goes on from them.
    OpenUploadProgress();
    UploadUnpackedFiles(static_cast<int32_t>(projectId), props);
    if (RunJournalBroken()) {   // no further archive: the run makes no further document
      result = 0;
      break;
    }
  }
  aaApi_UpdateProjectWindows();
  aaApi_UpdateDocumentWindows();
  if (!pth.empty()) win::DeleteFile(pth);
  return result;
}

}  // namespace

int UploadSubmittalZp(uint32_t projectId) { return UploadSubmittal(projectId); }
int UploadSubmittalVm(uint32_t projectId) { return UploadSubmittal(projectId); }
// The document items of "Upload Submittal" do nothing.
int UploadSubmittalDocsZp(DocIds, DocIds, DocIds, int) { return 0; }
int UploadSubmittalDocsVm(DocIds, DocIds, DocIds, int) { return 0; }
