// Lookup lists and document searches.
#include "data/lists.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/attbyname.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "shell/progress.h"
#include "winapi/winapi.h"

namespace {

// One list file of a folder: its name in SysDir and the attribute each line holds (null: the
// document's name).
struct ListFile {
  const char* file;
  const char* attribute;
};

// One entry a line: line breaks inside a value become blanks.
std::string ListEntry(std::string text) {
  if (text.size() > 255) text.resize(255);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The text after the first " - ", or the whole name.
std::string SubLocationOf(const std::string& name) {
  const size_t dash = name.find(" - ");
  return dash == std::string::npos ? name : name.substr(dash + 3);
}

enum class Pass { Done, Cancelled };

// The file a list is written to before it takes the list's place.
std::string NewListPath(const std::string& file) { return SysDir + file + ".new"; }

// One refresh of several lists: each list is written to its new file, and the lists take their
// places only when the refresh went through to its end, so a cancel or a stop part-way leaves
// every list as it was, its date too. companies.txt goes in last and only after every other list
// of the refresh: its date says the lists were refreshed.
class ListRefresh {
 public:
  ListRefresh() = default;
  ListRefresh(const ListRefresh&) = delete;
  ListRefresh& operator=(const ListRefresh&) = delete;
  ~ListRefresh() { Discard(); }

  // Opens the new file of a list: empty, or (to append) holding what this refresh wrote to it
  // already, else the list as it stands.
  std::FILE* Open(const std::string& file, bool append) {
    const std::string path = NewListPath(file);
    const auto at = std::find(pending_.begin(), pending_.end(), file);
    if (append && at != pending_.end()) {
      pending_.erase(at);
      return win::OpenFile(path, "ab");
    }
    if (at != pending_.end()) pending_.erase(at);
    win::DeleteFile(path);
    if (append && win::IsFile(SysDir + file) && !win::CopyFile(SysDir + file, path, false, false)) return nullptr;
    return win::OpenFile(path, append ? "ab" : "wb");
  }
  // The new file of a list is complete: it takes the list's place at Commit.
  void Written(const std::string& file) { pending_.push_back(file); }
  // The new file of a list could not be written whole: the list stays as it is.
  void Failed(const std::string& file) {
    WriteLog("\tLIST %s NOT REPLACED: it could not be written whole\n", file.c_str());
    win::DeleteFile(NewListPath(file));
    failed_ = true;
  }
  // Puts every complete list in its place (the copy replaces the list in one step).
  void Commit() {
    const std::string dated = "companies.txt";
    bool datedPending = false;
    for (const std::string& file : pending_) {
      if (file == dated) {
        datedPending = true;
        continue;
      }
      if (!win::CopyFile(NewListPath(file), SysDir + file, false, false)) {
        WriteLog("\tLIST %s NOT REPLACED: the new list could not be put in place\n", file.c_str());
        failed_ = true;
      }
      win::DeleteFile(NewListPath(file));
    }
    if (datedPending) {
      if (failed_)
        WriteLog("\tLIST %s NOT REPLACED: not every list of the refresh went in\n", dated.c_str());
      else if (!win::CopyFile(NewListPath(dated), SysDir + dated, false, false))
        WriteLog("\tLIST %s NOT REPLACED: the new list could not be put in place\n", dated.c_str());
      win::DeleteFile(NewListPath(dated));
    }
    pending_.clear();
  }
  // Removes the new files: every list stays as it was.
  void Discard() {
    for (const std::string& file : pending_) win::DeleteFile(NewListPath(file));
    pending_.clear();
  }

 private:
  std::vector<std::string> pending_;   // lists whose new file is complete
  bool failed_ = false;
};

// Writes the list files of one folder into the refresh: for each named document one line in
// every file. A cancel leaves the files of this folder out of the refresh.
Pass WriteFolderLists(ListRefresh& refresh, int32_t projectId, const std::vector<ListFile>& files, bool append,
                      bool subLocation) {
  std::vector<std::pair<int32_t, std::string>> docs;
  const int n = projectId > 0 ? ListFolderDocNames(projectId, docs) : 0;
  if (subLocation) WriteLog("\tsel %d\n", n);
  std::vector<std::FILE*> out;
  for (const ListFile& f : files) out.push_back(refresh.Open(f.file, append));
  Pass result = Pass::Done;
  for (const auto& [id, name] : docs) {
    if (subLocation) WriteLog("\tD=%d\n", id);
    if (name.empty()) continue;
    for (size_t k = 0; k < files.size(); ++k) {
      std::string entry;
      if (!files[k].attribute) {
        entry = subLocation ? SubLocationOf(name) : name;
      } else {
        treatdocdirect(projectId, id, files[k].attribute, entry, 0);
      }
      if (out[k]) std::fprintf(out[k], "%s\n", ListEntry(entry).c_str());
    }
    if (ConfirmCancel("Dialog")) {
      WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
      result = Pass::Cancelled;
      break;
    }
    UpdateSharedProgress();
  }
  for (size_t k = 0; k < files.size(); ++k) {
    if (!out[k]) {
      if (result == Pass::Done) refresh.Failed(files[k].file);
      continue;
    }
    const bool written = !std::ferror(out[k]);
    const bool closed = std::fclose(out[k]) == 0;
    if (result != Pass::Done) win::DeleteFile(NewListPath(files[k].file));
    else if (written && closed) refresh.Written(files[k].file);
    else refresh.Failed(files[k].file);
  }
  return result;
}

}  // namespace

void LoadLists() {
  ProgressText = "Reading Dialog Lists, please wait... \n";
  OpenSharedProgress();
  SetSharedProgress(10);

  struct Folder {
    const char* path;
    std::vector<ListFile> files;
    bool append;
    int percent;
    const char* missingBox;   // box text when the folder is missing
    bool stopWhenMissing;
    const char* logLine;      // logged with the folder id
  };
  const Folder folders[] = {
      {"dmsSystem/Lookup List/Company", {{"companies.txt", nullptr}}, false, 20,
       "LoadList err on companies", true, nullptr},
      {"dmsSystem/Lookup List/External Recipients", {{"owners.txt", nullptr}}, false, 25,
       "LoadList err on ex owners", true, nullptr},
      {"dmsSystem/Lookup List/Internal Originators", {{"owners.txt", nullptr}}, true, 35, nullptr,
       true, nullptr},
      {"dmsSystem/Lookup List/Projects", {{"projects.txt", nullptr}}, false, 40, nullptr, false,
       "\tFind projyproj returned proj no %d\n"},
      {"dmsSystem/Lookup List/Equipment Types",
       {{"equipmentTypes.txt", "EQUIPTYPE"},
        {"equipmentTypeMods.txt", "EQUIPTYPEMOD"},
        {"equipmentTypeCombs.txt", "EQUIPTYPECOMBINED"},
        {"equipmentTypeDescs.txt", "EQUIPTYPEDESC"}},
       false, 50, nullptr, false, "\tFind equipproj returned proj no %d\n"},
      {"dmsSystem/Lookup List/Equipment SubAllocation",
       {{"equipmentSubAllocs.txt", nullptr},
        {"equipmentSeriesAllocDescs.txt", "SERIESALLOCDESC"},
        {"equipmentSeriesSiteIDs.txt", "SITEID"},
        {"equipmentSubAllocDescs.txt", "SUBALLOCDESC"}},
       false, 70, nullptr, false, "\tFind equipsub returned proj no %d\n"},
      {"dmsSystem/Lookup List/Equipment Sequence ID",
       {{"equipmentSeqId.txt", nullptr},
        {"equipmentSeqSeriesAllocDescs.txt", "SERIESALLOCDESC"},
        {"equipmentSeqSiteIDs.txt", "SITEID"},
        {"equipmentSeqSites.txt", "SITE"}},
       false, 85, nullptr, false, nullptr},
      {"dmsSystem/Lookup List/Equipment - QMAR Equivalent Types",
       {{"QMARequipmentType.txt", nullptr},
        {"QMARequipmentTypeMods.txt", "EQUIPTYPEMOD"},
        {"QMARequipmentTypeCombs.txt", "EQUIPTYPECOMBINED"},
        {"QMARequipmentTypeDescs.txt", "EQUIPTYPEDESC"}},
       false, 100, nullptr, false, nullptr},
  };
  ListRefresh refresh;
  for (const Folder& folder : folders) {
    const int32_t projectId = FindProjectByPath(folder.path);
    if (folder.logLine) WriteLog(folder.logLine, projectId);
    // A stop part-way leaves every list as it was (the refresh's new files go with it).
    if (projectId == 0 && folder.stopWhenMissing) {
      if (folder.missingBox) MessageBox(nullptr, folder.missingBox, "Corvane", MB_OK);
      CloseSharedProgress();
      return;
    }
    if (WriteFolderLists(refresh, projectId, folder.files, folder.append, false) == Pass::Cancelled) {
      CloseSharedProgress();
      return;
    }
    SetSharedProgress(folder.percent);
  }
  refresh.Commit();
  SetSharedProgress(100);
  win::Sleep(500);
  CloseSharedProgress();
}

void UpdateLists() {
  struct Folder {
    const char* path;
    const char* file;
    bool subLocation;
  };
  const Folder folders[] = {
      {"dmsSystem\\Lookup List\\Company", "companies.txt", false},
      {"dmsSystem\\Lookup List\\Location", "locations.txt", false},
      {"dmsSystem\\Lookup List\\SubLocation", "SubLocations.txt", true},
      {"dmsSystem\\Lookup List\\Revision Status", "rev_statuses.txt", false},
      {"dmsSystem\\Lookup List\\Approval Status", "approval_statuses.txt", false},
      {"dmsSystem\\Lookup List\\External Recipients", "owners.txt", false},
  };
  ListRefresh refresh;
  bool first = true;
  for (const Folder& folder : folders) {
    int32_t projectId = ProjectIdByNamePath(folder.path);
    if (first && projectId == 0) {
      projectId = FindProjectByPath(folder.path);
      if (projectId == 0) MessageBox(nullptr, "LoadList err on companies", "Corvane", MB_OK);
    } else if (projectId == 0) {
      // The lists before the missing folder were gone through to their end.
      refresh.Commit();
      return;
    }
    first = false;
    if (folder.subLocation) WriteLog("\tFind sublocvproj returned proj no %d\n", projectId);
    if (projectId == 0) continue;
    if (WriteFolderLists(refresh, projectId, {{folder.file, nullptr}}, false, folder.subLocation) ==
        Pass::Cancelled) {
      CloseSharedProgress();
      return;
    }
  }
  refresh.Commit();
}
