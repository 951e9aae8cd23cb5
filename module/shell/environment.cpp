// Module start-up: the folders and program paths, the registry look-ups behind them, the
// module's version text and the protected attribute names.
#include "shell/environment.h"

#include <cstdio>
#include <cstdlib>

#include "shell/helpers.h"
#include "shell/log.h"
#include "mfc/afxmsg.h"
#include "shell/names.h"
#include "winapi/folderlock.h"
#include "winapi/winapi.h"

// Fills the module's global path texts once at start-up, for the commands to read later.
// SetupEnvironment drives it: the home folder is settled first, because the sys and logs folders,
// the tools and the fallback work folder are built from it. The program paths come from registry
// look-ups, which all go through ReadHklmString. That function leaves its output alone on failure,
// so a default assigned beforehand survives a missing value.
std::string HomeDir;
std::string SysDir;
std::string TempDir;
bool TempDirHeldAtStartUp = false;
std::string StartUpTempDir;
std::string UploadDir;
std::string UstnPath;
std::string UstnWorkspace;
std::string UstnV8iPath;
std::string UstnV8iWorkspace;
std::string ExcelExe;
std::string ZipToolExe;
std::string UnzipToolExe;
std::string ModuleVersion;
int ModuleInitialised = 0;
StringList NoTouchAtts;

namespace {

constexpr size_t kPathMax = 511;   // every path is a 512-byte text

void CutTo(std::string& text, size_t max) {
  if (text.size() > max) text.resize(max);
}

}  // namespace

// Reads into a local first, so value changes only on success. maxLen counts a terminator as a C
// buffer would: 256 keeps at most 255 characters, and anything below 1 gives an empty text with
// result 1.
int ReadHklmString(const char* keyPath, const char* valueName, std::string& value, int maxLen) {
  std::string read;
  if (!win::RegReadString(keyPath, valueName, read)) return 0;
  CutTo(read, 4095);
  if (maxLen < 1) maxLen = 1;
  CutTo(read, (size_t)maxLen - 1);
  value = read;
  return 1;
}

int FindNewestSubkeyValue(const char* baseKey, const char* prefix, const char* valueName,
                          std::string& value, int maxLen, std::string& subkeyName) {
  if (!win::RegKeyExists(baseKey)) return 0;
  std::string pre(prefix ? prefix : "");
  // One control character at the end of the prefix, such as a newline, would stop every name from
  // matching.
  if (!pre.empty() && (unsigned char)pre.back() < 32) pre.pop_back();
  // Marks that nothing has been found yet; a subkey must read as a larger number to be taken.
  double best = -9999;
  std::string bestName, bestValue;
  for (int index = 0; index < 50; ++index) {
    std::string name;
    if (!win::RegEnumSubkey(baseKey, index, name)) {
      // A failed enumeration among the first ten indexes is skipped; from index 10 on it ends the
      // scan.
      if (index > 9) break;
      continue;
    }
    CutTo(name, 255);
    // The caller's subkeyName is written during the scan, so after a result of 0 it can hold the
    // last name enumerated.
    subkeyName = name;
    if (!pre.empty() && name.compare(0, pre.size(), pre) != 0) continue;
    std::string read;
    // A subkey without the value is passed over before its number is compared, so it cannot
    // displace one that has it.
    if (!ReadHklmString((std::string(baseKey) + "\\" + name).c_str(), valueName, read, maxLen)) continue;
    // atof stops at a second dot: "08.11.09" reads as 8.11. Among equal numbers the first one
    // enumerated stays, as the comparison is strict.
    double number = std::atof(name.c_str());
    if (number > best) {
      best = number;
      bestName = name;
      bestValue = read;
    }
  }
  if (best == -9999) return 0;
  subkeyName = bestName;
  value = bestValue;
  return 1;
}

int UstnPathName0811(std::string& path) {
  std::string scratch;
  return FindNewestSubkeyValue("SOFTWARE\\Bentley\\MicroStation", "08.11", "PathName", path, 256, scratch);
}

