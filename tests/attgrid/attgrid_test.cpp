// The attribute grid in process: filled from built drawings and the datasource, written back, and
// sent through a real spreadsheet (gridpush writes it, the tests' own xlrd/xlwt step edits it,
// gridpull reads it back) into the new half.
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "common/bounded_wait.h"
#include "attributes/attgrid.h"
#include "data/attbyname.h"
#include "data/lookup.h"
#include "drawings.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace attgrid {
namespace {

using populatefromedf::Drawing;
using populatefromedf::ReadText;
using populatefromedf::WriteText;

// The grid's columns: a CODE column (DISCIPLINE_CODE) and one the environment lacks.
constexpr const char* kOrder =
    "DRAWING_NO\r\nTITLE1\r\nTITLE2\r\nTITLE3\r\nTITLE4\r\nSCALE\r\nREVISION_DATE\r\nCERTIFIED_DATE\r\n"
    "WATERMARK_CONSULTANT\r\nDISCIPLINE_CODE\r\nNOT_IN_ENV\r\n";
constexpr int kCols = 11;
constexpr int kTitle1 = 1, kTitle3 = 3, kTitle4 = 4, kScale = 5, kRevDate = 6, kCertDate = 7, kWmConsultant = 8,
              kCode = 9, kMissing = 10;

using Table = std::vector<std::vector<std::string>>;   // UTF-8 cells, as the sheet step sees them

class AttGrid : public populatefromedf::ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    TempDir = HomeDir + "temp\\";
    ModuleVersion = "3.7.5.8";
    std::filesystem::create_directories(home / "temp");
    const std::filesystem::path sys = home / "sys";
    for (const char* tool : {GRIDPUSH, GRIDPULL}) {
      const std::filesystem::path program(tool);
      std::filesystem::copy_file(program, sys / program.filename());
      std::filesystem::copy_file(program.string() + ".py", sys / (program.filename().string() + ".py"));
    }
    std::filesystem::copy_file(std::filesystem::path(GRIDPULL).parent_path() / "sheetcells.py", sys / "sheetcells.py");
    ASSERT_EQ(Python(std::string(CORVANE_SOURCE_DIR) + "/module/res/make_qa_templates.py '" + root + "'"), 0);
    std::filesystem::copy_file(Root() / "attr_template.xl_", sys / "attr_template.xl_");
    WriteText(sys / "EditAttOrder.txt", kOrder);
    // A log name of its own per test: the log keeps the file it mapped for a name it has seen.
    static int run = 0;
    CreateLogFile(("GRID" + std::to_string(++run)).c_str());
    setenv("CORVANE_UI_TRANSCRIPT", (Root() / "transcript.txt").c_str(), 1);
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource((Root() / "ds").string(), true, &error)) << error;
  }
  void TearDown() override {
    FreeAttList(AttList.ColCount, AttList.RowCount);
    pwc::CloseDatasource();
    unsetenv("CORVANE_UI_SCRIPT");
    unsetenv("CORVANE_UI_TRANSCRIPT");
    mfc::ResetUi();
    ProbeTest::TearDown();
  }

  static int Python(const std::string& arguments) {
    return corvane_test::RunShell(("/usr/bin/python3 " + arguments + " >&2").c_str());
  }
  void Script(const std::string& steps) {
    WriteText(Root() / "ui.script", steps);
    setenv("CORVANE_UI_SCRIPT", (Root() / "ui.script").c_str(), 1);
    mfc::ResetUi();
  }
  std::string Transcript() const { return ReadText(Root() / "transcript.txt"); }

  struct Ref {
    int32_t project = 0, document = 0, record = 0;
  };
  // Seeds documents (name -> attributes) in Projects\Plant, each with a small file.
  void Seed(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& docs,
            const std::string& extra = "") {
    std::string seed = populatefromedf::SeedHead() + "code | Drawings | DISCIPLINE_CODE | M | Mechanical\n" +
                       "folder | dmsSystem\\Lookup List\\Company\n" + extra;
    for (const auto& [name, atts] : docs) {
      std::string file = name;
      for (char& c : file)
        if (c == '/') c = '_';
      seed += populatefromedf::SeedDocument(name, AddDrawing(file + ".dgn", files_.count(name) ? files_[name] : "x\n"), atts);
    }
    std::string error;
    ASSERT_TRUE(pwc::ApplySeed(seed, (Root() / "seed").string(), &error)) << error;
    for (const auto& d : docs) {
      Ref r;
      r.project = FindProjectByPath("Projects\\Plant");
      EXPECT_TRUE(Finddocname(d.first.c_str(), r.project, nullptr, nullptr, r.document)) << d.first;
      r.record = GetAttRecordId(r.project, r.document);
      refs_.push_back(r);
      projects_.push_back(r.project);
      documents_.push_back(r.document);
      records_.push_back(r.record);
    }
  }
  std::string Att(size_t doc, const char* name) {
    std::string v;
    GetDocAtt(refs_[doc].project, refs_[doc].document, refs_[doc].record, name, v);
    return v;
  }
  // The grid of the seeded documents with both halves read from the datasource.
  void LoadGrid() {
    ASSERT_EQ(LoadAttOrder(SysDir + "EditAttOrder.txt"), kCols);
    ASSERT_EQ(GetAttListColOffsets(projects_[0], documents_[0], AttList.NewRows), 1);
    const int n = int(refs_.size());
    LoadAttListValues(AttList.StoredRows, projects_.data(), documents_.data(), records_.data(), n, kCols);
    LoadAttListValues(AttList.NewRows, projects_.data(), documents_.data(), records_.data(), n, kCols);
    AttList.RowCount = n;
  }
  int Save() {
    return SaveAttListValues(AttList.NewRows, projects_.data(), documents_.data(), records_.data(),
                             AttList.RowCount, AttList.ColCount);
  }
  static std::string New(int row, int col) { return win::Narrow(AttList.NewRows[size_t(row)][size_t(col)]); }

  // Exports through the save dialog into C:\Temp\<name>; the workbook's Linux path.
  std::filesystem::path Export(const std::string& name = "grid.xls") {
    Script("file | title=Select Excel File | path=C:\\Temp\\" + name + " | press=OK\n");
    std::string chosen;
    EXPECT_EQ(ExportAttListToXls(AttList.NewRows, chosen), 1) << Transcript();
    EXPECT_EQ(chosen, "C:\\Temp\\" + name);
    return Root() / "drive_c" / "Temp" / name;
  }
  Table ReadSheet(const std::filesystem::path& xls) {
    EXPECT_EQ(Python(std::string(SHEET_PY) + " read '" + xls.string() + "' '" + (Root() / "sheet.tsv").string() + "'"), 0);
    Table table;
    std::istringstream in(ReadText(Root() / "sheet.tsv"));
    for (std::string line; std::getline(in, line);) {
      table.emplace_back();
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) table.back().push_back(cell);
      while (table.back().size() < table[0].size()) table.back().push_back("");
    }
    return table;
  }
  void WriteSheet(const std::filesystem::path& xls, const Table& table) {
    std::string tsv;
    for (const auto& row : table) {
      for (size_t c = 0; c < row.size(); ++c) tsv += (c ? "\t" : "") + row[c];
      tsv += "\n";
    }
    WriteText(Root() / "sheet.tsv", tsv);
    ASSERT_EQ(Python(std::string(SHEET_PY) + " write '" + (Root() / "sheet.tsv").string() + "' '" + xls.string() + "'"), 0);
  }
  static size_t Column(const Table& t, const std::string& name) {
    for (size_t c = 0; c < t[0].size(); ++c)
      if (t[0][c] == name) return c;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  int Import(const std::string& name = "grid.xls") {
    return ImportAttListFromXls(AttList.NewRows, "C:\\Temp\\" + name);
  }

  std::map<std::string, std::string> files_;   // design files by document name
  std::vector<Ref> refs_;
  std::vector<int32_t> projects_, documents_, records_;
};

