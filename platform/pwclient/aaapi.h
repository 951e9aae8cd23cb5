// The client API of the document datasource (the aaApi_ calls), data side: documents, projects
// (folders), environments and attribute records, SQL and data buffers, applications, workflows
// and states, errors. The host side (menus, document commands, saved searches, flat sets, edit
// fields) is declared in aaapi_host.h, included at the end.
//
// Conventions:
// - Wide texts are wchar_t. Returned texts belong to the library and stay valid until the next
//   call of the same kind; a null pointer means "no value".
// - A Select call fills the one current selection of its kind (documents, projects, columns, link
//   data, attribute definitions, GUI definitions, code definitions, workflows, states,
//   applications) and returns the number of items; property calls read that selection.
// - Calls return nonzero for success; aaApi_GetEnvTableInfoByProject, aaApi_CreateEnvAttr and
//   aaApi_CreateProject return exactly 1. Every failing call sets the last error.
// - Values set with aaApi_UpdateLinkDataColumnValue stay pending, bound to no record, until
//   aaApi_UpdateEnvAttr writes them to the record it names (cleared on success, kept on failure)
//   or aaApi_FreeLinkDataUpdateDesc drops them. aaApi_SetLinkDataColumnValue stages values that
//   the next record creation consumes (or aaApi_FreeLinkDataInsertDesc drops).
// - Buffers are handles (0 on failure), freed with aaApi_DmsDataBufferFree.
// - Column ids are the column's 0-based position in its table plus 1; A_ATTRNO is position 0.
#pragma once

#include <cstdint>

using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;

#ifndef CORVANE_GUID_DEFINED
#define CORVANE_GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
#endif

// A data buffer: SQL results, document data, applications, saved searches.
struct AaDmsBuffer;
using HAADMSBUFFER = AaDmsBuffer*;

// The link of an attribute record to an item (item type 1 = document).
struct AALINK {
  LONG lItemType;
  LONG lProjectId;
  LONG lDocumentId;
};

// ---- property numbers -----------------------------------------------------------------------
// Documents (aaApi_GetDocumentNumericProperty / StringProperty / GuidProperty).
constexpr LONG DOC_PROP_ID = 1;
constexpr LONG DOC_PROP_VERSIONSEQ = 2;       // 0 for the active document, n for its n-th older version
constexpr LONG DOC_PROP_ORIGINALNO = 3;       // the active document's id (itself when active)
constexpr LONG DOC_PROP_ITEMTYPE = 4;         // 0 normal, 1 flat set
constexpr LONG DOC_PROP_DEPARTMENTID = 12;
constexpr LONG DOC_PROP_WORKFLOWID = 13;
constexpr LONG DOC_PROP_STATEID = 14;
constexpr LONG DOC_PROP_APPLICATIONID = 15;
constexpr LONG DOC_PROP_OUTTOUSERID = 19;     // holder of the check-out, 0 when checked in
constexpr LONG DOC_PROP_PROJECTID = 29;
constexpr LONG DOC_PROP_NAME = 20;
constexpr LONG DOC_PROP_FILENAME = 21;
constexpr LONG DOC_PROP_DESC = 22;
constexpr LONG DOC_PROP_VERSION = 23;
constexpr LONG DOC_PROP_OUTTONODE = 24;       // local path of the check-out
constexpr LONG DOC_PROP_GUID = 47;
// Who made the document and when; when what it holds last changed (its texts, file, state, folder or
// attribute record) and when it was last checked out. The times are UTC texts
// "yyyy-mm-dd hh:mm:ss.mmm"; each is null (the creator 0) when the datasource does not know it.
constexpr LONG DOC_PROP_CREATORID = 49;
constexpr LONG DOC_PROP_CREATETIME = 50;
constexpr LONG DOC_PROP_UPDATETIME = 51;
constexpr LONG DOC_PROP_OUTTIME = 52;
// The document's change stamp (numeric): the datasource's change counter as the last write that touched
// the document left it (its creation; its texts, file, state, folder or version; a check-out, check-in
// or free; its attribute record linked, unlinked or written). Reads leave it; 0 when not known.
constexpr LONG DOC_PROP_CHANGESTAMP = 53;

