#include "shell/workfolder.h"

#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "mfc/afxwin.h"
#include "winapi/winapi.h"

bool WorkFolder::Enter(std::string_view name, std::string_view fallback, bool empty) {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) return EnterFolder(WithSlash(temp) + std::string(name) + "\\", empty);
  if (!fallback.empty()) return EnterFolder(fallback, empty);
  // TempDir as found is not the command's own: held, never emptied.
  return lock_.Acquire(TempDir) != win::FolderLock::Result::Busy;
}

bool WorkFolder::EnterFolder(std::string_view folder, bool empty) {
  TempDir = WithSlash(folder);
  win::CreateFolderTree(WithoutSlash(TempDir));
  if (lock_.Acquire(TempDir) == win::FolderLock::Result::Busy) return false;
  if (empty) EmptyFolder(TempDir);
  return true;
}

int RefuseSecondRun(const char* logName, const char* commandTitle, const char* caption) {
  CreateLogFile(logName);
  WriteLog("\n\tANOTHER %s RUN IS USING %s\nterminated\n", win::Upper(commandTitle).c_str(), TempDir.c_str());
  const std::string text = std::string("Another ") + commandTitle + " run is working in " + TempDir +
                           "\nTry again when it has finished.";
  MessageBox(nullptr, text.c_str(), caption, MB_ICONEXCLAMATION);
  return 0;
}

namespace {

// Where a row's folder is: "<TEMP>\<folder>\", and without TEMP the folder as found (held, never
// emptied), "<HomeDir>temp\" or "<HomeDir>temp\<folder>\"; or a whole path (Fixed), the folder
// the host started in (StartUp: StartUpTempDir, else TempDir), or the one the command names (Own).
enum class Where { Temp, TempOrHome, TempOrHomeNamed, Fixed, StartUp, Own };

struct RunFolderRow {
  RunFolder command;
  Where where;
  const char* folder;
  bool empty;   // the run empties the folder once it holds it
  const char* logName;
  const char* title;
  const char* caption;
};

// Every command's work folder; rows of one folder are commands that refuse each other.
constexpr RunFolderRow kRunFolders[] = {
    {RunFolder::CheckCad, Where::Temp, "checkCAD", true, "CHECK-CAD", "Check CAD Standards", "Corvane"},
    {RunFolder::CheckAttsReport, Where::Temp, "checkatts", true, "CHECK-ATTS", "Check Attributes", "Corvane"},
    {RunFolder::CheckAtts, Where::Temp, "checkatts", false, "CHECK-ATTS", "Check attributes",
     "Corvane Check Attributes"},
    {RunFolder::BulkCheckAtts, Where::Temp, "checkatts", false, "BULK_CHECK-ATTS", "Check attributes",
     "Corvane Check Attributes"},
    {RunFolder::UpdateCompliance, Where::Temp, "compliance", true, "UPDATE-COMPLIANCE", "Compliance check",
     "Corvane"},
    {RunFolder::ConformCompliance, Where::Temp, "compliance", false, "CONFORM-COMPLIANCE", "Compliance check",
     "Corvane"},
    {RunFolder::CreateLegacy, Where::Temp, "legacyOnly", true, "CREATE_LEGACY_VER", "Create Legacy Version",
     "Corvane Legacy Version"},
    {RunFolder::PopulateEdf, Where::Temp, "FieldFill", true, "POPULATE-EDF", "Populate EDF", "Corvane FieldFill"},
    {RunFolder::PopulateFromEdfEdf, Where::Temp, "populateFromEDF", true, "POPULATE-FROMEDF-EDF",
     "Populate from EDF", "Corvane Populate From EDF"},
    {RunFolder::PopulateFromEdf, Where::Temp, "populateFromEDF", true, "POPULATE-FROMEDF", "Populate from EDF",
     "Corvane Populate From EDF"},
    // Without TEMP these two share "<HomeDir>temp\".
    {RunFolder::LoadMarkup, Where::TempOrHome, "loadMarkup", false, "LOAD_MARKUP", "Upload AsBuilt Redlines",
     "Corvane Redline Markups"},
    {RunFolder::CreateVolumes, Where::TempOrHome, "createVolumes", false, "LOAD_VOLUMES", "Create Volumes",
     "CORVANE UPLOAD VOLUMES"},
    {RunFolder::UploadSubmittal, Where::TempOrHomeNamed, "submittal", false, "UPLOADSUB", "Upload Submittal",
     "Submittal"},
    {RunFolder::VerifySubmittal, Where::TempOrHomeNamed, "verify", false, "VERIFY", "Verify Submittal",
     "Submittal Verify"},
    {RunFolder::ProcessTransmittal, Where::TempOrHomeNamed, "processTransmittal", true, "PROCESS_TRANSMITTAL",
     "Process Transmittal", "Process Transmittal"},
    {RunFolder::DgnList, Where::TempOrHomeNamed, "dgnlist", true, "DGN-LIST", "DGN Report",
     "Corvane LIST DGN Files"},
    {RunFolder::EmailReport, Where::Fixed, "C:\\TEMP\\Corvane_Email\\", false, "EMAIL-REPORT", "E Mail Report",
     "Corvane"},
    // Download, Upload and Edit share the work folder start-up made (TEMP's "corvanne"), not the
    // one an earlier command left TempDir at (another host may be running that command now).
    {RunFolder::Download, Where::StartUp, nullptr, false, "DOWNLOAD", "Download", "Corvane"},
    {RunFolder::Upload, Where::StartUp, nullptr, false, "UPLOAD", "Upload", "Corvane"},
    {RunFolder::Edit, Where::StartUp, nullptr, false, "EDIT-", "Edit", "Tabulon"},
    // "<TEMP>\PWSelect\" or "C:\TEMP\", as the command decides.
    {RunFolder::SelectFromList, Where::Own, nullptr, false, "SELECT_FROM_LIST", "Select from List", "CORVANE"},
};

bool EnterRow(WorkFolder& work, const RunFolderRow& row, std::string_view own) {
  switch (row.where) {
    case Where::Temp: return work.Enter(row.folder, {}, row.empty);
    case Where::TempOrHome: return work.Enter(row.folder, HomeDir + "temp\\", row.empty);
    case Where::TempOrHomeNamed: return work.Enter(row.folder, HomeDir + "temp\\" + row.folder + "\\", row.empty);
    case Where::Fixed: return work.EnterFolder(row.folder, row.empty);
    case Where::StartUp: return work.EnterFolder(StartUpTempDir.empty() ? TempDir : StartUpTempDir, row.empty);
    case Where::Own: return work.EnterFolder(own, row.empty);
  }
  return false;
}

}  // namespace

bool EnterRunFolder(WorkFolder& work, RunFolder command, std::string_view own) {
  for (const RunFolderRow& row : kRunFolders) {
    if (row.command != command) continue;
    if (EnterRow(work, row, own)) return true;
    RefuseSecondRun(row.logName, row.title, row.caption);
    return false;
  }
  return false;
}