TEST_F(AttGrid, FillFromDrawingsSetsTheNewHalfAndSaveWritesOnlyWritableColumns) {
  Drawing pump;
  pump.seq = "12341";
  pump.rev = "/A";
  pump.title1 = "PUMP HOUSE";
  pump.title2 = "GENERAL ARRANGEMENT";
  pump.scale = "1:50";
  pump.rows = {{"A", "01/02/2012", "FIRST ISSUE", "J. SMITH"}};
  pump.consultant = 1;
  pump.certified = 1331129109;   // 7 March 2012
  Drawing bare = pump;           // no TITLE1: too little to fill from
  bare.seq = "12342";
  bare.title1 = "";
  files_["660-M-12341/A"] = populatefromedf::BuildDrawing(pump);
  files_["660-M-12342/A"] = populatefromedf::BuildDrawing(bare);
  Seed({{"660-M-12341/A", {{"DRAWING_NO", "660-M-12341/A"}, {"TITLE1", "OLD"}, {"TITLE3", "KEEP"}, {"DISCIPLINE_CODE", "M"}}},
        {"660-M-12342/A", {{"DRAWING_NO", "660-M-12342/A"}, {"TITLE1", "B OLD"}}}});

  ASSERT_EQ(FillAttListFromDrawings(projects_.data(), documents_.data(), records_.data(), 2), 1) << Logs();
  EXPECT_EQ(AttList.ColCount, kCols);
  EXPECT_EQ(AttList.RowCount, 2);
  EXPECT_LT(AttList.ColOffsets[kCode], 0);
  EXPECT_TRUE(AttList.ColIsCode[kCode]);
  EXPECT_EQ(AttList.ColOffsets[kMissing], AttList.ColumnTotal);
  EXPECT_FALSE(AttListColWritable(kCode));
  EXPECT_FALSE(AttListColWritable(kMissing));
  EXPECT_TRUE(AttListColWritable(kTitle1));

  EXPECT_EQ(win::Narrow(AttList.StoredRows[1][kTitle1]), "OLD");
  EXPECT_EQ(win::Narrow(AttList.StoredRows[1][kCode]), "M");   // read through the absolute offset
  const std::pair<int, const char*> filled[] = {{kTitle1, "PUMP HOUSE"}, {kTitle3, "KEEP"}, {kScale, "1:50"},
                                                {kRevDate, "2012-02-01"}, {kCertDate, "2012-03-07"},
                                                {kWmConsultant, "1"}, {kCode, "M"}};
  for (const auto& [col, value] : filled) EXPECT_EQ(New(1, col), value) << col;
  EXPECT_EQ(New(2, kTitle1), "B OLD");
  EXPECT_NE(Logs().find("DOCUMENT SKIPPED - insuffient info in 660-M-12342/A"), std::string::npos);

  ASSERT_EQ(Save(), 1) << Logs();
  EXPECT_EQ(Att(0, "TITLE1"), "PUMP HOUSE");
  EXPECT_EQ(Att(0, "TITLE2"), "GENERAL ARRANGEMENT");
  EXPECT_EQ(Att(0, "REVISION_DATE"), "2012-02-01");
  EXPECT_EQ(Att(0, "TITLE3"), "KEEP");
  EXPECT_EQ(Att(1, "TITLE1"), "B OLD");
}