// Projects.
constexpr LONG PROJ_PROP_ID = 1;
constexpr LONG PROJ_PROP_PARENTID = 2;
constexpr LONG PROJ_PROP_ENVIRONMENTID = 3;
constexpr LONG PROJ_PROP_WORKFLOWID = 4;
constexpr LONG PROJ_PROP_MANAGERID = 5;
constexpr LONG PROJ_PROP_NAME = 10;
constexpr LONG PROJ_PROP_DESC = 11;

// Table columns.
constexpr LONG COLUMN_PROP_ID = 1;
constexpr LONG COLUMN_PROP_TABLEID = 2;
constexpr LONG COLUMN_PROP_POSITION = 3;
constexpr LONG COLUMN_PROP_LENGTH = 4;
constexpr LONG COLUMN_PROP_TYPE = 6;
constexpr LONG COLUMN_PROP_NAME = 9;
// Column types (COLUMN_PROP_TYPE).
constexpr LONG COLUMN_TYPE_TEXT = 1;
constexpr LONG COLUMN_TYPE_INTEGER = 2;
constexpr LONG COLUMN_TYPE_FLOAT = 3;
constexpr LONG COLUMN_TYPE_DATE = 4;
constexpr LONG COLUMN_TYPE_BOOL = 5;

// Link data columns.
constexpr LONG LINKDATA_COLUMN_PROP_ID = 2;
constexpr LONG LINKDATA_COLUMN_PROP_TYPE = 3;
constexpr LONG LINKDATA_COLUMN_PROP_NAME = 5;

// aaApi_SelectLinkDataByObject object types.
constexpr LONG LINKDATA_OBJECT_DOCUMENT = 2;   // id1 = project, id2 = document
constexpr LONG LINKDATA_OBJECT_RECORD = 5;     // id1 = attribute record id

// Attribute definitions.
constexpr LONG ATTRDEF_PROP_ID = 1;
constexpr LONG ATTRDEF_PROP_TABLEID = 2;
constexpr LONG ATTRDEF_PROP_COLUMNID = 3;
constexpr LONG ATTRDEF_PROP_FIELDTYPE = 4;
constexpr LONG ATTRDEF_PROP_FLAGS = 6;         // 0x80, 0x40: edit-field flags
constexpr LONG ATTRDEF_PROP_CHANGEABLE = 9;    // 2 = not changeable
constexpr LONG ATTRDEF_PROP_LENGTH = 10;
constexpr LONG ATTRDEF_PROP_DEFAULT = 12;
constexpr LONG ATTRDEF_PROP_SOURCE = 14;       // text with "$EDIT#...$" pieces

// GUI definitions.
constexpr LONG GUIDEF_PROP_ID = 1;
constexpr LONG GUIDEF_PROP_COLUMNID = 3;
constexpr LONG GUIDEF_PROP_INTERFACEID = 4;
constexpr LONG GUIDEF_PROP_LABEL = 17;

// Code definitions.
constexpr LONG CODEDEF_PROP_ID = 1;
constexpr LONG CODEDEF_PROP_COLUMNID = 3;
constexpr LONG CODEDEF_PROP_CODE = 5;
constexpr LONG CODEDEF_PROP_VALUE = 6;

// Workflows, states, applications.
constexpr LONG WORKFLOW_PROP_ID = 1;
constexpr LONG WORKFLOW_PROP_NAME = 3;
constexpr LONG STATE_PROP_ID = 1;
constexpr LONG STATE_PROP_NAME = 2;
constexpr LONG APP_PROP_ID = 1;
constexpr LONG APP_PROP_NAME = 2;

