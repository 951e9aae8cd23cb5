// The entry functions of the production commands: the one declaration of each, included by the
// dispatcher (module/app/dispatch.cpp) and by the file that builds it, so the two cannot
// disagree. Folder commands get the folder's project id; document commands get the selection's
// parallel arrays (project ids, document ids, attribute-record ids) and their count. Each
// returns 0 unless said.
#pragma once

#include <cstdint>
#include <string>

#include "shell/docids.h"

// "Process Transmittal" (transmittal.cpp).
int ProcessTransmittal(uint32_t projectId);

// "Create Volumes" (volumes.cpp); element 0 of the selection is used.
int LoadVolumes(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);

// "Upload AsBuilt Redlines" and "Load redline markup" (markup.cpp).
int LoadMarkup(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int LoadMarkupForFolder(uint32_t projectId);

// "Create Legacy Version" (legacy.cpp).
int CreateLegacyVer(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);

// The compliance run (compliance.cpp) and the discipline dialog of the checker items: IDOK
// (ReportJobName set) or IDCANCEL.
int UpdateCompliance(uint32_t projectId);
int ConformCompliance(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int ShowDisziplinDialog();

// "Upload Submittal" (submittal.cpp), whose document items do nothing, and "Verify Submittal"
// (submittalverify.cpp).
int UploadSubmittalZp(uint32_t projectId);
int UploadSubmittalVm(uint32_t projectId);
int UploadSubmittalDocsZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int UploadSubmittalDocsVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int VerifySubmittalForFolder(uint32_t projectId);
int VerifySubmittalForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);

// "Check CAD Standards" and "Check Attributes" (qareports.cpp); the file name of a QA report for
// a project text and a report kind; the self-test's report name (project 0's short name).
int CheckAttsXlsForFolder(uint32_t projectId);
int CheckCadForFolder(uint32_t projectId);
int CheckAttsXlsForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int CheckCadForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int MakeCheckReportName(std::string& name, const std::string& projectText,
                        const char* discipline, const char* kind);
void MakeSelfTestReportName();

// The report mailing (mailing.cpp).
int EmailReport(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EmailReportInteractive(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int HelpAboutReports();
