#include "attributes/selectlist.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "attributes/commands.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/workfolder.h"
#include "winapi/winapi.h"

namespace {

const bool kTemplatesRegistered = [] {
  RegisterDialogTemplate({IDD_SEARCH_LIST,
                          L"Search from List",
                          {
                              {IDOK, ControlKind::Button, L"Create Saved Search", "", kCtlDefault},
                              {IDCANCEL, ControlKind::Button, L"Cancel", "", 0},
                              {IDC_SEARCH_LIST, ControlKind::List, L"", "Document Numbers", 0},
                          }});
  return true;
}();

constexpr int kMaxCriteria = 63;
constexpr size_t kValueClose = 70;
constexpr UINT ID_PASTE_COMMAND = 32783;
constexpr UINT ID_UNUSED_COMMAND = 32781;
const char kCaption[] = "CORVANE";
const char kSearchName[] = "From Corvane";
const GUID kNameProperty = {0x4E43310A, 0x4524, 0x4417, {0xAE, 0x6E, 0xD7, 0x3B, 0xD7, 0x79, 0x61, 0x23}};

// Takes the work folder: "C:\TEMP\", or TEMP's "PWSelect" folder when TEMPISNOTUYSED exists.
// It is not emptied. false: another run holds it.
std::string SelectWorkFolder() {
  std::string temp;
  // Only its presence counts (an empty value too), which GetEnv cannot tell from absence.
  if (std::getenv("TEMPISNOTUYSED") && win::GetEnv("TEMP", temp)) return WithSlash(temp) + "PWSelect\\";
  win::CreateFolder("c:\\temp");
  return "C:\\TEMP\\";
}

// A zip archive (an .xlsx workbook, whatever its name) is no list: read as text, its member
// names would pass for document names.
bool IsZipArchive(const std::string& path) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return false;
  unsigned char head[4] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8));
}

struct WorkFiles {
  std::string xls, csv, txt;
  explicit WorkFiles(const std::string& folder)
      : xls(folder + "$$$selectXLS.$$$"), csv(folder + "Select.CSV"), txt(folder + "$$$SelectTXT.$$$") {}
  void Delete(bool log) const {
    win::DeleteFile(xls);
    if (log) WriteLog("deleting %s\n", csv.c_str());
    win::DeleteFile(csv);
    if (log) WriteLog("deleting %s\n", txt.c_str());
    win::DeleteFile(txt);
  }
};

