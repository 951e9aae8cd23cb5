// Command dispatch: the callback of every popup item, the exported ExternalCommand, and the
// entry functions of the commands they reach (declared here, built by their own areas).
#pragma once

#include <cstdint>
#include <string>

#include "shell/menus.h"

// Per-command settings reset before every dispatch.
extern std::string ReportJobName;   // the report-job template chosen in the discipline dialog
extern int CertifyMode;             // 1 only for the two watermark checker items

// The selection a document command receives: parallel arrays owned by the host for the
// length of the call, and their count.
using DocIds = const uint32_t*;

// Exported: runs a command by name ("Test", "ADDEQ", "ADDVALVE", without regard to case).
// Returns 0.
extern "C" int32_t ExternalCommand(uint32_t* projectIdPtr, uint32_t* documentIdPtr,
                                   uint32_t* thirdIdPtr, int32_t fourthValue,
                                   const char* commandName, int32_t sixthValue);

// Test seam: when set, the dispatcher and ExternalCommand call this with the entry's name and
// arguments in place of the entry ("ShowDisziplinDialog" too, whose answer it returns), so a
// test sees what each item passes whichever entries are built.
using DispatchObserver = int (*)(const char* entry, uint32_t projectId, DocIds projectIds,
                                 DocIds documentIds, DocIds attRecordIds, int count);
extern DispatchObserver DispatchObserverForTest;

// The fixed self-test of the set-up; ends the host process with exit code 0.
[[noreturn]] void ExternalTest();
int ExternalAddEquipment(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                         int32_t fourthValue);
int ExternalAddValve(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                     int32_t fourthValue);

// ---- entry functions (each built by its own area) --------------------------------------------
// Folder commands get the folder's project id.
int PopulateDrawingEDFsForFolder(uint32_t projectId);
int PopulateFromEDFForFolder(uint32_t projectId);
int ProcessTransmittal(uint32_t projectId);
int BulkCheckAtts(uint32_t projectId);
int LoadMarkupForFolder(uint32_t projectId);
int UpdateCompliance(uint32_t projectId);
int UploadZp(uint32_t projectId);
int UploadSubmittalZp(uint32_t projectId);
int UploadVm(uint32_t projectId);
int UploadSubmittalVm(uint32_t projectId);
int VerifySubmittalForFolder(uint32_t projectId);
int CheckAttsXlsForFolder(uint32_t projectId);
int CheckCadForFolder(uint32_t projectId);
int CheckAndEmailResults(uint32_t projectId);
int CheckAndStartEmailResults(uint32_t projectId);
int HelpAboutReports();
// Document commands get the selection.
int SelectFromList(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int PopulateDrawingEDFs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int PopulateFromEDFNew(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int PopulateFromEDF(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int LoadVolumes(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int CheckAtts(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int CreateLegacyVer(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int LoadMarkup(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int BulkAttrMod(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int ConformCompliance(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int UploadDocsZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int UploadSubmittalDocsZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EditZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int DownloadZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int UploadDocsVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int UploadSubmittalDocsVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EditVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int DownloadVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int VerifySubmittalForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int CheckAttsXlsForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int CheckCadForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EmailReport(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EmailReportInteractive(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
// The equipment register's external entries: read the ids through the pointers.
int AddEquipment(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                 int32_t fourthValue);
int AddValve(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
             int32_t fourthValue);
// The discipline dialog of the checker items: IDOK (ReportJobName set) or IDCANCEL.
int ShowDisziplinDialog();
// The file name of a QA report for a project text and a report kind.
int MakeCheckReportName(std::string& name, const std::string& projectText,
                        const char* discipline, const char* kind);
