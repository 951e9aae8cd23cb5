#include "attributes/attexchange.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "attributes/commands.h"
#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lookup.h"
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
#include "winapi/winapi.h"

namespace {

// The command's own progress window; gone when the command returns.
// A confirmed stop: logged; the caller returns (the window goes with it).
bool Stopped(const char* what) {
  if (!ConfirmCancel(what)) return false;
  WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
  return true;
}

// A file name whose last extension is doubled ("A.dgn.dgn", "B.pdf.PDF") loses one of them:
// records name their data file that way.
std::string CollapseDoubledExtension(const std::string& name) {
  const size_t last = name.rfind('.');
  if (last == std::string::npos || last == 0) return name;
  const size_t prev = name.rfind('.', last - 1);
  if (prev == std::string::npos) return name;
  const std::string_view a = std::string_view(name).substr(prev, last - prev);
  const std::string_view b = std::string_view(name).substr(last);
  return a.size() > 1 && win::EqualNoCase(a, b) ? name.substr(0, last) : name;
}

// The import of a record sets the document's file name from the record, which names it with its
// extension doubled for any extension but ".dgn"; the doubled one is put right again.
// false: the name needed its doubled extension cut and the change failed.
bool KeepOneExtension(int32_t projectId, int32_t documentId) {
  std::string fileName;
  if (!GetDocFileName(projectId, documentId, fileName)) return true;
  const std::string single = CollapseDoubledExtension(fileName);
  if (single == fileName) return true;
  if (!ChangeDocFileName(projectId, documentId, single)) return false;
  WriteLog("	File name %s kept as %s\n", fileName.c_str(), single.c_str());
  return true;
}

// What a run could not do, one line a file, shown in one box at its end (the first lines, the
// count of the rest; every one is in the log).
class FailureList {
 public:
  void Add(const std::string& name, const std::string& why) { lines_.push_back(name + ": " + why); }
  bool Empty() const { return lines_.empty(); }
  void Show(const std::string& heading, const char* caption) const {
    constexpr size_t kShown = 20;
    std::string text = heading + "\n";
    for (size_t i = 0; i < lines_.size() && i < kShown; ++i) text += "\n" + lines_[i];
    if (lines_.size() > kShown) text += "\n... and " + std::to_string(lines_.size() - kShown) + " more (see the log)";
    MessageBox(nullptr, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
  }

 private:
  std::vector<std::string> lines_;
};

// Download's stop: lines held in memory go out and the held read transaction ends before the
// question's box shows.
bool DownloadStopped(ReadSpan& reads) {
  ReleaseForCancelQuestion(reads);
  return Stopped("Download");
}

// Download for both keyword families; `vm` selects the second family's differences.
// Download changes no document and no environment: a document's texts and a folder's
// environment are read once for the run. The check pass only reads, so its lines are held
// until it ends; the copy pass holds a document's lines until its files are written. The check
// pass reads in one read transaction, the copy pass in one a document.
int Download(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count, bool vm) {
  if (!projectIds || !documentIds || count <= 0) return 0;
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::Download)) return 0;
  ProgressPercent = 1;
  ProgressText = "Checking Files\n";
  ProgressWindow progress;
  CreateLogFile("DOWNLOAD");
  char title[256];
  std::snprintf(title, sizeof title, "%d Items Selected for Download\n", count);
  WriteLog("\n\t%s:\n", title);
  std::string pickerTitle = std::string(title) + "Please select destination folder";

  std::string target;
  if (!win::GetEnv("TABULON_DOWNLOAD_DIR", target) &&
      !BrowseForFolder(target, std::string_view(), pickerTitle.c_str()))
    return 0;
  WriteLog("\t\tSAVE PATH %s\n", target.c_str());
  progress.Show();
  progress.Update();