int UstnPathName0809(std::string& path) {
  std::string scratch;
  return FindNewestSubkeyValue("SOFTWARE\\Bentley\\MicroStation", "08.09", "PathName", path, 256, scratch);
}

int UstnPathName0805(std::string& path) {
  std::string scratch;
  // Tries subkeys of the product key that start with "08.05", then goes one level deeper to those
  // under "08.05" that start with "1".
  if (FindNewestSubkeyValue("SOFTWARE\\Bentley\\MicroStation", "08.05", "PathName", path, 256, scratch))
    return 1;
  return FindNewestSubkeyValue("SOFTWARE\\Bentley\\MicroStation\\08.05", "1", "PathName", path, 256, scratch);
}

// Goes by each subkey's DisplayVersion value rather than by its name. A result of 1 means only
// that the base key exists; exe and workspace keep their old texts when no subkey supplies them.
int FindUstnV8i(std::string& exe, std::string& workspace) {
  const std::string base = "SOFTWARE\\Bentley\\MicroStation";
  if (!win::RegKeyExists(base)) return 0;
  double best = -9999;
  for (int index = 0; index < 50; ++index) {
    std::string name;
    bool opened = win::RegEnumSubkey(base, index, name);
    CutTo(name, 511);
    const std::string key = base + "\\" + name;
    if (!opened || !win::RegKeyExists(key)) {
      if (index > 9) break;
      continue;
    }
    std::string version;
    if (!ReadHklmString(key.c_str(), "DisplayVersion", version, 512)) continue;
    if (version.compare(0, 5, "08.11") != 0) continue;
    double tail = version.size() > 6 ? std::atof(version.c_str() + 6) : 0;
    if (tail <= best) continue;
    best = tail;
    std::string read;
    if (ReadHklmString(key.c_str(), "ProgramPath", read, 512)) {
      // The file name is joined on directly, so ProgramPath has to end in a backslash.
      exe = read + "ustation.exe";
      CutTo(exe, kPathMax);
    }
    if (ReadHklmString(key.c_str(), "WorkspacePath", read, 512)) {
      workspace = read;
      // The first accepted subkey that also has a WorkspacePath ends the scan.
      break;
    }
  }
  return 1;
}

