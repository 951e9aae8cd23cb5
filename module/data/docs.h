// Document operations that move files between the datasource and the local disk and that
// create documents and folders, and the listings of a folder's documents and sub-folders.
// Ids are signed 32-bit; paths are 8-bit Windows path texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most entries a listing stores.
constexpr int MaxListedDocs = 19999;

// Copies the document's file out and then into folder under the working copy's own file
// name; path receives that path. 1 only when both copies succeeded. The test document is
// served from "C:\temp\test.dgn".
int CopyOutDoc(int32_t projectId, int32_t documentId, std::string_view folder, std::string& path);
int CheckOutDoc(int32_t projectId, int32_t documentId, const char* folder, std::string& path);
int CheckInDoc(int32_t projectId, int32_t documentId);
int ChangeDocFile(int32_t projectId, int32_t documentId, std::string_view localPath);
// Creates a document with its attribute record; the log held so far goes out before the creation.
int CreateDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
              std::string_view fileName, std::string_view name, std::string_view description,
              int leaveOut, int32_t& documentId, int32_t& attRecordId);
// The sub-folder's id, created when missing; 0 when it cannot be created.
int32_t FindOrCreateSubProject(int32_t parentProjectId, std::string_view name, std::string_view description);
// The listings store at most MaxListedDocs entries (each flag set to 1) and return the number
// stored; a longer folder is logged as cut.
int ListProjectDocs(int32_t projectId, std::vector<int32_t>& documentIds, std::vector<int32_t>& flags);
int ListProjectDgnDocs(int32_t projectId, std::vector<int32_t>& documentIds, std::vector<int32_t>& flags,
                       int unused = 0);
int ListSubProjects(int32_t projectId, std::vector<int32_t>& projectIds);
int FreeDoc(int32_t projectId, int32_t documentId);
// Takes back a document this run made but could not finish: the document and its attribute record
// (when given) are deleted, each outcome logged. 1 when the document is gone.
int DeleteNewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId);
// ---- a new document, from its creation until it is whole ------------------------------------
// One operation for every command that makes documents one by one (uploads, equipment entries,
// markups): the document is noted in the run journal before it is created and until it is whole,
// so that the next command deletes it should the run die in between, and only then.
// CreateNewDoc creates it as CreateDoc does (leaveOut 0). 1: made and noted by id and GUID; the
// caller then writes what it needs and ends with KeepNewDoc (whole) or DropNewDoc (taken back).
// 0: nothing of this run's is left. The failure is logged ("\t\tcreation failed: ..."); a document
// the failed creation made all the same is deleted only when it is provably this run's (this user
// made it after the note, unchanged since); one of that name another user made is never touched.
int CreateNewDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
                 std::string_view fileName, std::string_view name, std::string_view description,
                 int32_t& documentId, int32_t& attRecordId);
// The document is whole: its note in the journal closes.
void KeepNewDoc(int32_t projectId, int32_t documentId);
// Deletes the new document with its attribute record and closes its note; 0 when it could not be
// deleted (its note stays, for the next command to take it back).
int DropNewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId);

int MoveDoc(int32_t projectId, int32_t documentId, int32_t targetProjectId, int32_t& targetDocumentId);
int GetProjectPathUpTo(int32_t projectId, int32_t topProjectId, std::string& path);
// Whether an application name counts as a design application.
bool IsDesignAppName(std::string_view appName);
