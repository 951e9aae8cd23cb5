// Document operations that move files between the datasource and the local disk and that
// create documents and folders, and the listings of a folder's documents and sub-folders.
// Ids are signed 32-bit; paths are 8-bit Windows path texts.
#pragma once

#include <cstdint>
#include <functional>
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
// The sub-folder's id, created when missing; 0 when it cannot be created.
int32_t FindOrCreateSubProject(int32_t parentProjectId, std::string_view name, std::string_view description);
// The listings store at most MaxListedDocs entries (each flag set to 1) and return the number
// stored; a longer folder is logged as cut.
int ListProjectDocs(int32_t projectId, std::vector<int32_t>& documentIds, std::vector<int32_t>& flags);
int ListProjectDgnDocs(int32_t projectId, std::vector<int32_t>& documentIds, std::vector<int32_t>& flags,
                       int unused = 0);
int ListSubProjects(int32_t projectId, std::vector<int32_t>& projectIds);
int FreeDoc(int32_t projectId, int32_t documentId);
// Deletes a document with its attribute record (attRecordId 0: the one linked to it), for a
// take-back once the journal proves the document the run's own: the record first, so that a run
// that dies in between never leaves a record without its document; `afterRecord` runs once the
// record is gone (the journal notes the stamp that deletion gave the document). `stillOurs`, when
// given, is asked right before each deleting call and again when the document's deletion is
// refused: false stops there, the document left (*stopped set). 1 when the document is gone; the
// failure is left in the client's last error.
int DeleteDocWithRecord(int32_t projectId, int32_t documentId, int32_t attRecordId,
                        const std::function<void()>& afterRecord = {}, const std::function<bool()>& stillOurs = {},
                        bool* stopped = nullptr);
// The attribute record linked to the document in the table (the one its creation made), 0 when none.
int32_t LinkedAttRecord(int32_t tableId, int32_t projectId, int32_t documentId);
// ---- a new document, from its creation until it is whole ------------------------------------
// One operation for every command that makes documents (uploads, equipment entries, markups,
// volumes, QA reports, rev-up copies), and the only way module/ makes or deletes a new document: the run notes the name before the creation and the document's id, GUID and change stamp
// right after it, and the stamp again after each of its own writes (the data layer's writes note it
// themselves; a command writing by its own calls ends each with NoteOwnWrite), until the document is
// whole. The next command takes the document back should the run die in between, and only when the
// datasource proves it untouched since (data/runjournal.h).
// CreateNewDoc creates it with its attribute record, checked in; the log held so far goes out first. 1: made and noted; the caller then writes
// what it needs and ends with KeepNewDoc (whole) or DropNewDoc (taken back). 0: not made. The
// failure is logged ("\t\tcreation failed: ..."); a creation refused because the name is taken made
// nothing; after any other failure a document of that name is named for the user ("may be
// unfinished: check it") and never deleted: a name proves nothing.
int CreateNewDoc(int32_t projectId, int32_t applicationId, int32_t departmentId, std::string_view sourceFile,
                 std::string_view fileName, std::string_view name, std::string_view description,
                 int32_t& documentId, int32_t& attRecordId);
// The same for a caller that staged the new record's values itself (the link-data insert values):
// the creation takes them into the record it makes. Item type 0, no department, not checked out.
int CreateNewDocWithStagedValues(int32_t projectId, int32_t applicationId, std::string_view sourceFile,
                                 std::string_view fileName, std::string_view name, std::string_view description,
                                 int32_t& documentId, int32_t& attRecordId);
// The same for a document made by copying another (its file and attribute record) into
// targetProjectId under the given file name, name and description (empty: the source's); the copy
// is checked in. documentId and attRecordId receive the copy's.
int CopyNewDoc(int32_t sourceProjectId, int32_t sourceDocumentId, int32_t targetProjectId,
               std::string_view fileName, std::string_view name, std::string_view description,
               int32_t& documentId, int32_t& attRecordId);
// The document is whole: its note in the journal closes.
void KeepNewDoc(int32_t projectId, int32_t documentId);
// Takes the new document back: deleted with its attribute record (freed first when this run holds it)
// only when the proof holds (nobody changed it since the run's last own write, nobody else holds
// it); else it is left, named for the user as "may be unfinished: check it", and its note closes.
// 1 deleted; 0 left (when the deletion itself failed, its note stays for the next command).
int DropNewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId);

int MoveDoc(int32_t projectId, int32_t documentId, int32_t targetProjectId, int32_t& targetDocumentId);
int GetProjectPathUpTo(int32_t projectId, int32_t topProjectId, std::string& path);
// Whether an application name counts as a design application.
bool IsDesignAppName(std::string_view appName);
