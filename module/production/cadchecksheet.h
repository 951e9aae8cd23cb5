// The spreadsheet input of the CAD-standards check report: heading rows, one row per design file
// listed in TempDir "files.txt" (status, document name, one cell per selected check), the
// percentage of complete drawings and the lines of note A.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the command knows of the document behind each line of "files.txt", in line order: its name,
// and why its file is not there when it could not be copied out (an empty line of the list).
struct CadCheckFileNote {
  std::string name, failure;
};
extern std::vector<CadCheckFileNote> CadCheckFileNotes;

// 1 when written; 0 after a box when the input file cannot be created or "files.txt" cannot be
// opened. number goes to the input's second line; documentCount is the count the progress text
// shows; projectId is the folder whose documents are looked up by file name; projectPath is the
// report folder's path. An empty line (a document whose file was not copied out) is a row with
// the document's name from CadCheckFileNotes, "[r]Incomplete" and the reason, counted incomplete.
int WriteCadCheckSheet(const std::string& sheetInputPath, const std::string& spreadsheetPath, int number,
                       int documentCount, int32_t projectId, const std::string& projectPath);