// The command's own progress window.
void* TreeNext(HWND tree, uintptr_t code, void* item) {
  return reinterpret_cast<void*>(SendMessage(tree, pwhost::TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

void TreeSelect(HWND tree, void* item) {
  SendMessage(tree, pwhost::TVM_SELECTITEM, pwhost::TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

LRESULT TreeExpand(HWND tree, void* item, bool expand) {
  return SendMessage(tree, pwhost::TVM_EXPAND, expand ? pwhost::TVE_EXPAND : pwhost::TVE_COLLAPSE,
                     reinterpret_cast<LPARAM>(item));
}

bool ReadBack(std::FILE* f, std::string& line) {
  std::wstring wide;
  ReadLine(f, wide);
  line = win::Narrow(wide);
  return !wide.empty();
}

bool IsCalled(const std::wstring& name) {
  std::string n = win::Narrow(name);
  return n == "From List" || n.compare(0, sizeof kSearchName - 1, kSearchName) == 0;
}

// The user's earlier searches of this command.
std::vector<LONG> OldSearchIds() {
  HAADMSBUFFER searches = aaApi_SQueryDataBufferSelectByUser(aaApi_GetCurrentUserId());
  std::vector<LONG> ids;
  for (LONG i = 0; searches && i < aaApi_DmsDataBufferGetCount(searches); ++i) {
    LPCWSTR name = aaApi_DmsDataBufferGetStringProperty(searches, 6, i);
    if (name && IsCalled(name)) ids.push_back(aaApi_DmsDataBufferGetNumericProperty(searches, 1, i));
  }
  if (searches) aaApi_DmsDataBufferFree(searches);
  return ids;
}

// Deletes the searches; false (after its box) when one stays.
bool DeleteSearches(const std::vector<LONG>& ids) {
  for (LONG id : ids) {
    BOOL result = aaApi_SQueryDelete(id);
    WriteLog("\tDEL search %d\n", int(result));
    if (!result) {
      MessageBox(nullptr, "Cannot remove old query, exit", kCaption, MB_OK);
      return false;
    }
  }
  return true;
}

namespace {

// The list the user picks; false on Cancel.
bool PickListFile(std::string& chosen) {
  CFileDialog picker(TRUE, nullptr, nullptr, OFN_HIDEREADONLY,
                     L"XLS File | *.XLS|Text File | *.TXT|CSV File | *.CSV||");
  picker.m_ofn.lpstrTitle = L"Select Excel file of document (full) names eg 060-M-12000/3 in column 1 of sheet 1";
  picker.m_ofn.nMaxFile = 8192;
  if (picker.DoModal() != IDOK) return false;
  chosen = picker.GetPathName().Narrow();
  return true;
}

// The host's "Saved Searches" item selected and collapsed; the host's tree.
HWND CollapseSavedSearches() {
  HWND tree = aaApi_GetMainDscTree();
  if (void* saved = FindTreeItem(tree, nullptr, "Saved Searches")) {
    TreeSelect(tree, saved);
    TreeExpand(tree, saved, false);
  }
  aaApi_UpdateProjectWindows();
  return tree;
}

// The chosen list as the work folder's comma-separated file (a spreadsheet converted by
// gridflat); false (after its box) when it cannot be opened or is a zip archive.
bool CopyListToWork(const std::string& chosen, const WorkFiles& files) {
  std::FILE* probe = win::OpenFile(chosen, "rb");
  if (!probe) {
    MessageBox(nullptr, "Cannot open file, maybe is open in Excel?", kCaption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  std::fclose(probe);
  if (IsZipArchive(chosen)) {
    WriteLog("\t%s is a zip archive: not read\n", chosen.c_str());
    MessageBox(nullptr,
               (chosen + " is a zip archive (an .xlsx workbook?), not a list this command reads.\n"
                         "Lists are read from Excel 97-2003 workbooks (.xls), CSV files (.csv) and text files (.txt).")
                   .c_str(),
               kCaption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  files.Delete(true);
  // The work files are made anew (never written through something left in their place).
  if (chosen.size() >= 3 && (chosen[chosen.size() - 3] == 'X' || chosen[chosen.size() - 3] == 'x')) {
    WriteLog("gridflat converting %s\n", chosen.c_str());
    if (win::CopyFile(chosen, files.xls, true)) {
      int32_t status = 0;
      RunAndWaitA((HomeDir + "sys\\gridflat.exe").c_str(), ("\"" + files.xls + "\"").c_str(), &status, 200);
    }
  } else {
    win::CopyFile(chosen, files.csv, true);
  }
  return true;
}

// What the list held: its lines and the names the name rule took from them.
struct ListCount {
  int lines = 0, names = 0;
  std::string working;   // the progress text while the search is made
  int Divisor() const { return lines > 0 ? lines : 1; }
};

// The names of the comma-separated file, one a line, into the name list; false (after its box,
// the work files deleted) when a file cannot be opened.
bool WriteNameList(const WorkFiles& files, ProgressWindow& progress, ListCount& count) {
  std::FILE* csv = win::OpenFile(files.csv, "rb");
  if (!csv) {
    MessageBox(nullptr, "Cannot open file", kCaption, MB_OK);
    files.Delete(false);
    return false;
  }
  WriteLog("opening %s\n", files.csv.c_str());
  for (std::string line; ReadBack(csv, line);) ++count.lines;
  std::fclose(csv);
  std::FILE* txt = win::OpenFile(files.txt, "wx");
  if (!txt) {
    MessageBox(nullptr, "Cannot open doclistfile", kCaption, MB_OK);
    files.Delete(false);
    return false;
  }
  csv = win::OpenFile(files.csv, "rb");
  if (!csv) {
    std::fclose(txt);
    MessageBox(nullptr, "Cannot open file", kCaption, MB_OK);
    files.Delete(false);
    return false;
  }
  count.working = count.lines > 200 ? "Creating Humungous Search" : "Creating Search";
  int lineNo = 0;
  for (std::string line; ReadBack(csv, line); ++lineNo) {
    std::string name;
    if (!ListLineName(line, name)) continue;
    progress.Set((lineNo + 1) * 40 / count.Divisor() + 10, count.working);
    win::Sleep(100);
    std::fprintf(txt, "%s\n", name.c_str());
    ++count.names;
  }
  std::fclose(csv);
  std::fclose(txt);
  return true;
}

// The search criteria: the names of the name list joined with '|' into values of about
// kValueClose characters, at most kMaxCriteria of them (a box says when the list is cut). n is
// the count the closing progress text reports. False (after its box) when the list cannot be
// opened.
bool BuildCriteria(const WorkFiles& files, ProgressWindow& progress, const ListCount& count,
                   HAADMSBUFFER& criteria, int& n) {
  std::FILE* txt = win::OpenFile(files.txt, "rb");
  if (!txt) {
    MessageBox(nullptr, "Cannot open list file", kCaption, MB_OK);
    files.Delete(false);
    return false;
  }
  int criteriaCount = 0;
  n = 1;
  std::string value;
  auto addCriterion = [&](const std::string& v) {
    WriteLog(criteriaCount == 0 ? "\n\tsql1 %s\n" : "\n\tsq2 %s\n", v.c_str());
    ++criteriaCount;
    criteria = aaApi_SQueryCriDataBufferAddCriterion(criteria, criteriaCount, 0x10, &kNameProperty, nullptr, 6, 11,
                                                     0, win::Widen(v).c_str());
  };
  bool capped = false;
  for (std::string name; ReadBack(txt, name);) {
    if (name.compare(0, 2, "--") == 0) continue;   // never written: the name rule passes them over
    if (value.size() < kValueClose) {
      value += (value.empty() ? "" : "|") + name;
    } else {
      if (criteriaCount == 0) n = 1;
      addCriterion(value);
      value = name;
    }
    if (criteriaCount == kMaxCriteria) {
      MessageBox(nullptr, "Sorry cant do more than about 2000 docs..took the first 2000 lines", "Corvane Select", MB_OK);
      capped = true;
      break;
    }
    progress.Set((n + 1) * 40 / count.Divisor() + 50, count.working);
    WriteLog("\n\tAdded doc %s %d of %d\n", name.c_str(), n, count.lines);
    ++n;
  }
  std::fclose(txt);
  if (!capped) {
    WriteLog("\n\tFEOF fluch\n");
    addCriterion(value);
  }
  return true;
}

// The user's saved search made of the criteria (freed here); false (after its box) when the
// datasource refuses it.
bool CreateSavedSearch(HAADMSBUFFER criteria) {
  LONG created = aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), win::Widen(kSearchName).c_str(),
                                    L"From Search List", criteria);
  if (criteria) aaApi_DmsDataBufferFree(criteria);
  return created != 0;
}

// The box and log line of a saved search that was not made.
void ReportSearchNotCreated() {
  LPCWSTR detail = aaApi_GetLastErrorDetail();
  std::string text = std::string("Cannot create the saved search \"") + kSearchName + "\":\n" +
                     win::Narrow(detail ? detail : L"");
  WriteLog("\tsaved search not created: %s\n", text.c_str());
  MessageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// The new search opened in the host's tree: "Saved Searches", "Personal", then the search.
void OpenSearchInTree(HWND tree, int n, ProgressWindow& progress) {
  void* saved = FindTreeItem(tree, nullptr, "Saved Searches");
  WriteLog("\n\nSAVED res %d\n", saved ? 1 : 0);
  WriteLog("\n\nExp res %d\n", saved ? int(TreeExpand(tree, saved, true)) : 0);
  char text[128];
  std::snprintf(text, sizeof text, "Starting Search for %d documents", n + 1);
  progress.Set(95, text);
  void* personal = saved ? FindTreeItem(tree, TreeNext(tree, pwhost::TVGN_CHILD, saved), "Personal") : nullptr;
  if (personal) {
    TreeExpand(tree, personal, true);
    TreeSelect(tree, personal);
    void* mine = FindTreeItem(tree, TreeNext(tree, pwhost::TVGN_CHILD, personal), kSearchName);
    WriteLog("hw %d pitem %d\n", tree ? 1 : 0, mine ? 1 : 0);
    if (mine) TreeSelect(tree, mine);
  }
}

}  // namespace

int SelectFromListRun() {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::SelectFromList, SelectWorkFolder())) return 0;
  CreateLogFile("SELECT_FROM_LIST");
  WriteLog("\tSTARTING\n");
  std::string chosen;
  if (!PickListFile(chosen)) return 0;

  ProgressWindow progress;
  ProgressPercent = 1;
  ProgressText = "Creating Search";
  progress.Show();
  progress.Update();
  HWND tree = CollapseSavedSearches();

  progress.Set(5, "Reading File");
  const WorkFiles files(TempDir);
  if (!CopyListToWork(chosen, files)) return 0;

  progress.Set(10, "Creating Search");
  ListCount count;
  if (!WriteNameList(files, progress, count)) return 0;

  // Nothing of the user's is deleted before the list is known to hold names.
  if (count.names == 0) {
    MessageBox(nullptr,
               ("No document names in " + chosen +
                "\nA name is the first field of a line, NAME/REVISION, of 8 characters or more.")
                   .c_str(),
               kCaption, MB_OK | MB_ICONEXCLAMATION);
    files.Delete(false);
    return 0;
  }
  // The new search is made first and the old ones go only once it stands: a failed creation
  // leaves the user the search they had.
  const std::vector<LONG> old = OldSearchIds();
  HAADMSBUFFER criteria = nullptr;
  int n = 1;
  if (!BuildCriteria(files, progress, count, criteria, n)) return 0;
  const bool created = CreateSavedSearch(criteria);
  files.Delete(false);
  if (!created) {
    ReportSearchNotCreated();
    return 0;
  }
  WriteLog("Saved query\n");
  if (!DeleteSearches(old)) return 0;

  OpenSearchInTree(tree, n, progress);
  progress.Set(99, "Starting Search");
  win::Sleep(100);
  ProgressPercent = 100;
  return 1;
}

}  // namespace

// ---- rules and helpers -------------------------------------------------------------------------

bool ListLineName(std::string_view line, std::string& name) {
  name.clear();
  std::string field;
  if (!GetCsvField(line, 1, field) || field.size() < 8 || field.find('/') == std::string::npos) return false;
  if (field.compare(0, 2, "--") == 0) return false;
  name = win::Upper(std::move(field));
  return true;
}

void* FindTreeItem(HWND treeWindow, void* startItem, std::string_view text) {
  void* item = startItem ? startItem : TreeNext(treeWindow, pwhost::TVGN_ROOT, nullptr);
  for (; item; item = TreeNext(treeWindow, pwhost::TVGN_NEXT, item)) {
    WriteLog("Test 1 item %d\n", int(reinterpret_cast<intptr_t>(item) & 0x7FFFFFFF));
    wchar_t label[256] = {};
    pwhost::TVITEMW tv{};
    tv.mask = pwhost::TVIF_TEXT | pwhost::TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = label;
    tv.cchTextMax = 256;
    if (!SendMessage(treeWindow, pwhost::TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) continue;
    const std::string itemText = win::Narrow(label);
    WriteLog("Test item lab %s\n", itemText.c_str());
    if (itemText == text) return item;
    if (void* child = TreeNext(treeWindow, pwhost::TVGN_CHILD, item)) {
      WriteLog("Test 2 item %d\n", int(reinterpret_cast<intptr_t>(child) & 0x7FFFFFFF));
      if (void* found = FindTreeItem(treeWindow, child, text)) return found;
    }
  }
  return nullptr;
}

int CountCommas(std::string_view text) {
  int count = 0;
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    size_t at = text.find(',', from);
    if (at == std::string_view::npos) break;
    if (at > 0) ++count;
    from = at + 1;
  }
  return count;
}

int SelectFromList(DocIds /*projectIds*/, DocIds /*documentIds*/, DocIds /*attRecordIds*/, int /*count*/) {
  return SelectFromListRun();
}

void SelectFromListEntry() { SelectFromList(nullptr, nullptr, nullptr, 1); }

// ---- the search-list dialog --------------------------------------------------------------------

rSearchList::rSearchList(CWnd* parent) : CDialog(IDD_SEARCH_LIST, parent) {
  OnNotify(ID_PASTE_COMMAND, BN_CLICKED, [this] { PasteFromClipboard(); });
  OnNotify(ID_EDIT_PASTE, BN_CLICKED, [this] { PasteFromClipboard(); });
  OnNotify(ID_OPEN_DOC_LIST, BN_CLICKED, [] {});
  OnNotify(ID_UNUSED_COMMAND, BN_CLICKED, [] {});
}

void rSearchList::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SEARCH_LIST, m_List);
}

void rSearchList::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  m_LastKey = 0;
  m_Unused = 0;
  m_List.ModifyStyle(0, LVS_REPORT);
  if (m_List.GetColumnHeading(0).empty()) m_List.InsertColumn(0, L"Document Numbers", LVCFMT_LEFT, 240);
  LoadDocList();
}

void rSearchList::LoadDocList() {
  m_List.DeleteAllItems();
  std::FILE* f = win::OpenFile(TempDir + "DocList.txt", "rb");
  if (!f) return;
  for (std::string line; ReadBack(f, line);) {
    bool marked = line.compare(0, 2, "--") == 0;
    int at = m_List.InsertItem(m_List.GetItemCount(), CString(marked ? line.substr(2).c_str() : line.c_str()));
    if (marked) m_List.SetItemData(at, 1);
  }
  std::fclose(f);
}

void rSearchList::PasteFromClipboard() {
  std::wstring clip;
  if (!GetClipboardText(clip)) return;
  const std::string text = win::Narrow(clip);
  std::FILE* f = win::OpenFile(TempDir + "DocList.txt", "wb");
  if (!f) return;
  auto isBreak = [](char c) { return c == '\0' || c == '\f' || c == '\r' || c == '\n'; };
  size_t i = 0;
  while (i < text.size()) {
    std::string line;
    while (i < text.size() && !isBreak(text[i]) && line.size() < 256) line += text[i++];
    if (line.size() >= 11) std::fprintf(f, "%s\n", line.c_str());
    for (int skipped = 0; skipped < 3 && i < text.size() && static_cast<unsigned char>(text[i]) < 0x20; ++skipped) ++i;
  }
  std::fclose(f);
  LoadDocList();
}

void rSearchList::OnListKeyDown(UINT key) {
  constexpr UINT kControl = 0x11;
  if ((key == 'V' || key == 'v') && m_LastKey == static_cast<int>(kControl)) PasteFromClipboard();
  m_LastKey = static_cast<int>(key);
}