namespace {

// Takes the first source that answers: the environment, the registered module's folder, then a
// fixed folder. The environment counts only when both variables can be read and the second is not
// empty; the second read replaces the first value.
void FixHomeDir() {
  std::string value;
  if (win::GetEnv("VELMORA_TABULON_DATA TESTINGAAAAAAAAAAAAAAAAAAAAAAAAA", value) &&
      win::GetEnv("VELMORA_TABULON_DATA", value) && !value.empty()) {
    HomeDir = value;
    if (HomeDir.back() != '\\') HomeDir += '\\';
    CutTo(HomeDir, kPathMax);
    return;
  }
  for (const char* version : {"08.11", "08.09", "08.05"}) {
    std::string key = std::string("SOFTWARE\\Bentley\\ProjectWise\\") + version + "\\CustomModules\\Corvane";
    std::string library;
    if (!ReadHklmString(key.c_str(), "library", library, 511)) continue;
    // The value names the module file; a value without a folder part is no use.
    size_t cut = library.rfind('\\');
    if (cut == std::string::npos) continue;
    // Keeps the backslash, as folder texts must end in one: "c:\x\y.dll" gives "c:\x\".
    HomeDir = library.substr(0, cut + 1);
    return;
  }
  HomeDir = "c:\\progra~1\\velmor~1\\Corvane\\PW_Cust\\";
  // Only the fixed folder is checked for the module file. The box is a notice; start-up carries on
  // with this folder.
  if (!FileExists(HomeDir + "corvane.dll"))
    MessageBox(nullptr, "Please change the name of the PW customization in the registry to Corvane",
               "Corvane", MB_ICONEXCLAMATION | MB_OK);
}

// Needs HomeDir when TEMP is missing or empty. With TEMP as "C:\Temp" the work folder becomes
// "C:\Temp\corvanne\".
void FixWorkFolder() {
  std::string temp;
  bool haveTemp = win::GetEnv("TEMP", temp) && !temp.empty();
  if (haveTemp) {
    TempDir = temp + "\\corvanne\\";
    CutTo(TempDir, kPathMax);
  } else {
    TempDir = HomeDir + "temp\\";
    CutTo(TempDir, kPathMax);
  }
  std::string folder = TempDir.substr(0, TempDir.size() - 1);
  if (haveTemp)
    win::CreateFolderTree(folder);
  else
    win::CreateFolder(folder);
  // A folder a live run holds (another host's Edit waiting on its editor) keeps its files: its
  // hold is the lock the commands' work folders take.
  win::FolderLock lock;
  // The lock is tried before the emptying, since a busy folder's files must stay. Only Busy counts
  // as held; after any other result the folder is emptied.
  TempDirHeldAtStartUp = lock.Acquire(TempDir) == win::FolderLock::Result::Busy;
  if (!TempDirHeldAtStartUp) EmptyFolder(folder);
  StartUpTempDir = TempDir;
}

void FixMicroStationPaths() {
  UstnPath = "c:\\progra~1\\bentley\\program\\microstation\\ustation.exe";
  UstnWorkspace = "c:\\progra~1\\bentley\\workspace\\";
  // The defaults above are set first because a failed read leaves UstnPath as it is.
  if (ReadHklmString("SOFTWARE\\Bentley\\MicroStation\\08.05\\1", "Pathname", UstnPath, 255)) {
    UstnWorkspace = win::Lower(UstnPath);
    size_t b = UstnWorkspace.find("bentley");
    size_t slash = b == std::string::npos ? std::string::npos : UstnWorkspace.find('\\', b + 1);
    if (slash == std::string::npos)
      UstnWorkspace = "c:\\progra~1\\bentley\\workspace\\";
    else
      UstnWorkspace = UstnWorkspace.substr(0, slash) + "\\workspace\\";
  }
  UstnPathName0811(UstnV8iPath);
  // Runs second so that a ProgramPath found here replaces the path from the line before; without
  // one, that earlier path stays.
  FindUstnV8i(UstnV8iPath, UstnV8iWorkspace);
  CutTo(UstnWorkspace, kPathMax);
}

}  // namespace

void SetupEnvironment() {
  FixHomeDir();
  SysDir = HomeDir + "sys\\";
  CutTo(SysDir, kPathMax);
  win::CreateFolder(HomeDir + "logs");
  FixWorkFolder();
  FixMicroStationPaths();

  // Uploads start out in the work folder, so this has to follow FixWorkFolder.
  UploadDir = TempDir;
  ExcelExe.clear();
  // The order is the preference: the first version with a non-empty Path wins, and "10.0" is tried
  // last. ExcelExe stays empty when none has one.
  for (const char* version : {"11.0", "12.0", "13.0", "10.0"}) {
    if (!ExcelExe.empty()) break;
    std::string key = std::string("SOFTWARE\\Microsoft\\Office\\") + version + "\\Excel\\InstallRoot";
    ReadHklmString(key.c_str(), "Path", ExcelExe, 255);
  }
  if (!ExcelExe.empty()) ExcelExe += "EXCEL.EXE";

  ZipToolExe = SysDir + "VelmoraZip.exe";
  UnzipToolExe = SysDir + "VelmoraUnZip.exe";
  CutTo(ZipToolExe, kPathMax);
  CutTo(UnzipToolExe, kPathMax);
}

// Also resets the log's globals. With LogFilePath empty, a log line that is written out appears in
// message boxes until CreateLogFile has run.
void ResetModuleStateForTest() {
  for (std::string* text : {&HomeDir, &SysDir, &TempDir, &UploadDir, &UstnPath, &UstnWorkspace,
                            &UstnV8iPath, &UstnV8iWorkspace, &ExcelExe, &ZipToolExe, &UnzipToolExe,
                            &ModuleVersion, &LogFilePath, &PopulateLogPath})
    text->clear();
  ModuleInitialised = 0;
  LogWriteFailed = 0;
  NoTouchAtts.clear();
  PlantAreas.clear();
  PlantAreaCount = 0;
}