  DocTextScope docTexts;
  AttExportScope exportEnv;
  std::vector<std::string> names(count, "Unknown");
  LogHold held;
  std::optional<ReadSpan> checkReads(std::in_place);
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (GetDocName(int32_t(projectIds[i]), int32_t(documentIds[i]), name)) names[i] = name;
    WriteLog("\t\t%s", names[i].c_str());
    WriteLog("\tProj=%d, nDoc=%d\n", int(projectIds[i]), int(documentIds[i]));
    if (!vm) {
      std::string guid;
      GetDocGuidText(int32_t(projectIds[i]), int32_t(documentIds[i]), guid);
      WriteLog("\tGUID\t%s", guid.c_str());
    }
    ProgressText = "Checking Files\n" + names[i];
    ProgressPercent = (i + 1) * 90 / count + 10;
    if (DownloadStopped(*checkReads)) return 0;
    progress.Update();
  }
  checkReads.reset();
  FlushHeldLog();

  FailureList failures;
  const bool endsInSeparator = !target.empty() && (target.back() == '\\' || target.back() == '/');
  const std::string folder = endsInSeparator ? target : target + "\\";
  WriteLog("\n\tSTARTING DOWNLOAD:\n");
  for (int i = 0; i < count; ++i) {
    const std::string& name = names[i];
    ProgressText = "Downloading Files\n" + name;
    ProgressPercent = (i + 1) * 90 / count + 3;
    ReadSpan reads;
    if (DownloadStopped(reads)) return 0;
    progress.Update();

    std::string fileName;
    GetDocFileName(int32_t(projectIds[i]), int32_t(documentIds[i]), fileName);
    WriteLog("\t\t%s\n", fileName.c_str());
    const PathParts parts = SplitPath(fileName);
    std::string recordPath = folder + parts.name + parts.ext;
    if (!vm || !win::EndsWithNoCase(recordPath, ".XML")) recordPath += ".xml";

    ProgressText = "Copying out Data File\n" + name;
    ProgressPercent = (i + 1) * 90 / count + 5;
    if (DownloadStopped(reads)) return 0;
    progress.Update();
    std::string copied;
    const bool copiedOut = CopyOutDoc(int32_t(projectIds[i]), int32_t(documentIds[i]), target, copied);
    if (copiedOut) {
      const PathParts out = SplitPath(copied);
      WriteLog("\tCOPIED OUT %s\\%s\n", target.c_str(), (out.name + out.ext).c_str());
    } else {
      WriteLog("\tUNABLE TO COPY OUT DATA FILE %s\n\t\t FAILED ON Proj %d Doc %d to path %s %s\n", name.c_str(),
               int(projectIds[i]), int(documentIds[i]), target.c_str(), fileName.c_str());
    }

    ProgressText = "Copying Attributes\n" + name;
    ProgressPercent = (i + 1) * 90 / count + 9;
    if (DownloadStopped(reads)) return 0;
    progress.Update();
    if (!copiedOut) {
      // A record without its file beside it could only be refused by Upload: none is written.
      reads.End();
      WriteLog("\tNO ATTRIBUTE RECORD WRITTEN: the data file was not copied out\n");
      failures.Add(name, "the data file could not be copied out (no attribute record written)");
    } else {
      const int32_t attRecordId = attRecordIds ? int32_t(attRecordIds[i]) : 0;
      const int exported = ExportAttsToXml(int32_t(projectIds[i]), int32_t(documentIds[i]), attRecordId, recordPath);
      reads.End();
      if (exported) {
        WriteLog("\tATTRIBUTES COPIED\n\t\tto %s\n", recordPath.c_str());
      } else {
        WriteLog("\tUNABLE TO COPY OUT ATTRIBUTES\n");
        failures.Add(name, ExportRefusedAtt.empty()
                               ? "its attributes could not be copied out"
                               : "its attributes could not be copied out (the value of " + ExportRefusedAtt +
                                     " cannot be carried whole in the record)");
      }
    }
    if (vm) {
      const std::string info = target + "\\DMS\\" + parts.name + parts.ext + ".fileinfo.xml";
      win::DeleteFile(info);
      WriteLog("\tunlinking\t %s\n", info.c_str());
    }
    FlushHeldLog();   // the document's lines, now that its files are written
  }
  if (vm) {
    const std::string dms = target + "\\DMS";
    win::RemoveFolder(dms);
    WriteLog("\trmdir\t %s\n", dms.c_str());
  }
  WriteLog("\n\tDownload Complete\n");
  if (!failures.Empty()) failures.Show("Download did not copy out everything:", "Corvane Download");
  return 0;
}


