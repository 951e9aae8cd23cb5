// The module's start-up and environment: the exported start-up entry, the folders and
// program paths it fixes, the registry look-ups behind them, the module's version text and
// the list of attribute names the column-name setters leave alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folder texts end in a backslash. All are Windows path texts of at most 511 characters.
extern std::string HomeDir;
extern std::string SysDir;
extern std::string TempDir;
// Set by start-up when a live run held TempDir, which was then left as it was instead of emptied.
extern bool TempDirHeldAtStartUp;
// The work folder start-up made and pointed TempDir at (TEMP's "corvanne"); empty before start-up.
// Commands re-point TempDir later; this stays.
extern std::string StartUpTempDir;
extern std::string UploadDir;
extern std::string UstnPath;
extern std::string UstnWorkspace;
extern std::string UstnV8iPath;
extern std::string UstnV8iWorkspace;
extern std::string ExcelExe;
extern std::string ZipToolExe;
extern std::string UnzipToolExe;
extern std::string ModuleVersion;   // "3.7.5.8"; "0.0.0.0" when the module file has no version
extern int ModuleInitialised;

// A list of wide texts, compared exactly (case-sensitive).
using StringList = std::vector<std::wstring>;
extern StringList NoTouchAtts;

// Fixes every folder and program-path global (not ModuleVersion, not NoTouchAtts).
void SetupEnvironment();

// Registry look-ups under HKEY_LOCAL_MACHINE. Each returns 1 when it read a value, else 0
// and leaves the outputs untouched.
int ReadHklmString(const char* keyPath, const char* valueName, std::string& value, int maxLen);
int FindNewestSubkeyValue(const char* baseKey, const char* prefix, const char* valueName,
                          std::string& value, int maxLen, std::string& subkeyName);
int UstnPathName0811(std::string& path);
int UstnPathName0809(std::string& path);
int UstnPathName0805(std::string& path);
int FindUstnV8i(std::string& exe, std::string& workspace);

// Test-only: puts the module back into its just-loaded state (every global empty,
// ModuleInitialised 0, plant-area table unloaded) so a test can run the start-up again.
void ResetModuleStateForTest();
