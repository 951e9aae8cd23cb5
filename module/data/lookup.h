// Project (folder) and document look-ups over the client: folders by path and name, documents
// by name, a document's properties as 8-bit texts, changes of name, file name, description and
// application, and the table that maps a file extension to an application.
// Ids are signed 32-bit; texts 8-bit, at most 255 characters. Results are 1 / 0 unless said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The test document that stands outside the datasource.
constexpr int32_t TestDocProjectId = -21;
constexpr int32_t TestDocDocumentId = -21;

// ---- folders ---------------------------------------------------------------------------------
// Among the children of parentProjectId (the top level for 0), the first whose '\' name path
// equals path without regard to case; 0 when none.
int32_t FindSubProject(int32_t parentProjectId, std::string_view path);
// The folder of a '/' or '\' separated path, walked level by level; 0 when not found. The
// caller's text is left as it is.
int32_t FindProjectByPath(std::string_view path);
int32_t FindProjectByName(std::string_view name);
// The folder's name path with '/' separators (empty when it has none); always 1.
int GetProjectPath(int32_t projectId, std::string& path);
// The last three levels joined with '_' (four when the three start with a discipline word).
int GetProjectShortName(int32_t projectId, std::string& name);

// ---- documents -------------------------------------------------------------------------------
// fileName / description null: search by name only first.
int Finddocname(const char* name, int32_t projectId, const char* fileName, const char* description,
                int32_t& documentId);
int32_t FindDocsByFileName(int32_t projectId, std::string_view fileName);
int32_t FindDocsByName(int32_t projectId, std::string_view name);
int GetDocName(int32_t projectId, int32_t documentId, std::string& text);
int GetDocFileName(int32_t projectId, int32_t documentId, std::string& text);
int GetDocDescription(int32_t projectId, int32_t documentId, std::string& text);
// The description whole, as wide text (no cut, no code page).
int GetDocDescriptionW(int32_t projectId, int32_t documentId, std::wstring& text);
int GetDocVersion(int32_t projectId, int32_t documentId, std::string& text);
int GetDocGuidText(int32_t projectId, int32_t documentId, std::string& text);
// While a DocTextScope lives, a document's name, file name, description and GUID are read by
// one selection the first time one of them is asked for and remembered until the outermost
// scope ends: for runs that change no document (the other getters read afresh as always).
class DocTextScope {
 public:
  DocTextScope();
  ~DocTextScope();
  DocTextScope(const DocTextScope&) = delete;
  DocTextScope& operator=(const DocTextScope&) = delete;
};
// While a ReadSpan lives (until End), the datasource look-ups run in one read transaction: one
// snapshot and one lock for a run of consecutive reads. A write to the datasource ends it and
// begins another after the write. Never keep one across a wait on the user or a child program.
class ReadSpan {
 public:
  ReadSpan();
  ~ReadSpan() { End(); }
  ReadSpan(const ReadSpan&) = delete;
  ReadSpan& operator=(const ReadSpan&) = delete;
  void End();

 private:
  bool held_ = false;
};
// Call before ConfirmCancel: when the user has asked to cancel, so that its question will show, the
// span ends, so no read transaction is held while the box waits.
void ReleaseForCancelQuestion(ReadSpan& reads);
int GetDocStateName(int32_t projectId, int32_t documentId, std::string& text);
int GetDocAppName(int32_t projectId, int32_t documentId, std::string& text);
int GetAppName(int32_t applicationId, std::string& text);
// text: normally '.' and the extension (its first character is skipped); -1 when none found.
int32_t FindAppId(std::string_view text);

// ---- changes ---------------------------------------------------------------------------------
// Empty texts leave the value unchanged. The client's result (nonzero for success).
int SetDocNameFileDesc(int32_t projectId, int32_t documentId, std::string_view name,
                       std::string_view fileName, std::string_view description);
int ChangeDocFileName(int32_t projectId, int32_t documentId, std::string_view fileName);
// Sets the description whole (an empty text leaves it unchanged).
int SetDocDescriptionW(int32_t projectId, int32_t documentId, std::wstring_view description);
int SetDocAppByExt(int32_t projectId, int32_t documentId, std::string_view extensionText);
// A framework box with prefix followed by the client's last error detail.
void ShowPwError(std::string_view prefix);
int SetDocStateByName(int32_t projectId, int32_t documentId, int32_t attRecordId,
                      std::string_view stateText);