// The remembered upload folder's file under TEMP; empty unless both TEMP and VELMORA_TABULON_DATA
// are set.
std::string RememberedFolderFile() {
  std::string temp, data, user;
  if (!win::GetEnv("TEMP", temp) || !win::GetEnv("VELMORA_TABULON_DATA", data)) return std::string();
  win::GetEnv("USERNAME", user);
  return temp + "\\tabulon_default_" + user + ".pth";
}

}  // namespace

bool WritePrivateFile(const std::string& path, const std::string& text) {
  std::FILE* f = win::OpenPrivateFile(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::FILE* OpenPrivateFileForRead(const std::string& path) { return win::OpenPrivateFile(path, "rb"); }

namespace {

// One chosen record and what the check pass resolved from it.
struct UploadItem {
  std::string record, dataPath, fileName, docName, description, projectName;
  int32_t projectId = 0;
};

// Resolves the record's data file: the "Filename" value, a bare name taken from the record's own
// folder (the folder the file dialog left as the current one).
bool ResolveDataFile(const std::string& record, UploadItem& item) {
  std::string value;
  if (!gettok(record, "Filename", value) || value.empty()) return false;
  const PathParts v = SplitPath(value);
  item.fileName = CollapseDoubledExtension(v.name + v.ext);
  if (v.drive.empty() && v.folder.empty()) {
    const PathParts r = SplitPath(record);
    item.dataPath = r.drive + r.folder + item.fileName;
  } else {
    item.dataPath = v.drive + v.folder + item.fileName;
  }
  return true;
}

// The file dialog's first folder: the one remembered in `pth` (the second family takes it even
// when it is gone), else the home folder's UPLOAD.
std::string InitialUploadFolder(const std::string& pth, bool vm) {
  std::string initial = HomeDir + "UPLOAD\\";
  if (!pth.empty()) {
    if (std::FILE* f = win::OpenFile(pth, "rb")) {
      std::string text;
      int c;
      while (text.size() < 255 && (c = std::fgetc(f)) != EOF && c >= 14 && c <= 127) text += char(c);
      std::fclose(f);
      if (!text.empty() && (vm || FileExists(text))) initial = text;
    }
  }
  return initial;
}

// Creates the document of one checked record (the `i`th of `n`), sets its attributes from the
// record and keeps it. False when the run is to end here (stopped, or a failure shown).
bool CreateUploadedDoc(const UploadItem& item, bool vm, int i, int n, ProgressWindow& progress) {
  WriteLog("\n\t%s\n ", item.fileName.c_str());
  std::string value;
  if (!gettok(item.record, "DocumentName", value) || value.empty())
    WriteLog("\t\tUsing auto-generated Doc name:%s\n", item.docName.c_str());
  if (item.description.empty()) WriteLog("\t\tNo description found, leaving blank\n");
  ProgressText = "Upload - Creating Record\n" + item.dataPath;
  ProgressPercent = (i + 1) * 45 / n + 50;
  if (Stopped("Upload")) return false;
  progress.Update();
  const PathParts d = SplitPath(item.fileName);
  int32_t appId = FindAppId(d.ext);
  WriteLog("\n\t Appid for %s is %d \n", d.ext.c_str(), int(appId));
  if (appId <= 0) appId = 0;
  // A document the run makes is noted until it is whole: a run that dies before is taken back by
  // the next run, and a failure after the creation takes it back at once, so that no document is
  // left half made (the check pass refuses a later choice that names it).
  int32_t documentId = 0, attRecordId = 0;
  if (!CreateNewDoc(item.projectId, appId, 1, item.dataPath, item.fileName, item.docName, item.description,
                    documentId, attRecordId)) {
    MessageBox(nullptr, "Unable to create Record (Dulplicate? Permissions?)", item.docName.c_str(), MB_OK);
    WriteLog("\t\tERROR (DUPLICATE?) - Unable to create %s in PW\n\n", item.docName.c_str());
    return false;
  }
  auto takeBack = [&](const char* why) {
    if (DropNewDoc(item.projectId, documentId, attRecordId))
      WriteLog("\t\t%s: the new record %s is taken back\n", why, item.docName.c_str());
    else
      WriteLog("\t\t%s: the new record %s could not be taken back\n", why, item.docName.c_str());
  };
  WriteLog("\t\tCreated new Record OK\n");
  ProgressText = "Upload - Setting New Record's Attributes\n" + item.dataPath;
  ProgressPercent = (i + 1) * 45 / n + 55;
  if (Stopped("Upload")) {
    takeBack("Cancelled before its attributes were set");
    return false;
  }
  progress.Update();
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(item.projectId, &environmentId, &tableId, &idColumnId) != 1) {
    CreateAttRecord(attRecordId, item.projectId, documentId);
    if (vm) {
      WriteLog("\tAttridset1 %d\n", int(attRecordId));
      if (attRecordId == 0) attRecordId = GetAttRecordId(item.projectId, documentId);
      WriteLog("\tAttridset2%d\n", int(attRecordId));
    }
  }
  const int imported = ImportAttsFromXml(item.projectId, documentId, attRecordId, item.record);
  if (imported < 0 || !KeepOneExtension(item.projectId, documentId)) {
    takeBack(imported < 0 ? "Its attributes could not be written in PW" : "Its file name could not be set");
    MessageBox(nullptr, "Unable to set the new record's attributes in PW: the record was not uploaded",
               item.docName.c_str(), MB_OK);
    return false;
  }
  KeepNewDoc(item.projectId, documentId);
  WriteLog("\tUpload of file complete\n");
  if (!imported) WriteLog("\tUpload of file complete but some attribuutes not set in PW\n");
  return true;
}

int Upload(uint32_t folderProjectId, bool vm) {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::Upload)) return 0;
  const std::string pth = RememberedFolderFile();
  const std::string initial = InitialUploadFolder(pth, vm);
  CFileDialog picker(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER,
                     L"Attribute Description | *.XML");
  picker.m_ofn.lpstrTitle = L"Upload - Select Files";
  const std::wstring initialWide = win::Widen(initial);
  picker.m_ofn.lpstrInitialDir = initialWide.c_str();
  // Room for a thousand record names of the chosen folder.
  picker.m_ofn.nMaxFile = 65536;
  if (picker.DoModal() != IDOK) return 0;

  ProgressPercent = 1;
  ProgressText = "Upload - Checking XML Files\n";
  ProgressWindow progress;
  progress.Show();
  progress.Update();
  CreateLogFile("UPLOAD");
  WriteLog("\n\n\tFiles Selected for Upload:\n");

  // Check pass: every record must pass before anything is created. Every record is checked, so
  // that one box can name all that were refused and why.
  std::vector<UploadItem> items;
  FailureList refused;
  std::set<std::pair<int32_t, std::string>> claimed;   // (project, upper-cased name) of this run
  bool wrotePth = false;
  int i = 0;
  for (POSITION pos = picker.GetStartPosition(); pos; ++i) {
    UploadItem item;
    item.record = picker.GetNextPathName(pos).Narrow();
    const PathParts r = SplitPath(item.record);
    if (!pth.empty() && !r.folder.empty()) wrotePth = WritePrivateFile(pth, r.drive + r.folder + "\n") || wrotePth;
    ProgressText = "Upload - Checking Attribute XML Files\n" + r.name;
    ProgressPercent = 4 * (i + 1);
    if (Stopped("Upload")) return 0;
    progress.Update();
    if (!ResolveDataFile(item.record, item)) {
      WriteLog("\t\t%s\tUNABLE TO FIND FILENAME IN XML\n", r.name.c_str());
      refused.Add(r.name + r.ext, "the record names no data file (no Filename)");
      continue;
    }
    ProgressText = "Upload - Checking File Existence\n" + item.dataPath;
    ProgressPercent = 4 * (i + 1) + 5;
    if (Stopped("Upload")) return 0;
    progress.Update();
    if (!FileExists(item.dataPath)) {
      WriteLog("\t\t%s\tUNABLE TO FIND FILE IN PATH %s\n", item.fileName.c_str(), item.dataPath.c_str());
      refused.Add(r.name + r.ext, "its data file " + item.dataPath + " is missing");
      continue;
    }
    if (!gettok(item.record, "DocumentName", item.docName) || item.docName.empty()) item.docName = item.fileName;
    gettok(item.record, "Description", item.description);
    // Each record names its own project; without one it goes into the chosen folder.
    item.projectId = int32_t(folderProjectId);
    if (gettok(item.record, "PWProject", item.projectName) && !item.projectName.empty()) {
      item.projectId = FindProjectByName(item.projectName);
      if (item.projectId <= 0) {
        WriteLog("\t\t%s\tUNKNOWN PROJECT %s\n", item.docName.c_str(), item.projectName.c_str());
        refused.Add(r.name + r.ext, "it names the project " + item.projectName + ", which does not exist");
        continue;
      }
    }
    ProgressText = "Upload - Checking if File is already in Doc Mgt System\n" + item.dataPath;
    ProgressPercent = 4 * (i + 1) + 10;
    if (Stopped("Upload")) return 0;
    progress.Update();
    int32_t found = 0;
    const std::string key = win::Upper(item.docName);
    // A name or a file name taken in the target project, or by an earlier record of this choice,
    // would fail the creation half-way through the run.
    const std::string fileKey = win::Upper("\x01" + item.fileName);
    if (Finddocname(item.docName.c_str(), item.projectId, nullptr, nullptr, found) ||
        FindDocsByFileName(item.projectId, item.fileName) > 0 || !claimed.insert({item.projectId, key}).second ||
        !claimed.insert({item.projectId, fileKey}).second) {
      WriteLog("\t\t%s\tRECORD ALREADY EXISTS IN DOCUMENT-MANAGEMENT - IGNORED Project %ld Document %ld "
               "Filename:%s Description:%s\n",
               item.docName.c_str(), long(item.projectId), long(found), item.fileName.c_str(),
               item.description.c_str());
      refused.Add(r.name + r.ext, "the document " + item.docName + " or the file " + item.fileName +
                                      " is there already (or named twice in this choice)");
      continue;
    }
    WriteLog("\t\t%s\t(%s)\n", item.fileName.c_str(), item.record.c_str());
    items.push_back(std::move(item));
  }

  if (!refused.Empty()) {
    WriteLog("\n\tNOTHING UPLOADED: records refused\n");
    refused.Show("Nothing was uploaded. Records refused:", "Corvane Upload");
    return 0;
  }
  WriteLog("\n\tSTARTING Upload\n");
  const int n = int(items.size());
  int done = 0;
  for (i = 0; i < n; ++i) {
    if (!CreateUploadedDoc(items[i], vm, i, n, progress)) return 0;
    ++done;
  }
  SetProgressText("Uploaded %d files, hit F5 to view", done);
  aaApi_UpdateProjectWindows();
  aaApi_UpdateDocumentWindows();
  if (wrotePth) win::DeleteFile(pth);
  return 0;
}