TEST_F(AttGrid, EditedSpreadsheetChangesOnlyTheEditedAttributes) {
  const std::string longTitle(200, 'L');   // longer than a cell: must survive a save untouched
  Seed({{"660-M-1/A", {{"DRAWING_NO", "660-M-1/A"}, {"TITLE1", "ONE"}, {"TITLE3", "T3 ONE"}, {"DISCIPLINE_CODE", "M"}}},
        {"660-M-2/A", {{"DRAWING_NO", "660-M-2/A"}, {"TITLE1", "TWO"}, {"TITLE3", "T3 TWO"}, {"TITLE4", longTitle}}},
        {"660-M-3/A", {{"DRAWING_NO", "660-M-3/A"}, {"TITLE1", "THREE"}, {"SCALE", "1:10"}}}});
  LoadGrid();
  const std::filesystem::path xls = Export();
  // The remembered spreadsheet is the user's own file.
  const std::filesystem::path pth = Root() / "drive_c" / "Temp" / "corvane_attxls_tester.pth";
  EXPECT_EQ(ReadText(pth), "C:\\Temp\\grid.xls\n");
  struct stat st {};
  ASSERT_EQ(::stat(pth.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Table t = ReadSheet(xls);
  ASSERT_EQ(t.size(), 5u);   // names, the spacer row, three documents
  EXPECT_EQ(t[0][kTitle1], "TITLE1");
  EXPECT_EQ(t[3][kTitle1], "TWO");
  // Edits: a title, the CODE column; and the sheet's columns reordered (TITLE1 and TITLE3 swap,
  // the CODE column moves to the front).
  t[3][Column(t, "TITLE3")] = "EDITED";
  t[2][Column(t, "DISCIPLINE_CODE")] = "E";
  t[4][Column(t, "SCALE")] = "";
  for (auto& row : t) {
    std::swap(row[kTitle1], row[kTitle3]);
    std::rotate(row.begin(), row.begin() + kCode, row.begin() + kCode + 1);
  }
  WriteSheet(xls, t);

  ASSERT_EQ(Import(), 1) << Transcript() << Logs();
  EXPECT_EQ(New(2, kTitle3), "EDITED");
  EXPECT_EQ(New(2, kTitle1), "TWO");
  EXPECT_EQ(New(1, kCode), "M");   // an edited CODE column is not taken
  // Nor does a save write a CODE column or one the environment lacks, whatever the new half holds.
  AttList.NewRows[1][kCode] = L"E";
  AttList.NewRows[1][kMissing] = L"X";
  ASSERT_EQ(Save(), 1) << Logs();

  const struct {
    size_t doc;
    const char* name;
    std::string expected;
  } cases[] = {{0, "TITLE1", "ONE"},        {0, "TITLE3", "T3 ONE"}, {0, "DISCIPLINE_CODE", "M"},
               {1, "TITLE1", "TWO"},        {1, "TITLE3", "EDITED"}, {1, "TITLE4", longTitle},
               {2, "TITLE1", "THREE"},      {2, "SCALE", ""},        {2, "DRAWING_NO", "660-M-3/A"}};
  for (const auto& c : cases) EXPECT_EQ(Att(c.doc, c.name), c.expected) << c.doc << " " << c.name;
}

// Values nobody touched go through the grid and its spreadsheet and are saved back as the
// datasource held them, byte for byte: letters outside the code page (the sheet's text has '?'
// for them), commas (';' in the sheet), semicolons, quotes, inch marks, 300 characters, an empty
// value; the one cell edited in the sheet is the one value that changes.
TEST_F(AttGrid, UntouchedValuesComeBackByteForByte) {
  std::string notes;
  for (int i = 0; i < 30; ++i) notes += "note " + std::to_string(i) + ", ";
  notes.resize(300, 'x');
  const std::vector<std::pair<std::string, std::string>> held = {
      {"TITLE1", "PUMP HOUSE, NORTH; \"A\" 12\" PIPE"},
      {"TITLE2", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x93 \xE2\x80\x9CNord\xE2\x80\x9D"},   // Łódź – “Nord”
      {"TITLE3", notes},
      {"SCALE", ""},
  };
  std::vector<std::pair<std::string, std::string>> atts = {{"DRAWING_NO", "660-M-1/A"}, {"TITLE4", "EDIT ME"}};
  for (const auto& a : held)
    if (!a.second.empty()) atts.push_back(a);
  Seed({{"660-M-1/A", atts}});
  // The datasource before the run, as the client gives it (UTF-8 of the stored text).
  const auto stored = [&](const std::string& name) {
    LONG env = 0, table = 0, idColumn = 0;
    EXPECT_EQ(aaApi_GetEnvTableInfoByProject(refs_[0].project, &env, &table, &idColumn), 1);
    LONG columns = 0;
    aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_DOCUMENT, refs_[0].project, refs_[0].document, nullptr,
                                 &columns, nullptr, 0);
    for (LONG c = 0; c < columns; ++c)
      if (const wchar_t* n = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c);
          n && win::WideToUtf8(n) == name) {
        const wchar_t* v = aaApi_GetLinkDataColumnValue(0, c);
        return win::WideToUtf8(v ? v : L"");
      }
    return std::string("(no column)");
  };
  for (const auto& [name, value] : held) ASSERT_EQ(stored(name), value) << name;

  LoadGrid();
  const std::filesystem::path xls = Export();
  Table t = ReadSheet(xls);
  t[2][Column(t, "TITLE4")] = "EDITED";
  WriteSheet(xls, t);
  ASSERT_EQ(Import(), 1) << Transcript() << Logs();
  ASSERT_EQ(Save(), 1) << Logs();
  for (const auto& [name, value] : held) EXPECT_EQ(stored(name), value) << name << "\n" << Logs();
  EXPECT_EQ(stored("TITLE4"), "EDITED");
}

TEST_F(AttGrid, CellValuesComeBackThroughTheSpreadsheet) {
  const struct {
    std::string value, back;
  } cases[] = {
      {"a,b", "a;b"},                        // commas go out as semicolons
      {"[r]x", "[r]x"},                      // red text
      {"a%TIP%b", "a%TIP%b"},                // the italic second line
      {"line\nbreak", "line break"},         // a line break inside a cell is a blank, later cells unmoved
      {"Gr\xF6\xDF" "e \xC4\xD6\xDC 90\xB0", "Gr\xF6\xDF" "e \xC4\xD6\xDC 90\xB0"},   // Windows-1252 umlauts, degree sign
  };
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> docs;
  for (size_t i = 0; i < std::size(cases); ++i) docs.push_back({"660-M-" + std::to_string(i) + "/A", {}});
  Seed(docs);
  LoadGrid();
  for (size_t i = 0; i < std::size(cases); ++i) {
    AttList.NewRows[i + 1][kTitle1] = win::Widen(cases[i].value);
    AttList.NewRows[i + 1][kTitle3] = L"after";
  }
  Export();
  for (auto& row : AttList.NewRows)
    for (auto& cell : row)
      if (&row != &AttList.NewRows[0]) cell = L"stale";
  ASSERT_EQ(Import(), 1) << Transcript() << Logs();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(New(int(i) + 1, kTitle1), cases[i].back) << i;
    EXPECT_EQ(New(int(i) + 1, kTitle3), "after") << i;
    EXPECT_EQ(New(int(i) + 1, kCode), "stale") << i;   // not written by the import
  }
}

