// Command dispatch: MenuCommandCallback -> rModuleApp::DispatchCommand -> the command's entry
// function, and the exported ExternalCommand with its self-test.
#include "app/dispatch.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "attributes/commands.h"
#include "data/attrecord.h"   // AttrNoColumn
#include "data/runjournal.h"
#include "data/takeback.h"
#include "mfc/afxmsg.h"
#include "production/commands.h"
#include "production/compliance.h"   // ReportJobName, CertifyMode
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/winapi.h"

rModuleApp theApp;
// When set, this function stands in for each menu entry, the help box, the discipline dialog and
// the two register calls, so a test sees which entry was chosen and with what arguments. The run
// helpers then skip BeforeCommand and AfterCommand too.
DispatchObserver DispatchObserverForTest = nullptr;

namespace {

constexpr int32_t kNoParamRecord = 50002;

using FolderEntry = int (*)(uint32_t);
using DocumentEntry = int (*)(DocIds, DocIds, DocIds, int);

// Dialog0 and Dialog1 both ask for the discipline and differ only in the CertifyMode they leave, 0
// or 1; NoDialog sets 0 without asking. None leaves the mode alone.
enum class Checker { None, Dialog0, Dialog1, NoDialog };

// A folder item: index into MenuCommandIds.folder, its entry (or a special row).
struct FolderRow {
  // The slot is stored rather than taken from the row's position, because the rows are not in slot
  // order: BulkCheckAtts (4) stands before SelectFromList (3). If two slots held the same id, the
  // earlier row would win.
  int item;                  // 0-based: F1 is 0
  const char* name;
  FolderEntry entry;         // null: the row below
  // SelectList and Help rows are handled before entry is used, which is why their entry may be
  // null. A Plain row must have one.
  enum Kind { Plain, SelectList, Help } kind;
  Checker checker;
};

// The order the folder ids are compared in.
const FolderRow FolderRows[] = {
    {0, "PopulateDrawingEDFsForFolder", PopulateDrawingEDFsForFolder, FolderRow::Plain, Checker::None},
    {1, "PopulateFromEDFForFolder", PopulateFromEDFForFolder, FolderRow::Plain, Checker::None},
    {2, "ProcessTransmittal", ProcessTransmittal, FolderRow::Plain, Checker::None},
    {4, "BulkCheckAtts", BulkCheckAtts, FolderRow::Plain, Checker::None},
    {3, "SelectFromList", nullptr, FolderRow::SelectList, Checker::None},
    {5, "LoadMarkupForFolder", LoadMarkupForFolder, FolderRow::Plain, Checker::None},
    {6, "UpdateCompliance", UpdateCompliance, FolderRow::Plain, Checker::Dialog0},
    {7, "UpdateCompliance", UpdateCompliance, FolderRow::Plain, Checker::Dialog1},
    {8, "UploadZp", UploadZp, FolderRow::Plain, Checker::None},
    {9, "UploadSubmittalZp", UploadSubmittalZp, FolderRow::Plain, Checker::None},
    {10, "UpdateCompliance", UpdateCompliance, FolderRow::Plain, Checker::NoDialog},
    {18, "HelpAboutReports", nullptr, FolderRow::Help, Checker::None},
    {14, "CheckAttsXlsForFolder", CheckAttsXlsForFolder, FolderRow::Plain, Checker::None},
    {15, "CheckCadForFolder", CheckCadForFolder, FolderRow::Plain, Checker::None},
    {16, "CheckAndEmailResults", CheckAndEmailResults, FolderRow::Plain, Checker::None},
    {17, "CheckAndStartEmailResults", CheckAndStartEmailResults, FolderRow::Plain, Checker::None},
    {11, "UploadVm", UploadVm, FolderRow::Plain, Checker::None},
    {12, "UploadSubmittalVm", UploadSubmittalVm, FolderRow::Plain, Checker::None},
    {13, "VerifySubmittalForFolder", VerifySubmittalForFolder, FolderRow::Plain, Checker::None},
};

struct DocumentRow {
  int item;                  // 0-based: D1 is 0
  const char* name;
  DocumentEntry entry;       // null: help
  // False lets the entry run with nothing selected; it then gets null arrays, so it must not rely
  // on them.
  bool readsSelection;       // the entry reads the selection's first element
  bool singleDocument;       // a count other than 1 gives -1
  // Used directly as the format string with one int argument, so it must hold exactly one %d.
  const char* logFormat;     // logged with the count before anything else, or null
  Checker checker;
};

// The order the document ids are compared in.
const DocumentRow DocumentRows[] = {
    {0, "PopulateDrawingEDFs", PopulateDrawingEDFs, true, false, nullptr, Checker::None},
    {1, "PopulateFromEDFNew", PopulateFromEDFNew, true, false, nullptr, Checker::None},
    {2, "PopulateFromEDF", PopulateFromEDF, true, false, nullptr, Checker::None},
    {3, "LoadVolumes", LoadVolumes, true, true, "\tcalling Volumes for %d doc\n", Checker::None},
    {6, "CreateLegacyVer", CreateLegacyVer, true, false, "\tcalling Legacy for %d doc\n", Checker::None},
    {4, "SelectFromList", SelectFromList, false, false, nullptr, Checker::None},
    {5, "CheckAtts", CheckAtts, true, false, nullptr, Checker::None},
    {7, "LoadMarkup", LoadMarkup, true, false, nullptr, Checker::None},
    {8, "BulkAttrMod", BulkAttrMod, true, false, nullptr, Checker::None},
    {9, "ConformCompliance", ConformCompliance, true, false, nullptr, Checker::Dialog0},
    {10, "ConformCompliance", ConformCompliance, true, false, nullptr, Checker::Dialog1},
    {11, "UploadDocsZp", UploadDocsZp, false, false, nullptr, Checker::None},
    {12, "UploadSubmittalDocsZp", UploadSubmittalDocsZp, false, false, nullptr, Checker::None},
    {13, "EditZp", EditZp, true, true, nullptr, Checker::None},
    {14, "DownloadZp", DownloadZp, true, false, nullptr, Checker::None},
    {15, "ConformCompliance", ConformCompliance, true, false, nullptr, Checker::NoDialog},
    {25, "HelpAboutReports", nullptr, false, false, nullptr, Checker::None},
    {16, "UploadDocsVm", UploadDocsVm, false, false, nullptr, Checker::None},
    {17, "UploadSubmittalDocsVm", UploadSubmittalDocsVm, false, false, nullptr, Checker::None},
    {18, "EditVm", EditVm, true, true, nullptr, Checker::None},
    {19, "DownloadVm", DownloadVm, true, false, nullptr, Checker::None},
    {20, "VerifySubmittalForDocs", VerifySubmittalForDocs, true, false, nullptr, Checker::None},
    {21, "CheckAttsXlsForDocs", CheckAttsXlsForDocs, true, false, nullptr, Checker::None},
    {22, "CheckCadForDocs", CheckCadForDocs, true, false, nullptr, Checker::None},
    {23, "EmailReport", EmailReport, true, false, nullptr, Checker::None},
    {24, "EmailReportInteractive", EmailReportInteractive, true, false, nullptr, Checker::None},
};

// The checker step of the compliance items: the discipline dialog first (Cancel runs
// nothing), then the mode. Returns false when the command is not to run.
int RunFolder(const char* name, FolderEntry entry, uint32_t projectId) {
  // The observer's result replaces the entry's, and nothing is taken back or journalled around it.
  if (DispatchObserverForTest) return DispatchObserverForTest(name, projectId, nullptr, nullptr, nullptr, 0);
  BeforeCommand();
  const int result = entry(projectId);
  AfterCommand();
  return result;
}

// Same bracket as RunFolder, but the observer gets 0 as project id, since the projects of a
// document command come in the array p.
int RunDocument(const char* name, DocumentEntry entry, DocIds p, DocIds d, DocIds a, int count) {
  if (DispatchObserverForTest) return DispatchObserverForTest(name, 0, p, d, a, count);
  BeforeCommand();
  const int result = entry(p, d, a, count);
  AfterCommand();
  return result;
}

// Help runs outside the BeforeCommand and AfterCommand bracket, so opening it neither takes back
// work of dead runs nor ends the journal.
int RunHelp() {
  if (DispatchObserverForTest)
    return DispatchObserverForTest("HelpAboutReports", 0, nullptr, nullptr, nullptr, 0);
  return HelpAboutReports();
}

// The observer's return value is taken as the dialog's answer, so a test can play Cancel by
// returning IDCANCEL.
int DisziplinDialog() {
  if (DispatchObserverForTest)
    return DispatchObserverForTest("ShowDisziplinDialog", 0, nullptr, nullptr, nullptr, 0);
  return ShowDisziplinDialog();
}

// Runs before RunFolder or RunDocument, so a cancelled dialog means BeforeCommand is not reached
// either. The mode is set only after the dialog is accepted; on Cancel it keeps the 0 that
// DispatchCommand gave it.
bool CheckerStep(Checker checker) {
  switch (checker) {
    case Checker::None:
      return true;
    case Checker::NoDialog:
      CertifyMode = 0;
      return true;
    case Checker::Dialog0:
    case Checker::Dialog1:
      if (DisziplinDialog() == IDCANCEL) return false;
      CertifyMode = checker == Checker::Dialog1 ? 1 : 0;
      return true;
  }
  // Reached only by a value outside the enumerators; such a command runs with the mode unchanged.
  return true;
}

}  // namespace

