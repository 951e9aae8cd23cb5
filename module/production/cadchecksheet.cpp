/*
 * Writes the report in one pass: headings, a row for each line of "files.txt", then the percentage
 * and the note. SelectedChecks and CheckTable must be loaded beforehand, as they set the columns
 * and their headings. The check results of a row are gathered before its cells are written,
 * because the status stands in the first column yet depends on all of them. CadCheckFileNotes is
 * matched to the list by line index alone, so both must keep the same order.
 */
#include "production/cadchecksheet.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "production/cadchecks.h"
#include "production/checktable.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/sheetinput.h"
#include "winapi/winapi.h"

std::vector<CadCheckFileNote> CadCheckFileNotes;

namespace {

const char kCaption[] = "Corvane";

// The format holds one %s, whose two characters give way to the value, so the text and its closing
// null fit the buffer. A failed snprintf gives an empty text.
void Box(const char* format, const std::string& value) {
  std::string text(std::string(format).size() + value.size() + 1, '\0');
  const int n = std::snprintf(text.data(), text.size(), format, value.c_str());
  text.resize(n > 0 ? size_t(n) : 0);
  MessageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// The keywords are lower case, so the caller must lower the path first. The first match decides:
// "road-site" wins over "survey" when both occur.
std::string ProjectType(const std::string& loweredPath, bool german) {
  if (loweredPath.find("bridge-facilities") != std::string::npos) return "Project type: Bridge-Facilities";
  if (loweredPath.find("road-site") != std::string::npos) return "Project type: Road-Site";
  if (loweredPath.find("right-of-way") != std::string::npos) return "Project type: Right-of-Way Map";
  if (loweredPath.find("survey") != std::string::npos) return "Project type: Survey";
  return german ? "" : "Project type: Not found";
}

// The header of the check table's first row with this id; empty when none.
std::string HeaderOf(int id, int& row) {
  // Leaves row at the match for the caller's log. Id 1030 stops at row 3 with "Refs"; custom rows
  // carry id 0, which a selected check never has.
  for (row = 1; row <= CheckTable.Count; ++row)
    if (CheckTable.Id[row] == id) return CheckTable.Header[row];
  row = 0;
  return {};
}

// The name of the folder's document with this file name; the file name when there is none.
std::string DocumentName(int32_t projectId, const std::string& fileName) {
  int32_t documentId = 0;
  // Reads entry 0 of the search just made, so the two calls must stay together; of several matches
  // the first is taken.
  if (FindDocsByFileName(projectId, fileName) > 0) documentId = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
  std::string name;
  if (documentId == 0) WriteLog("\tUD ilename %s lDoc %d Docname %s\n", fileName.c_str(), documentId, fileName.c_str());
  if (documentId == 0 || !GetDocName(projectId, documentId, name) || name.empty()) name = fileName;
  return name;
}

// Both branches fill notes with four entries, which the indexes 0 to 3 below rely on. The fourth
// line is written as a lone cell.
void WriteNoteA(SheetWriterInput& sheet) {
  const std::string path = HomeDir + "sys\\NoteA.txt";
  std::vector<std::string> notes;
  if (std::FILE* file = win::OpenFile(path, "rb")) {
    std::string line;
    for (int k = 0; k < 4; ++k) {
      ReadLineBytes(file, line);
      SanitizeText(line);
      notes.push_back(line);
    }
    std::fclose(file);
  } else {
    WriteLog("\tNoteafilefail=%s (%s)\n", path.c_str(), FileErrorText().c_str());
    notes = {"Note A:\tPlan drawing-names are to start with the sheet number 3 or 4 digits eg 001Title.dgn.",
             "\tReference drawings and border sheets are to be located in the Reference Drawings folder.", "", ""};
  }
  for (int k = 0; k < 3; ++k) sheet.Row({notes[k]});
  sheet.Cell(notes[3]);
}

}  // namespace

int WriteCadCheckSheet(const std::string& sheetInputPath, const std::string& spreadsheetPath, int number,
                       int documentCount, int32_t projectId, const std::string& projectPath) {
  const bool german = win::UserLanguageIsGerman();
  const int checks = SelectedChecks.Count;
  const int columns = checks + 2;
  SheetWriterInput sheet;
  if (!sheet.Create(sheetInputPath)) {
    Box("Failed to open output file %s\nCannot continue", sheetInputPath);
    return 0;
  }
  sheet.Header(spreadsheetPath, number, columns);
  sheet.Row({projectPath});
  const std::string loweredPath = win::Lower(projectPath);
  sheet.Row({ProjectType(loweredPath, german)});
  // Every row holds exactly N cells: with fewer than three columns the heading texts that do not
  // fit are left out rather than shifting every row after them.
  sheet.Row({"", "=AV110", german ? "Zeichnungen zertifiziert mit Wasserzeichen" : "of drawings with certification stamp"});
  sheet.Row({});
  std::vector<std::string> headings = {"Status", "Document name"};
  // The first check's column has this fixed heading whatever its id. A later id without a table
  // row gets an empty heading, which keeps the columns aligned.
  if (checks > 0) headings.push_back("CAD Stamp");
  for (int j = 2; j <= checks; ++j) {
    int row = 0;
    headings.push_back(HeaderOf(SelectedChecks.Ids[j], row));
    WriteLog("\tCheckHeader%d=%d=%d '%s'\n", j, row, SelectedChecks.Ids[j], headings.back().c_str());
  }
  sheet.Row(headings);

  const std::string filesPath = TempDir + "files.txt";
  std::FILE* files = win::OpenFile(filesPath, "rb");
  if (!files) {
    // Fetched before the box is shown, since the box may change the error state that the text is
    // made from.
    const std::string why = FileErrorText();
    Box("Failed to open fileslist %s\nCannot continue", filesPath);
    WriteLog("\texit-- failed to open file list %s (%s)\n", filesPath.c_str(), why.c_str());
    return 0;
  }
  ProgressPercent = 21;
  ProgressText = "Checking CAD Standards\n";
  // Clears what an earlier report recorded, so that the damaged count at the end covers this run
  // and those files are tried again.
  ForgetDamagedDesignFiles();

  int written = 0, complete = 0;
  std::string path, fileName, tip;
  // Empty lines raise k too, which keeps it in step with CadCheckFileNotes. Once its line end is
  // cut, an empty line is an empty path.
  for (int k = 0; ReadEndedLine(files, path, 511); ++k) {
    CutTrailingControls(path, 2);
    SetProgressText("Checking CAD Standards\nFile %d of %d", k + 1, documentCount);
    // Files span 21 to 91 percent: of 10, the first gives 1 * 70 / 10 + 21 = 28. The test for 0
    // avoids a division by zero.
    ProgressPercent = documentCount > 0 ? (k + 1) * 70 / documentCount + 21 : 91;
    if (ProgressPercent >= 90) ProgressText = "Writing XLS...\n";
    UpdateSharedProgress();

    // A file that is not a DGN keeps "n/a" in its check columns, and its row stays complete unless
    // the border rule below applies.
    std::vector<std::string> cells(checks, "n/a");
    bool rowComplete = true;
    std::string extension;
    GetFileExtension(path, extension);
    if (!path.empty() && win::EqualNoCase(extension, "DGN")) {
      for (int j = 1; j <= checks; ++j) {
        const int id = SelectedChecks.Ids[j];
        WriteLog("\tCheck %d of %d on %s\n", j, checks, path.c_str());
        WriteLog("\tPerform Check[%d]=%d on %s\n", j, id, path.c_str());
        std::string text;
        const int result = RunCheck(id, path, "", text, tip);
        if (result > 0) {
          cells[j - 1] = kCellFailed + text;
          rowComplete = false;
        } else {
          cells[j - 1] = text;
        }
      }
    }
    FileNameFromPath(path, fileName);
    std::string status;
    // Counted before the empty-path branch, whose continue skips the complete count, so such a
    // document lowers the percentage.
    ++written;
    if (path.empty()) {
      // No file to check: the document is named, and the row says why and is not complete.
      const CadCheckFileNote note = size_t(k) < CadCheckFileNotes.size() ? CadCheckFileNotes[size_t(k)]
                                                                           : CadCheckFileNote{};
      const std::string reason = note.failure.empty() ? "no file copied out" : note.failure;
      WriteLog("	no file for %s: %s\n", note.name.c_str(), reason.c_str());
      sheet.Cell(german ? "[r]Unvollstaendig" : "[r]Incomplete");
      // Either way the row has checks + 2 cells: the reason takes the first check's cell or, with
      // no checks selected, becomes the tip of the name.
      if (checks > 0) {
        sheet.Cell(note.name + " ");
        sheet.Cell(kCellFailed + reason);
        for (int j = 2; j <= checks; ++j) sheet.Cell("n/a");
      } else {
        sheet.Cell(kCellFailed + note.name + "%TIP%" + reason);
      }
      continue;
    }
    // The row's own document, as the selection named it; by its file name only when that is unknown
    // (documents of other folders may share the file name).
    const std::string noted = size_t(k) < CadCheckFileNotes.size() ? CadCheckFileNotes[size_t(k)].name : "";
    const std::string documentName = noted.empty() ? DocumentName(projectId, fileName) : noted;
    status = rowComplete ? (german ? "Vollstaendig" : "Complete") : (german ? "[r]Unvollstaendig" : "[r]Incomplete");
    if (win::Lower(documentName).find("border") != std::string::npos &&
        loweredPath.find("reference drawings") == std::string::npos) {
      // A border outside the reference folder is shown incomplete, and counts so.
      status = "[r]Incomplete";
      rowComplete = false;
      sheet.Cell(status);
      sheet.Cell("[r]" + documentName + "%TIP%Move Border to Reference Drawings folder - see note A ");
    } else if (!fileName.empty() && static_cast<signed char>(fileName[0]) > '9') {
      // Letters sort after '9', so "Title.dgn" is marked red and "001Title.dgn" is not. Only the
      // name is marked; status and count stay as the checks left them.
      sheet.Cell(status);
      sheet.Cell("[r]" + documentName + "%TIP%bad name or wrong folder - see note A");
    } else {
      sheet.Cell(status);
      sheet.Cell(documentName + " ");
    }
    if (rowComplete) ++complete;
    const bool borderFile = win::Upper(fileName).rfind("BORDER", 0) == 0;
    for (int j = 1; j <= checks; ++j) {
      std::string& cell = cells[j - 1];
      // Status and count are settled by now, so this changes only the text shown for a border
      // file's last check.
      if (j == checks && borderFile && !win::EqualNoCase(cell, "N/A for Ref")) cell = "Borders";
      XmlUnescape(cell);
      CommasToSemicolons(cell);
      sheet.Cell(cell);
    }
  }
  std::fclose(files);

  sheet.Row({});
  WriteLog("\tPercent Good = %d of %d\n", complete, written);
  // Whole-number division drops the fraction: 2 of 3 gives 66, and 100 appears only when every row
  // is complete.
  const int percent = written > 0 ? complete * 100 / written : 0;
  char line[128];
  std::snprintf(line, sizeof line,
                german ? "%d%% vollstaendig" : "[b]%d%% of drawings are fully completed to the standard", percent);
  sheet.Row({line});
  // Drawings that could not be read whole are said, not just shown incomplete.
  if (const int damaged = DamagedDesignFileCount()) {
    WriteLog("\t%d damaged design files could not be read\n", damaged);
    std::snprintf(line, sizeof line,
                  german ? "[r]%d Zeichnungen beschaedigt, nicht lesbar" : "[r]%d damaged drawings could not be read",
                  damaged);
    sheet.Row({line});
  }
  sheet.Row({});
  WriteNoteA(sheet);
  if (!sheet.Close()) WriteLog("\tWriting %s failed\n", sheetInputPath.c_str());

  ProgressText = "Writing Reports folder\n";
  SetSharedProgress(97);
  SetSharedProgress(100);
  // Keeps the 100 percent up briefly before the shared progress is closed.
  win::Sleep(400);
  CloseSharedProgress();
  return 1;
}