TEST_F(AttGrid, SheetsThatDoNotFitAreRefusedAndLeaveTheNewHalf) {
  Seed({{"660-M-1/A", {{"TITLE1", "ONE"}}}, {"660-M-2/A", {{"TITLE1", "TWO"}}}});
  LoadGrid();
  const std::filesystem::path xls = Export();
  const Table good = ReadSheet(xls);
  const std::string before = New(1, kTitle1) + New(2, kTitle1);

  const struct {
    const char* what;
    std::function<void(Table&)> change;
    const char* reason;
  } cases[] = {
      {"a column the grid lacks",
       [](Table& t) {
         for (size_t r = 0; r < t.size(); ++r) t[r].push_back(r == 0 ? "EXTRA" : "x");
       },
       "unknown column EXTRA"},
      {"a column left out", [](Table& t) { for (auto& r : t) r.erase(r.begin() + kScale); }, "column SCALE is missing"},
      {"a column twice", [](Table& t) { t[0][kScale] = "TITLE1"; }, "column TITLE1 appears twice"},
      {"more rows than documents", [](Table& t) { t.push_back(t[2]); }, "3 rows of documents, the list has 2"},
  };
  for (const auto& c : cases) {
    Table t = good;
    c.change(t);
    for (size_t r = 2; r < t.size(); ++r) t[r][kTitle1] = "CHANGED";
    WriteSheet(xls, t);
    std::filesystem::remove(Root() / "transcript.txt");
    Script(std::string("box | caption=Corvane Populate From EDF | text~") + c.reason + " | press=OK\n");
    EXPECT_EQ(Import(), 0) << c.what;
    EXPECT_NE(Transcript().find(c.reason), std::string::npos) << c.what << "\n" << Transcript();
    EXPECT_EQ(New(1, kTitle1) + New(2, kTitle1), before) << c.what;
  }
}