namespace {

// Shows nothing when there is nothing to tell. The openings passed in end in a newline and each
// line adds one in front, so a blank line separates the opening from the list.
void ShowSaid(const char* caption, const char* opening) {
  const std::vector<std::string> said = TakenBackSummary();
  if (said.empty()) return;
  std::string text = opening;
  for (const std::string& line : said) text += "\n" + line;
  MessageBox(nullptr, text.c_str(), caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

// The take-back comes first so that the summary shown next can include what it did, and both
// finish before the command's own work starts.
void BeforeCommand() {
  TakeBackDeadRunCheckOuts();
  ShowSaid("Corvane - work of an ended run", "Runs that ended before they finished had left work behind:\n");
}

// The log is settled before the message box, which blocks until the user closes it. The journal is
// ended last, so it is still open while the box is up.
void AfterCommand() {
  // The take-back's lines belong to this command's log; a command that began none gets one for them.
  if (!NextLogLines().empty()) CreateLogFile("TAKEBACK");
  ShowSaid("Corvane - documents to check", "This command left documents for you to check:\n");
  EndRunJournal();
}

// Tries the folder ids first, then the document ids, so an id present in both tables runs as a
// folder command. The meaning of params[0] depends on the table: a project id for a folder
// command, a selection handle for a document command. A result of 0 says the id was handled, not
// that the entry succeeded: the entry's own result is dropped, and a cancelled dialog gives 0 as
// well.
int32_t rModuleApp::DispatchCommand(MenuCommandParam* param) {
  // These globals outlive a command, so each is reset here to keep one command's setting from
  // leaking into the next. This one is cleared even for a null record; the other two only once
  // there is a record.
  AttrNoColumn = 0;
  if (!param) return kNoParamRecord;
  ReportJobName.clear();
  CertifyMode = 0;

  const uint32_t id = param->commandId;
  // A record whose array cannot hold element 0 has no folder or selection to give.
  const bool hasElement0 = param->params != nullptr && param->paramSize >= 4;

  // Id 0 matches no row, even if a slot of MenuCommandIds holds 0.
  if (id != 0) {
    for (const FolderRow& row : FolderRows) {
      if (MenuCommandIds.folder[row.item] != id) continue;
      // The folder item reuses the document entry with an empty selection. Like help, it is
      // handled before the element check, so it works without a folder in the record.
      if (row.kind == FolderRow::SelectList) {
        RunDocument(row.name, SelectFromList, nullptr, nullptr, nullptr, 0);
        return 0;
      }
      if (row.kind == FolderRow::Help) {
        RunHelp();
        return 0;
      }
      if (!hasElement0) {
        WriteLog("\tcommand %u: no folder in the parameter record\n", id);
        return -1;
      }
      uint32_t projectId = param->params[0];
      if (CheckerStep(row.checker)) RunFolder(row.name, row.entry, projectId);
      return 0;
    }
  }

  // A document command: element 0 is the handle of the selection.
  int count = 0;
  // One array each for project ids, document ids and attribute record ids, in that order; entry i
  // of all three belongs to the same document.
  uint32_t** arrays = nullptr;
  if (hasElement0) {
    uint32_t handle = param->params[0];
    count = aaApi_GetDocCmdParamCount(AADOCCMD_PARAM_DOCUMENTS, handle);
    arrays = aaApi_GetDocCmdParamElements(AADOCCMD_PARAM_DOCUMENTS, handle);
  }
  // All three arrays must be present. If one is missing, all three pointers become null, so an
  // entry never gets a partial set.
  const bool haveSelection =
      count > 0 && arrays && arrays[0] && arrays[1] && arrays[2];
  DocIds projectIds = haveSelection ? arrays[0] : nullptr;
  DocIds documentIds = haveSelection ? arrays[1] : nullptr;
  DocIds attRecordIds = haveSelection ? arrays[2] : nullptr;
  // Only a negative count is changed. With a count of 3 and a missing array, the count stays 3
  // beside null pointers, so an entry that does not require a selection must test the pointers,
  // not just the count.
  if (!haveSelection) count = count < 0 ? 0 : count;

  if (id == 0) return -1;
  for (const DocumentRow& row : DocumentRows) {
    if (MenuCommandIds.document[row.item] != id) continue;
    if (row.logFormat) WriteLog(row.logFormat, count);
    // Comes after the log line and before the selection test: LoadVolumes with 2 documents logs
    // "calling Volumes for 2 doc" and returns -1. With count 1 but a missing array it passes here
    // and is stopped by the next test.
    if (row.singleDocument && count != 1) return -1;
    if (row.readsSelection && !haveSelection) {
      WriteLog("\tcommand %u: no documents in the selection\n", id);
      return -1;
    }
    if (!row.entry) {
      RunHelp();
      return 0;
    }
    if (CheckerStep(row.checker))
      RunDocument(row.name, row.entry, projectIds, documentIds, attRecordIds, count);
    return 0;
  }
  return -1;
}

// A plain C function for the host to call; the result codes, including 50002 for a null record, go
// back unchanged.
extern "C" int32_t MenuCommandCallback(MenuCommandParam* param) {
  return theApp.DispatchCommand(param);
}

// Returns 0 whatever happens, so the caller cannot tell an unknown name or a failed command from a
// success. Names are compared without regard to case.
extern "C" int32_t ExternalCommand(uint32_t* projectIdPtr, uint32_t* documentIdPtr,
                                   uint32_t* thirdIdPtr, int32_t fourthValue,
                                   const char* commandName, int32_t /*sixthValue*/) {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) {
    // TempDir ends in a backslash so that a file name can be appended directly. This happens
    // before the name test, so a call with a null name still sets the folder; without TEMP the old
    // value stays.
    TempDir = temp + "\\testing\\";
    win::CreateFolderTree(temp + "\\testing");
  }
  if (!commandName) return 0;
  if (!DispatchObserverForTest) BeforeCommand();
  // A match does not come back: ExternalTest ends the process, even with an observer set.
  if (win::EqualNoCase(commandName, "Test")) ExternalTest();
  for (const char* name : {"ADDEQ", "ADDVALVE"}) {
    if (!win::EqualNoCase(commandName, name)) continue;
    // The register reads both ids through the pointers.
    if (!projectIdPtr || !documentIdPtr) {
      WriteLog("\tExternalCommand %s: no project or document id given\n", name);
      // Skips only the register call; AfterCommand still runs, so the bracket opened above is
      // closed.
      continue;
    }
    // The fourth letter tells the two names apart: 'E' in ADDEQ, 'V' in ADDVALVE. A further name
    // in the list would need a test of its own.
    if (name[3] == 'E')
      ExternalAddEquipment(projectIdPtr, documentIdPtr, thirdIdPtr, fourthValue);
    else
      ExternalAddValve(projectIdPtr, documentIdPtr, thirdIdPtr, fourthValue);
  }
  if (!DispatchObserverForTest) AfterCommand();
  return 0;
}

// Both id pointers must be non-null, which ExternalCommand checks first; thirdIdPtr is passed on
// unchecked. The observer sees the single document as an array of count 1.
int ExternalAddEquipment(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                         int32_t fourthValue) {
  if (DispatchObserverForTest)
    return DispatchObserverForTest("AddEquipment", *projectIdPtr, nullptr, documentIdPtr, nullptr, 1);
  return AddEquipment(projectIdPtr, documentIdPtr, thirdIdPtr, fourthValue);
}

int ExternalAddValve(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                     int32_t fourthValue) {
  if (DispatchObserverForTest)
    return DispatchObserverForTest("AddValve", *projectIdPtr, nullptr, documentIdPtr, nullptr, 1);
  return AddValve(projectIdPtr, documentIdPtr, thirdIdPtr, fourthValue);
}

// HomeDir is set first because the two zip tool paths are built from it, and it needs its closing
// backslash for that.
void ExternalTest() {
  HomeDir = "c:\\program files\\velmora software\\corvane fieldfill\\";
  UstnPath = "c:\\progra~1\\bentley\\program\\microstation\\ustation.exe";
  UstnWorkspace = "c:\\progra~1\\bentley\\workspace\\";
  ZipToolExe = HomeDir + "sys\\VelmoraZip.exe";
  UnzipToolExe = HomeDir + "sys\\VelmoraUnZip.exe";
  CreateLogFile("TEST");
  SetupEnvironment();
  MakeSelfTestReportName();
  // Ends the whole host process, not just this call, so ExternalCommand's AfterCommand is not
  // reached. Static objects are destroyed, but locals of the callers are not.
  std::exit(0);
}