const char kEditorCaption[] = "Tabulon";

// The editor's job file: under TEMP per user, else the home folder's default job.
std::string EditorJobPath() {
  std::string temp, user;
  if (!win::GetEnv("TEMP", temp)) return HomeDir + "SYSTEM\\DEFAULT.JOB";
  win::GetEnv("USERNAME", user);
  return temp + "\\tabulon_default_" + user + ".job";
}

bool Readable(const std::string& path) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// The attribute editor: the family's own program beside the home folder, else the home folder's
// CorvaneTabulon.exe; empty when neither is there.
std::string EditorProgram(bool vm) {
  const std::string first = HomeDir + (vm ? "..\\tabulon\\CorvaneTabulon.exe" : "..\\tabulon\\Tabulon.exe");
  if (Readable(first)) return first;
  if (vm) WriteLog("\n\n\tnot found at %s\n\n", first.c_str());
  if (Readable(HomeDir + "CorvaneTabulon.exe")) return HomeDir + "CorvaneTabulon.exe";
  return std::string();
}

// The second family waits for both work files before the editor starts; a missing one is named
// in a box (and the job file removed). True when both are there.
bool EditWorkFilesReady(const std::string& recordPath, const std::string& job) {
  for (unsigned wait : {400u, 1400u}) {
    if (!Readable(job)) win::Sleep(wait);
    if (!Readable(recordPath)) win::Sleep(wait);
  }
  if (Readable(recordPath) && Readable(job)) return true;
  const bool record = !Readable(recordPath);
  char text[600];
  std::snprintf(text, sizeof text,
                record ? "Failed to write XML file %s\nCannot continue" : "Failed to open output file %s\nCannot continue",
                record ? recordPath.c_str() : job.c_str());
  win::DeleteFile(job);
  MessageBox(nullptr, text, "Corvane", MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// An editor run that did not end with its OK: one that never ran or never finished is reported as
// such, not as the user's cancel.
void ReportEditorEnd(int32_t code, int32_t status, const std::string& program) {
  if (code == -1) {
    WriteLog("\n\n\tEDITOR COULD NOT BE STARTED: %s\n\n", program.c_str());
    MessageBox(nullptr, "The attribute editor could not be started", kEditorCaption, MB_OK);
  } else if (status == kRunTimedOut) {
    WriteLog("\n\n\tEDITOR TIMED OUT, ATTRIBUTES NOT CHANGED\n\n");
    MessageBox(nullptr, "The attribute editor did not finish in time; attributes not changed", kEditorCaption,
               MB_OK);
  } else {
    WriteLog("\n\n\tEDIT CANCELLED BY OPERATOR\n\n");
  }
}

// Edit for both keyword families; `vm` selects the second family's differences.
int Edit(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, bool vm) {
  if (!projectIds || !documentIds) return 0;
  // The record waits in the work folder while the editor runs.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::Edit)) return 0;
  const int32_t projectId = int32_t(projectIds[0]), documentId = int32_t(documentIds[0]);
  int32_t attRecordId = attRecordIds ? int32_t(attRecordIds[0]) : 0;
  if (vm) {
    // The document gets an attribute record first (logged to the log that is current now).
    WriteLog("\n\tATT returned %d", int(attRecordId));
    if (attRecordId <= 0) {
      attRecordId = GetAttRecordId(projectId, documentId);
      WriteLog("\n\tATT found %d", int(attRecordId));
      if (attRecordId <= 0) {
        CreateAttRecord(attRecordId, projectId, documentId);
        WriteLog("\n\tATT created %d", int(attRecordId));
      }
    }
  }
  ProgressPercent = 25;
  ProgressText = "Edit - extracting attributes\n";
  ProgressWindow progress;
  progress.Show();
  std::string name = "Unknown";
  std::string fetched;
  if (GetDocName(projectId, documentId, fetched)) name = fetched;
  ProgressText += name;
  progress.Update();
  CreateLogFile("EDIT-");
  std::string data;
  if (win::GetEnv("VELMORA_TABULON_DATA", data))
    WriteLog("\n\n\tVelmora_tabulon_data set to %s\n\n", data.c_str());
  else
    WriteLog("\n\n\tVelmora_tabulon_data not set, Tabulon homedir is %s\n\n", HomeDir.c_str());

  std::string fileName;
  PathParts parts;
  if (GetDocFileName(projectId, documentId, fileName) && !fileName.empty()) {
    parts = SplitPath(fileName);
  } else {
    // Without a file name the record is named after the document, which must stay a plain name.
    if (name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..") {
      WriteLog("\n\n\tREFUSED document name %s as a file name: it holds a path\n\n", name.c_str());
      MessageBox(nullptr, "The document name cannot name the attribute file: it holds a path", kEditorCaption, MB_OK);
      return 0;
    }
    parts.name = name;
  }
  const std::string recordPath = TempDir + parts.name + (vm ? parts.ext : std::string()) + ".xml";
  if (vm) {
    WriteLog("\tAttrpath %s\n", recordPath.c_str());
  } else {
    WriteLog("\tname/filename,ext is %s %s\n", parts.name.c_str(), parts.ext.c_str());
    WriteLog("%s\n", recordPath.c_str());
  }
  // The record as it is handed to the editor: only what the editor changed is written back.
  DocRecordElements handedOut;
  if (!ExportAttsToXml(projectId, documentId, attRecordId, recordPath) ||
      !ReadDocRecordElements(recordPath, handedOut)) {
    WriteLog("\n\n\tERROR READING ATTRIBUTES FROM PW\n\n");
    const std::string text = ExportRefusedAtt.empty()
                                 ? std::string("Could not copy out attributes")
                                 : "Could not copy out attributes\n" + name + ": the value of " + ExportRefusedAtt +
                                       " cannot be carried whole in the record";
    MessageBox(nullptr, text.c_str(), kEditorCaption, MB_OK);
    return 0;
  }
  WriteLog("\n\tDocument to be Edited:%s\n\n\tAttributes BEFORE Edit:\n", name.c_str());
  LogDocRecord(projectId, documentId, attRecordId, recordPath);

  ProgressText = "Edit - calling up attribute dialogs\n" + name;
  ProgressPercent = 50;
  if (Stopped("Edit")) return 0;
  progress.Update();
  win::Sleep(300);

  // The job file is written owner-only and never through a planted link.
  const std::string job = EditorJobPath();
  if (projectId >= 0 && !WritePrivateFile(job, "tpl:" + recordPath + "\r\nERR:1SUP:1")) {
    WriteLog("\n\n\tERROR WRITING DEFAULT.JOB to %s (%s)\n", job.c_str(), FileErrorText().c_str());
    return 0;
  }
  progress.Hide();
  const std::string program = EditorProgram(vm);
  if (program.empty()) {
    win::DeleteFile(job);
    MessageBox(nullptr, "Tabulon program not found, please check the environment variable VELMORA_TABULON_DATA",
               kEditorCaption, MB_OK);
    return 0;
  }
  if (vm) {
    if (!EditWorkFilesReady(recordPath, job)) return 0;
    WriteLog("\n\tAttributes AFTER Edit %d %d %d \n", int(projectId), int(documentId), int(attRecordId));
  }
  // The job path is one argument even when TEMP or the user name holds a blank.
  if (projectId > 0 && !CommandLineValueOk(job.c_str(), "editor job file")) {
    win::DeleteFile(job);
    return 0;
  }
  const std::string parameters = projectId > 0 ? "\"-job:" + job + "\"" : std::string();
  int32_t status = 0;
  // The editor asks the user at the terminal when no edits are scripted: it is given the terminal.
  const int32_t code = RunAtTerminal(program.c_str(), parameters.c_str(), &status, 9999);
  win::DeleteFile(job);
  if (code != 1 && documentId >= 0) {
    ReportEditorEnd(code, status, program);
    return 0;
  }
  progress.Show();
  ProgressText = "Edit - saving attributes\n" + name;
  ProgressPercent = 75;
  if (Stopped("Edit")) return 0;
  progress.Update();
  WriteLog("\n\tAttributes AFTER Edit %d %d %d \n", int(projectId), int(documentId), int(attRecordId));
  if (documentId > 0) {
    const int imported = ImportAttsFromXml(projectId, documentId, attRecordId, recordPath, &handedOut);
    KeepOneExtension(projectId, documentId);
    if (imported <= 0) {
      WriteLog("\n\n\tSome attributes not set in PW\n\n");
      // The user is told which values the edit could not store (the record stays in TempDir).
      std::string text = "Some attributes of " + name + " were not set in PW";
      for (size_t k = 0; k < ImportUnsetAtts.size() && k < 20; ++k) text += (k ? ", " : ": ") + ImportUnsetAtts[k];
      MessageBox(nullptr, text.c_str(), kEditorCaption, MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
  }
  ProgressText = "Edit - finishing\n" + name;
  ProgressPercent = 100;
  progress.Update();
  win::Sleep(300);
  WriteLog("\n\tEdit Complete\n");
  win::DeleteFile(recordPath);
  progress.Close();
  win::Sleep(300);
  aaApi_UpdateProjectWindows();
  aaApi_UpdateDocumentWindows();
  return 0;
}

}  // namespace

int LogDocRecord(int32_t, int32_t, int32_t, std::string_view recordPath) {
  if (!OpenDocRecord(recordPath)) return 0;
  std::string tag, value;
  while (ReadDocRecordItem(tag, value)) WriteLog("\t\t%s:\t%s\n", tag.c_str(), value.c_str());
  CloseDocRecord();
  return 1;
}

int DownloadZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  return Download(projectIds, documentIds, attRecordIds, count, false);
}
int DownloadVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  return Download(projectIds, documentIds, attRecordIds, count, true);
}

int EditZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int) {
  return Edit(projectIds, documentIds, attRecordIds, false);
}
int EditVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int) {
  return Edit(projectIds, documentIds, attRecordIds, true);
}

int UploadZp(uint32_t projectId) { return Upload(projectId, false); }
int UploadVm(uint32_t projectId) { return Upload(projectId, true); }

// Menu entries of this family that do nothing.
int UploadDocsZp(DocIds, DocIds, DocIds, int) { return 0; }
int UploadDocsVm(DocIds, DocIds, DocIds, int) { return 0; }
int CheckAndEmailResults(uint32_t) { return 0; }
int CheckAndStartEmailResults(uint32_t) { return 0; }