TEST_F(AttGrid, ShortSheetFillsWhatItReachesAndLongCellsAreCut) {
  Seed({{"660-M-1/A", {{"TITLE1", "ONE"}, {"TITLE2", "TWO-A"}, {"TITLE3", "THREE-A"}}},
        {"660-M-2/A", {{"TITLE1", "ONE-B"}, {"TITLE3", "THREE-B"}}}});
  LoadGrid();
  const std::filesystem::path xls = Export();
  Table t = ReadSheet(xls);
  t.pop_back();                                   // the second document's row is not in the sheet
  t[2][kTitle1] = std::string(300, 'W') + "Z";    // longer than a cell
  t[2][kTitle3] = "";                             // an emptied cell
  WriteSheet(xls, t);
  ASSERT_EQ(Import(), 1) << Transcript() << Logs();
  EXPECT_EQ(New(1, kTitle1), std::string(AttCellMaxChars, 'W'));
  EXPECT_EQ(New(1, kTitle1 + 1), "TWO-A");        // the long line's rest is not the next cell
  EXPECT_EQ(New(1, kTitle3), "");
  EXPECT_EQ(New(2, kTitle1), "ONE-B");
  EXPECT_EQ(New(2, kTitle3), "THREE-B");
}

TEST_F(AttGrid, UnreadableSheetIsNotReadFromAStaleText) {
  Seed({{"660-M-1/A", {{"TITLE1", "ONE"}}}});
  LoadGrid();
  const std::filesystem::path xls = Export();
  Table t = ReadSheet(xls);
  t[2][kTitle1] = "FROM THE OLD TEXT";
  WriteSheet(xls, t);
  ASSERT_EQ(Import(), 1);   // leaves grid.txt behind
  AttList.NewRows[1][kTitle1] = L"ONE";
  WriteText(xls, "not a workbook");
  Script("box | caption=Corvane | text~Failed to open xls-read file C:\\Temp\\grid.txt | press=OK\n");
  EXPECT_EQ(Import(), 0) << Transcript();
  EXPECT_EQ(New(1, kTitle1), "ONE");

  // A spreadsheet that cannot be opened is offered one retry.
  Script("box | caption=Corvane Populate from EDF | text=Cannot open xls file - is still open in Excel? Pls close | "
         "buttons=OKCancel | press=OK\n"
         "box | caption=Corvane Populate from EDF | text=Error - Cannot open xls file | press=OK\n");
  EXPECT_EQ(Import("missing.xls"), 0) << Transcript();
  EXPECT_EQ(New(1, kTitle1), "ONE");
}

