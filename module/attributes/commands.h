// The entry functions of the attribute commands: the one declaration of each, included by the
// dispatcher (module/app/dispatch.cpp) and by the file that builds it, so the two cannot
// disagree. Folder commands get the folder's project id; document commands get the selection's
// parallel arrays (project ids, document ids, attribute-record ids) and their count. Each
// returns 0 unless said.
#pragma once

#include <cstdint>

#include "shell/docids.h"

// "Populate EDF" (populateedf.cpp).
int PopulateDrawingEDFs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int PopulateDrawingEDFsForFolder(uint32_t projectId);

// "Populate from EDF to PW" (populatefromedf.cpp).
int PopulateFromEDF(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int PopulateFromEDFNew(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int PopulateFromEDFForFolder(uint32_t projectId);

// "Check attributes" on documents and on a folder branch (checkatts.cpp).
int CheckAtts(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int BulkCheckAtts(uint32_t projectId);

// "Bulk Attribute Update" (bulkatts.cpp).
int BulkAttrMod(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);

// "Select from List" (selectlist.cpp); the folder item passes no selection.
int SelectFromList(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);

// Download, Edit and Upload of both keyword families, and the family's empty entries
// (attexchange.cpp).
int UploadZp(uint32_t projectId);
int UploadVm(uint32_t projectId);
int CheckAndEmailResults(uint32_t projectId);
int CheckAndStartEmailResults(uint32_t projectId);
int UploadDocsZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EditZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int DownloadZp(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int UploadDocsVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int EditVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);
int DownloadVm(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count);

// The equipment register's external entries "ADDEQ" and "ADDVALVE" (equipment.cpp): they read
// the ids through the pointers.
int AddEquipment(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                 int32_t fourthValue);
int AddValve(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
             int32_t fourthValue);
