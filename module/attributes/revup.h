// The next revision of a document: made by the "Rev-Up" command another module of the datasource
// adds to the document context menu, then found by its new name; and a revised document created
// from a file whose name carries the drawing number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The name after a rev-up: alphabetic "~" -> "A", "Z" stays, else the next character; numeric:
// the digits after the last '/' as a number plus one ("9" -> "10"), "~" -> "0", else the next
// character (the rule the rev-up commands follow).
std::string NextRevupName(const std::string& drawingNo, bool alphabetic);

uint32_t FindRevUpCommandId(bool alphabetic);
int RunRevUpCommand(int32_t projectId, int32_t documentId, bool alphabetic);
// 1 found, 0 not found, -1 the new name exists already, -2 the command failed.
int RevupRecordandFindnewDoc(int32_t projectId, int32_t documentId, int32_t attRecordId, bool alphabetic,
                             int32_t& newDocumentId, int32_t& newProjectId);
// "AREA-DISC-SEQ_REV.ext" (or '/' before the revision): 0 when a separator is missing.
int SplitDrawingFileName(std::string_view path, std::string& area, std::string& discipline, std::string& sequence,
                         std::string& revision, std::string& extension);
// 1 with the new document's ids; 0 (nothing created, nothing written) when the file name does not
// split or the creation failed.
int CreateRevisedDoc(std::string_view sourceFile, std::string_view description, int32_t& documentId,
                     int32_t& attRecordId, int32_t projectId, int32_t applicationId);