// A workbook the writer could not fill (its folder is missing) is no export: shown, and 0.
TEST_F(AttGrid, FailedExportIsNotReportedAsComplete) {
  Seed({{"660-M-1/A", {{"TITLE1", "ONE"}}}});
  LoadGrid();
  Script("file | title=Select Excel File | path=C:\\Nowhere\\grid.xls | press=OK\n"
         "box | caption=Corvane | text~Failed to write the spreadsheet C:\\Nowhere\\grid.xls | press=OK\n");
  std::string chosen;
  EXPECT_EQ(ExportAttListToXls(AttList.NewRows, chosen), 0) << Transcript();
  EXPECT_EQ(chosen, "");
  EXPECT_NE(Logs().find("SPREADSHEET NOT WRITTEN C:\\Nowhere\\grid.xls"), std::string::npos) << Logs();
}

TEST_F(AttGrid, RememberedSpreadsheetIsNotReadOrWrittenThroughALink) {
  Seed({{"660-M-1/A", {{"TITLE1", "ONE"}}}});
  LoadGrid();
  const std::filesystem::path elsewhere = Root() / "elsewhere.txt";
  WriteText(elsewhere, "C:\\Somewhere\\planted.xls\n");
  std::filesystem::create_symlink(elsewhere, Root() / "drive_c" / "Temp" / "corvane_attxls_tester.pth");
  Export();
  EXPECT_EQ(ReadText(elsewhere), "C:\\Somewhere\\planted.xls\n");
  EXPECT_EQ(Logs().find("planted"), std::string::npos) << Logs();
  EXPECT_NE(Logs().find("REMEMBERED XLS FILE NOT WRITTEN"), std::string::npos);
}

