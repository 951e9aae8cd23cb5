// Document-name, revision and drawing-number rules. Drawings are kept as NAME/REV document
// names and NAME_REV.ext files; "~" stands for the revision before the first one.
// Results are 1 for success and 0 for failure unless said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

int FileNameToDocName(std::string_view path, std::string& nameWithRev, std::string& docName,
                      std::string_view needle);
int BaseNameToDocName(std::string_view path, std::string& name);
int DocNameToFileName(std::string_view docName, std::string_view extension, std::string& fileName);
int RevisionOf(std::string_view name, std::string& revision);
int PrevRevision(std::string_view name, std::string& out);
int NextRevision(std::string_view path, int alphabetic, std::string& outPath, std::string& revision);
void ReplaceVolTag(std::string& text, int n);
// out = name with its revision replaced: the text after the last '/', else the text between the
// last '_' and the extension (kept). 0 (out = name) when the name has neither. flag is not read.
int SetRevision(std::string_view name, int flag, std::string& out, std::string_view revision);
// Inserts the volume tag ("VOL%02d", or "VOL" and the volume's letter, 1 = 'A', when letters is
// set) in front of the last '/' of folder and base name, else of the last '_'. 0 (out = path,
// logged) when the base name holds "VOL0", when there is neither separator, or when a volume has
// no letter.
int QPNvol(std::string_view path, int letters, int volumeNo, std::string& out);
// out = text with the character three places after the first needle lowered by one ('1' to
// '9'), else made '9': "VOL3" -> "VOL2", "VOL0" -> "VOL9". 0 (out = text) when the needle does
// not occur or the text ends before that character.
int PrevVolDigit(std::string_view text, std::string& out, std::string_view needle);

// The plant-area table from "plantareas.txt": code, one blank, description (trailing blanks
// cut; at most 1024 rows). Populate and the attribute checks share it.
struct PlantAreaRow {
  std::string code;
  std::string description;
};
extern std::vector<PlantAreaRow> PlantAreas;
// Rows loaded; 0 means not loaded yet (setting it to 0 makes the next look-up reload).
extern int PlantAreaCount;

int LoadPlantAreas(std::string_view path);
// 1 found, -1 found but marked "DO NOT USE", 0 not found or no table.
int LookupPlantArea(std::string_view code, std::string& description);

int SplitDrawingNo(std::string_view drawingNo, std::string& typeCode, std::string& locationPrefix,
                   std::string& plantAreaCode, std::string& disciplineCode,
                   std::string& sheetVolumeNo, std::string& seqNo, std::string& revisionNo);
