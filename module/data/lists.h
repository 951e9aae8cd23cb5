// Lookup lists and the shared document searches. The refreshers copy the documents of the
// folders under "dmsSystem/Lookup List/" into plain list files in SysDir, one entry a line,
// files made from one folder line-parallel; the dialogs read those files. The searches find a
// document by name anywhere by its nature (native or published), again under earlier
// revisions, and the native and published documents of a pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The equipment register's lists (shows the shared progress window while it works).
void LoadLists();
// The volume dialog's lists (refreshes the calling command's progress window).
void UpdateLists();
int FindDocAnywhere(std::string_view name, int wantPublished, int32_t& projectId, int32_t& documentId);
// The id of the first document of that name in the folder, 0 when none.
int32_t FindDocInProject(std::string_view name, int32_t projectId);
int SeekDoc(std::string_view name, std::string_view needle, int wantPublished, int32_t& projectId,
            int32_t& documentId);
// Always 0; the out ids are 0 for a side that was not found.
int FindNativePublishedTwins(int32_t projectId, int32_t documentId, int32_t& nativeProjectId,
                             int32_t& nativeDocumentId, int32_t& publishedProjectId,
                             int32_t& publishedDocumentId);
int32_t SeekDocInProject(std::string_view name, int32_t projectId, std::string_view needle);
int MoveToPublishedFolder(int32_t projectId, int32_t documentId, int32_t& newDocumentId,
                          std::string_view description);

// The folder's documents (id, name) in listing order; their number.
int ListFolderDocNames(int32_t projectId, std::vector<std::pair<int32_t, std::string>>& docs);
// The folder of a '\' or '/' path text by the client's own path look-up; 0 when none.
int32_t ProjectIdByNamePath(std::string_view path);
