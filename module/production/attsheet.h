// The spreadsheet input of the attribute QA report: one row per exported attribute record listed
// in TempDir "files.txt", one column per name of SysDir "Attributes-selected.txt", each value
// judged against the attribute editor's form files, the file name and sheet number cross-checked
// and the drawing's watermark status looked up (Watermarkfind over stampfind's listing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern std::string AttOrderFilePath;
// Column names (entry 0 "Index", the status column) and the row being built; rebuilt per run.
extern std::vector<std::string> AttCheckColumns;
extern int AttCheckColumnCount;
extern std::vector<std::string> AttCheckRow;

// 1, or 0 after a message box (order file, input file, "files.txt" or a record that cannot be
// opened). firstValue goes to the input's second line; count is the run's document count.
int WriteAttsXlsInput(const std::string& inputPath, const std::string& reportPath, int firstValue, int count,
                      int32_t projectId, const std::string& projectPath);

// The work folder's sub-folder a document's record is exported into ("doc-<project>-<document>"):
// the sheet looks the record's file name up in that document's own folder.
std::string RecordFolderName(int32_t projectId, int32_t documentId);

// True when SysDir "Attributes-selected.txt" names the column (any case).
bool AttOrderFileNames(const std::string& column);

// The form checks over the editor's form files in formsFolder ("main" and its sub-forms). A
// sub-form already open on the current path is passed over, and nesting stops at 16 levels.
int CheckRecordAgainstForms(const std::string& recordPath, const std::string& formsFolder);
int ReadFormFile(const std::string& name, const std::string& recordPath, const std::string& formsFolder);
void MarkAttCheckFailure(const std::string& attributeName, const std::string& text);
// The text between the first two double quotes after key (found without regard to case).
void ExtractQuotedValue(const std::string& line, const std::string& key, std::string& out);
void ApplyPwAttAlias(std::string& line);

// The watermark status of a design file through the lister at toolPath: "OK", "[r]File Modified",
// "[r]Stamped Invalid", "[r]Stamp Expired", "DGN not v8", "[r]missing" or "[r]Unrecognized". 1 when
// the listing was read, 0 for the other outcomes.
int Watermarkfind(const std::string& designFile, const std::string& toolPath, std::string& outStatus);