TEST_F(AttGrid, BoundsAreKept) {
  Seed({{"660-M-1/A", {{"TITLE1", "ONE"}}}});
  // More documents than the grid holds: refused before anything runs.
  std::vector<int32_t> many(AttListMaxRows + 1, projects_[0]);
  Script("box | caption=Corvane Populate From EDF | text~257 documents are selected | press=OK\n");
  EXPECT_EQ(FillAttListFromDrawings(many.data(), many.data(), many.data(), AttListMaxRows + 1), 0);
  EXPECT_EQ(Logs().find("TO CREATECOLS"), std::string::npos);
  EXPECT_EQ(AttList.ColCount, 0);

  // An order file of 65 names.
  std::string names;
  for (int i = 0; i <= AttListMaxCols; ++i) names += "NAME" + std::to_string(i) + "\n";
  WriteText(Root() / "wide.txt", names);
  Script("box | caption=Corvane Populate From EDF | text~Too many attributes | press=OK\n");
  EXPECT_EQ(LoadAttOrder((Root() / "wide.txt").string()), 0);
  EXPECT_EQ(AllocAttList(AttListMaxCols + 1, 1), 0);
  EXPECT_EQ(AllocAttList(1, AttListMaxRows), 0);

  // Cells are cut at 127 characters; CODE and missing columns are never set.
  LoadGrid();
  EXPECT_EQ(SetAttListCell(AttList.NewRows, kCols, 0, "title1", std::string(200, 'x')), 1);
  EXPECT_EQ(New(1, kTitle1), std::string(AttCellMaxChars, 'x'));
  EXPECT_EQ(SetAttListCell(AttList.NewRows, kCols, 0, "DISCIPLINE_CODE", "E"), 0);
  EXPECT_EQ(SetAttListCell(AttList.NewRows, kCols, 0, "NOT_IN_ENV", "E"), 0);
  EXPECT_EQ(SetAttListCell(AttList.NewRows, kCols, 0, "NO_SUCH_COLUMN", "E"), 0);
  EXPECT_EQ(SetAttListColumn(AttList.NewRows, kCode, L"E"), 0);
  EXPECT_EQ(New(1, kCode), "");
  EXPECT_EQ(SetAttListColumn(AttList.NewRows, kTitle4, std::wstring(300, L'y')), 1);
  EXPECT_EQ(New(1, kTitle4), std::string(AttCellMaxChars, 'y'));
}

TEST_F(AttGrid, GridpullWritesTheSheetAsLineText) {
  // A sheet as a user's spreadsheet program leaves it: typed numbers and a date, a line break in
  // a cell, something in the spacer row, a column past the first empty name, trailing empty rows.
  const std::filesystem::path xls = Root() / "drive_c" / "Temp" / "typed.xls";
  WriteText(Root() / "typed.py",
            "import datetime, sys, xlwt\n"
            "book = xlwt.Workbook(encoding='utf-8')\n"
            "s = book.add_sheet('Attributes')\n"
            "for c, v in enumerate(['NUM', 'DATE', 'TEXT', 'FLOAT', '', 'AFTER']): s.write(0, c, v)\n"
            "s.write(1, 0, 'spacer')\n"
            "s.write(2, 0, 12.0)\n"
            "s.write(2, 1, datetime.date(2014, 6, 5), xlwt.easyxf(num_format_str='DD/MM/YYYY'))\n"
            "s.write(2, 2, 'two\\nlines')\n"
            "s.write(2, 3, 1.5)\n"
            "s.write(2, 5, 'not a grid column')\n"
            "s.write(3, 2, 'Gr\\u00f6\\u00dfe')\n"
            "s.write(5, 5, 'past the grid')\n"
            "book.save(sys.argv[1])\n");
  ASSERT_EQ(Python("'" + (Root() / "typed.py").string() + "' '" + xls.string() + "'"), 0);
  ASSERT_EQ(corvane_test::RunShell(("'" + std::string(GRIDPULL) + "' '" + xls.string() + "'").c_str()), 0);
  EXPECT_EQ(ReadText(Root() / "drive_c" / "Temp" / "typed.txt"),
            "4\r\nA\r\nB\r\nC\r\nD\r\nNUM\r\nDATE\r\nTEXT\r\nFLOAT\r\n"
            "12\r\n2014-06-05\r\ntwo lines\r\n1.5\r\n"
            "\r\n\r\nGr\xF6\xDF" "e\r\n\r\n");

  // Unreadable input leaves no text and fails.
  WriteText(xls, "not a workbook");
  std::filesystem::remove(Root() / "drive_c" / "Temp" / "typed.txt");
  EXPECT_NE(corvane_test::RunShell(("'" + std::string(GRIDPULL) + "' '" + xls.string() + "' 2>/dev/null").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(Root() / "drive_c" / "Temp" / "typed.txt"));
}

}  // namespace
}  // namespace attgrid