// Error ids (aaApi_GetLastErrorId).
constexpr LONG AAERR_NONE = 0;
constexpr LONG AAERR_NO_DATASOURCE = 1001;
constexpr LONG AAERR_INVALID_ARGUMENT = 1002;
constexpr LONG AAERR_NOT_FOUND = 1003;
constexpr LONG AAERR_DATABASE = 1004;
constexpr LONG AAERR_ACCESS_DENIED = 1005;
constexpr LONG AAERR_CHECKED_OUT = 1006;
constexpr LONG AAERR_NOT_CHECKED_OUT = 1007;
constexpr LONG AAERR_NO_CONTENT = 1008;
constexpr LONG AAERR_FILE = 1009;
constexpr LONG AAERR_DUPLICATE = 1010;
constexpr LONG AAERR_READ_ONLY_SQL = 1011;
constexpr LONG AAERR_NOTHING_PENDING = 1012;
constexpr LONG AAERR_WORKFLOW = 1013;
constexpr LONG AAERR_NOT_SUPPORTED = 1014;
constexpr LONG AAERR_INJECTED = 1099;

extern "C" {

// ---- documents: selection and properties ----------------------------------------------------
LONG aaApi_SelectDocument(LONG projectId, LONG documentId);
LONG aaApi_SelectDocumentsByProjectId(LONG projectId);   // by document id
// Null texts match anything; the others match exactly, without regard to case.
LONG aaApi_SelectDocumentsByNameProp(LONG projectId, LPCWSTR fileName, LPCWSTR name,
                                     LPCWSTR description, LPCWSTR version);
// As above with '*' (any text) and '?' (one character) in the given texts.
LONG aaApi_SelectDocumentsByProp(LONG projectId, LPCWSTR fileName, LPCWSTR name,
                                 LPCWSTR description, LPCWSTR version);
// Active documents of that name in every folder of the datasource, by id.
LONG aaApi_SelectDocumentsByName(LPCWSTR name);
HAADMSBUFFER aaApi_SelectDocumentDataBufferByNameProp(LONG projectId, LPCWSTR fileName,
                                                      LPCWSTR name, LPCWSTR description,
                                                      LPCWSTR version);
LONG aaApi_GetDocumentId(LONG index);
LONG aaApi_GetDocumentNumericProperty(LONG propertyId, LONG index);
LPCWSTR aaApi_GetDocumentStringProperty(LONG propertyId, LONG index);
const GUID* aaApi_GetDocumentGuidProperty(LONG propertyId, LONG index);
// "folder\sub<sep>name" written into buffer (cut to bufferSize-1 characters).
BOOL aaApi_GetDocumentNamePath(LONG projectId, LONG documentId, BOOL useDescription,
                               wchar_t separator, LPWSTR buffer, LONG bufferSize);
BOOL aaApi_IsDocumentCheckedIn(LONG projectId, LONG documentId);
BOOL aaApi_IsDocumentCheckedOut(LONG projectId, LONG documentId);

// ---- documents: create, change, move -------------------------------------------------------
// sourceFile null or "": the document has a file name but no content. leaveOut: checked out to
// the current user into the working folder. The attribute record is made from the staged insert
// values when the folder has an environment; its id goes to attRecordId.
BOOL aaApi_CreateDocument(LONG* documentId, LONG projectId, LONG storageId, LONG fileType,
                          LONG itemType, LONG applicationId, LONG departmentId, LONG workspaceId,
                          LPCWSTR sourceFile, LPCWSTR fileName, LPCWSTR name, LPCWSTR description,
                          LPCWSTR version, BOOL leaveOut, ULONG flags, LPWSTR workingFile,
                          LONG workingFileSize, LONG* attRecordId);
// 0 / null / "" leave a value unchanged.
BOOL aaApi_ModifyDocument(LONG projectId, LONG documentId, LONG storageId, LONG fileType,
                          LONG applicationId, LONG departmentId, LONG workspaceId,
                          LPCWSTR fileName, LPCWSTR name, LPCWSTR description);
// A new document in the target folder with a copy of the file and of the attribute record.
BOOL aaApi_CopyDocument(LONG sourceProjectId, LONG sourceDocumentId, LONG targetProjectId,
                        LONG* newDocumentId, LPCWSTR workingDir, LPCWSTR fileName, LPCWSTR name,
                        LPCWSTR description, ULONG flags);
BOOL aaApi_MoveDocument(LONG projectId, LONG documentId, LONG targetProjectId,
                        LONG* targetDocumentId, LPCWSTR workingDir, LPCWSTR fileName,
                        LPCWSTR name, LPCWSTR description, ULONG flags);
BOOL aaApi_ChangeDocumentFile(LONG projectId, LONG documentId, LPCWSTR localPath);
// folder null or "": the current user's working folder. The local path goes to path.
BOOL aaApi_CopyOutDocument(LONG projectId, LONG documentId, LPCWSTR folder, LPWSTR path,
                           LONG pathSize);
// Not calls of the host's API: a copy-out in two steps for a caller that copies the file on to
// a folder of its own, so that the file is copied once. The first checks what aaApi_CopyOutDocument
// (no folder) checks, counts as that call for failure injection and fails as it would, and gives
// the working-folder path it would return, copying nothing; the second copies the document's file
// to `target` (a Windows or Linux path) as win::CopyFile(..., false) copies a file, except that
// the copy gets the current time, as a fresh copy-out has.
BOOL aaClient_CopyOutDocumentPath(LONG projectId, LONG documentId, LPWSTR path, LONG pathSize);
BOOL aaClient_CopyOutDocumentFile(LONG projectId, LONG documentId, LPCWSTR target);
// Not calls of the host's API either: the look-ups between aaClient_BeginReads and its
// aaClient_EndReads run in one read transaction (one snapshot and one lock instead of one a
// call); pairs nest. Other processes still write meanwhile. A write call in between ends the
// read transaction and begins a new one after its write, so later look-ups see it. No wait on
// the user or a child program should run in between.
BOOL aaClient_BeginReads(void);
void aaClient_EndReads(void);
// Not a call of the host's API: `hook` runs at the start of every write call, before it changes
// anything (the add-in writes its held log lines there). Null removes it.
void aaClient_SetBeforeWrite(void (*hook)(void));
BOOL aaApi_CheckOutDocument(LONG projectId, LONG documentId, LPCWSTR folder, LPWSTR path,
                            LONG pathSize);
BOOL aaApi_CheckInDocument(LONG projectId, LONG documentId);
BOOL aaApi_FreeDocument(LONG projectId, LONG documentId, LONG userId);
// Keeps documentId the active document; the current file, record and state go to a new older
// version whose id is newDocumentId.
BOOL aaApi_NewDocumentVersion(ULONG flags, LONG projectId, LONG documentId, LPCWSTR version,
                              LPCWSTR comment, LONG* newDocumentId);
BOOL aaApi_DeleteDocument(ULONG flags, LONG projectId, LONG documentId);

// ---- workflows and states ------------------------------------------------------------------
BOOL aaApi_SetDocumentState(ULONG flags, LONG projectId, LONG documentId, LONG workflowId,
                            LONG stateId, LPCWSTR comment);
BOOL aaApi_ChangeDocumentToNextState(LONG projectId, LONG documentId, ULONG flags);
BOOL aaApi_ChangeDocumentToPrevState(LONG projectId, LONG documentId, ULONG flags);
LONG aaApi_SelectWorkflow(LONG workflowId);              // 1 when it exists
LONG aaApi_GetWorkflowCount();                           // items of the workflow selection
LONG aaApi_GetWorkflowId(LONG index);
LPCWSTR aaApi_GetWorkflowStringProperty(LONG propertyId, LONG index);
LONG aaApi_GetWorkflowNumericProperty(LONG propertyId, LONG index);
LONG aaApi_SelectStatesByWorkflow(LONG workflowId);      // in the workflow's order
LONG aaApi_SelectState(LONG stateId);
LONG aaApi_GetStateId(LONG index);
LPCWSTR aaApi_GetStateStringProperty(LONG propertyId, LONG index);
LONG aaApi_GetStateNumericProperty(LONG propertyId, LONG index);

// ---- projects (folders) and user -----------------------------------------------------------
LONG aaApi_SelectProject(LONG projectId);
LONG aaApi_SelectTopLevelProjects();
LONG aaApi_SelectChildProjects(LONG parentProjectId);
LONG aaApi_SelectParentProject(LONG projectId);
// Null texts match anything; names match exactly without regard to case; ordered by id.
LONG aaApi_SelectProjectsByProp(LPCWSTR code, LPCWSTR name, LPCWSTR description, LPCWSTR version);
// The folder first, then everything below it in pre-order.
LONG aaApi_SelectProjectsFromBranch(LONG projectId, LPCWSTR code, LPCWSTR name,
                                    LPCWSTR description, LPCWSTR version);
LONG aaApi_GetProjectId(LONG index);
LONG aaApi_GetProjectNumericProperty(LONG propertyId, LONG index);
LPCWSTR aaApi_GetProjectStringProperty(LONG propertyId, LONG index);
BOOL aaApi_GetProjectNamePath(LONG projectId, BOOL useDescription, wchar_t separator,
                              LPWSTR buffer, LONG bufferSize);
// '\' or '/' separated path from the top level; > 0 found, else <= 0.
LONG aaApi_GetProjectIdByNamePath(LPCWSTR path);
// 0 for environmentId / workflowId: inherit the parent's. Returns exactly 1 on success.
LONG aaApi_CreateProject(LONG* projectId, LONG parentProjectId, LONG storageId, LONG managerId,
                         LONG typeId, LONG workflowId, LONG environmentId, LONG workspaceId,
                         LPCWSTR name, LPCWSTR description);
LONG aaApi_GetCurrentUserId();
// The name of the open datasource (one name a datasource; two datasources never share one), copied
// into buffer (bufferSize wide characters with the end); 0 when none is open or it does not fit.
BOOL aaApi_GetActiveDatasourceName(LPWSTR buffer, LONG bufferSize);

// ---- environments and attribute records ----------------------------------------------------
LONG aaApi_GetEnvTableInfoByProject(LONG projectId, LONG* environmentId, LONG* tableId,
                                    LONG* idColumnId);
LONG aaApi_SelectColumnsByTable(LONG tableId);           // in table order
LONG aaApi_GetColumnNumericProperty(LONG propertyId, LONG index);
LPCWSTR aaApi_GetColumnStringProperty(LONG propertyId, LONG index);
// Rows of the table linked to an object; rows, 0 none, -1 error. columnCount gets the table's
// column count even with no rows. where and columnIds are not supported (pass null).
LONG aaApi_SelectLinkDataByObject(LONG tableId, LONG objectType, LONG id1, LONG id2,
                                  LPCWSTR where, LONG* columnCount, const LONG* columnIds,
                                  ULONG flags);
LONG aaApi_SelectLinkData(LONG tableId, LPCWSTR where, const LONG* columnIds, LONG* columnCount);
LPCWSTR aaApi_GetLinkDataColumnValue(LONG row, LONG column);
LONG aaApi_GetLinkDataNumericColumnValue(LONG row, LONG column);
LONG aaApi_GetLinkDataColumnNumericProperty(LONG propertyId, LONG column);
LPCWSTR aaApi_GetLinkDataColumnStringProperty(LONG propertyId, LONG column);
// An empty value is stored as no value.
BOOL aaApi_UpdateLinkDataColumnValue(LONG tableId, LONG columnId, LPCWSTR value);
BOOL aaApi_SetLinkDataColumnValue(LONG tableId, LONG columnId, LPCWSTR value);
BOOL aaApi_UpdateEnvAttr(LONG tableId, LONG attRecordId);
BOOL aaApi_FreeLinkDataUpdateDesc();
BOOL aaApi_FreeLinkDataInsertDesc();
LONG aaApi_CreateEnvAttr(LONG tableId, const AALINK* link, LONG* attRecordId);
BOOL aaApi_DeleteEnvAttr(LONG tableId, LONG attRecordId);
// A record from the staged insert values, linked to the document; columnId gets the key
// column's id and valueBuffer the new record id as text. 1 on success.
LONG aaApi_CreateLinkDataAndLink(LONG tableId, LONG itemType, LONG projectId, LONG documentId,
                                 LONG* columnId, LPWSTR valueBuffer, LONG bufferSize);
LONG aaApi_SelectEnvAttrDefs(LONG environmentId, LONG tableId, LONG columnId);   // -1 = all
LONG aaApi_GetEnvAttrDefNumericProperty(LONG propertyId, LONG index);
LPCWSTR aaApi_GetEnvAttrDefStringProperty(LONG propertyId, LONG index);
LONG aaApi_SelectEnvAttrGuiDefs(LONG environmentId, LONG tableId, LONG columnId, LONG interfaceId);
LONG aaApi_SelectAllEnvAttrGuiDefs();
LONG aaApi_GetEnvAttrGuiDefNumericProperty(LONG propertyId, LONG index);
LPCWSTR aaApi_GetEnvAttrGuiDefStringProperty(LONG propertyId, LONG index);
LONG aaApi_GetActiveInterface(LONG type);
LONG aaApi_SelectEnvCodeDefs(LONG environmentId, LONG tableId, LONG columnId, LONG codeId);
LONG aaApi_GetEnvCodeDefNumericProperty(LONG propertyId, LONG index);
LPCWSTR aaApi_GetEnvCodeDefStringProperty(LONG propertyId, LONG index);

// ---- applications --------------------------------------------------------------------------
HAADMSBUFFER aaApi_SelectApplicationDataBuffer();
LONG aaApi_SelectApplication(LONG applicationId);        // 1 when it exists
LONG aaApi_GetApplicationId(LONG index);
LPCWSTR aaApi_GetApplicationStringProperty(LONG propertyId, LONG index);
LONG aaApi_GetApplicationNumericProperty(LONG propertyId, LONG index);

// ---- SQL and data buffers ------------------------------------------------------------------
// Runs exactly one read-only statement; a statement that would write is refused (0).
HAADMSBUFFER aaApi_SqlSelectDataBuffer(LPCWSTR query, const void* reserved);
LPCWSTR aaApi_SqlSelectDataBufGetValue(HAADMSBUFFER buffer, LONG row, LONG column);
LONG aaApi_SqlSelectDataBufGetRows(HAADMSBUFFER buffer);
LONG aaApi_SqlSelectDataBufGetColumns(HAADMSBUFFER buffer);
LONG aaApi_DmsDataBufferGetCount(HAADMSBUFFER buffer);
LPCWSTR aaApi_DmsDataBufferGetStringProperty(HAADMSBUFFER buffer, LONG propertyId, LONG index);
LONG aaApi_DmsDataBufferGetNumericProperty(HAADMSBUFFER buffer, LONG propertyId, LONG index);
BOOL aaApi_DmsDataBufferFree(HAADMSBUFFER buffer);

// ---- errors --------------------------------------------------------------------------------
LONG aaApi_GetLastErrorId();
LPCWSTR aaApi_GetLastErrorMessage();
LPCWSTR aaApi_GetLastErrorDetail();

}  // extern "C"

#include "aaapi_host.h"
