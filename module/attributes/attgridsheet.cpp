/*
 * Shows the two halves of the shared AttList as report lists on a two-page sheet and lets the user
 * change the new half. Edits go into AttList.NewRows first, through the one-value dialog or a
 * spreadsheet import, and the list cells are then set again from the rows. Cell text is not read
 * back from a list into the grid; only column widths travel that way, through AttList.ColWidths,
 * which both pages share. AttList has to be filled before the sheet opens, because each page
 * inserts its rows once, on its first show. The sheet moves and stretches its own children when it
 * is resized.
 */
#include "attributes/attgridsheet.h"

#include <algorithm>
#include <cstdlib>

#include "mfc/afxmsg.h"
#include "shell/log.h"
#include "shell/runner.h"
#include "winapi/winapi.h"

namespace {

constexpr const char* kCaptionPop = "Corvane Populate From EDF";
constexpr const char* kCaptionFieldFill = "Corvane FieldFill";
constexpr uint32_t kSpreadsheetLimit = 1200;
// Where both pages keep their list, and how much of the page it leaves free.
constexpr int kListX = 7, kListY = 36, kListSpareWidth = 25, kListSpareHeight = 117;
constexpr int kDefaultColWidth = 100;
constexpr int kCellTextMax = 255;
// UpdateListRow passes over items whose data is this value or more, so such an item is not found
// again by its key.
constexpr uintptr_t kRowDataLimit = 99999;
constexpr const wchar_t kKeepCell[] = L"wwwwwwwwww";

// The lambda runs during static initialisation, so the three templates are registered before
// normal program code can open a dialog or page that names them. The bool exists only to trigger
// that.
const bool kTemplatesRegistered = [] {
  using K = ControlKind;
  const std::wstring font = L"MS Sans Serif";
  RegisterDialogTemplate({IDD_PROP_IDENTIFY,
                          L"Existing Atrributes",
                          {
                              {IDC_ATT_LIST, K::List, L"", "Attributes", 0, 5, 22, 285, 120},
                              {IDC_ATT_CELL, K::Static, L"", "Cell", 0, 5, 176, 285, 10},
                          },
                          300,
                          200,
                          font,
                          8});
  RegisterDialogTemplate({IDD_PROP_ATTS,
                          L" New Attributes",
                          {
                              {IDC_ATT_LIST, K::List, L"", "Attributes", 0, 5, 22, 285, 120},
                              {IDC_ATT_CELL, K::Static, L"", "Cell", 0, 5, 160, 285, 10},
                              {IDC_ATT_EDIT, K::Edit, L"", "Value", 0, 5, 176, 150, 12},
                              {IDC_ATT_EXPORT_XLS, K::Button, L"Export XLS", "", 0, 180, 176, 50, 14},
                              {IDC_ATT_IMPORT_XLS, K::Button, L"Import XLS", "", 0, 240, 176, 50, 14},
                          },
                          300,
                          200,
                          font,
                          8});
  RegisterDialogTemplate({IDD_ENTER_ATT,
                          L"Set Value for ALL DOCUMENTS",
                          {
                              {IDC_ATT_NAME, K::Static, L"", "Attribute", 0, 7, 7, 200, 10},
                              {IDC_ATT_EDIT, K::Edit, L"", "Value", 0, 7, 20, 200, 12},
                              {IDOK, K::Button, L"OK", "", kCtlDefault, 100, 40, 50, 14},
                              {IDCANCEL, K::Button, L"Cancel", "", 0, 157, 40, 50, 14},
                          },
                          214,
                          62,
                          font,
                          8});
  return true;
}();

// ColWidths, ColOffsets and ColIsCode are fixed arrays of 64, so loops bounded by this count stay
// inside them whatever ColCount holds.
int GridColumns() { return std::clamp(AttList.ColCount, 0, AttListMaxCols); }

// Row 0 holds the names and is not counted. With RowCount 10 and a half of 4 rows the result is 3;
// an empty half gives -1, which is clamped to 0.
int DocumentRows(const AttRows& rows) {
  return std::clamp(std::min(AttList.RowCount, (int)rows.size() - 1), 0, AttListMaxRows);
}

// A row or column outside the half reads as an empty string, so callers may ask for cells of a
// short row. The signs are tested before the casts, since a negative index would turn into a huge
// size_t.
CString Cell(const AttRows& rows, int row, int col) {
  if (row < 0 || (size_t)row >= rows.size() || col < 0 || (size_t)col >= rows[(size_t)row].size()) return CString();
  return CString(rows[(size_t)row][(size_t)col]);
}

// The default is written back into the grid, not just returned. The index is not checked here: col
// must be 0 to 63, which callers ensure through GridColumns.
int StoredWidth(int col) {
  int& w = AttList.ColWidths[col];
  if (w < 1) w = kDefaultColWidth;
  return w;
}

void ApplyWidths(CListCtrl& list) {
  const int n = std::min(GridColumns(), list.GetColumnCount());
  for (int j = 0; j < n; ++j) list.SetColumnWidth(j, StoredWidth(j));
}

// Keeps the widths the user dragged, so that a later ApplyWidths on either page shows them.
void StoreWidths(CListCtrl& list) {
  const int n = std::min(GridColumns(), list.GetColumnCount());
  for (int j = 0; j < n; ++j) AttList.ColWidths[j] = list.GetColumnWidth(j);
}

// Every old column goes, however many there are (the grid has up to 64).
void DeleteAllColumns(CListCtrl& list) {
  // The remaining columns shift down after each deletion, so index 0 is the next one until the
  // call fails on an empty list.
  while (list.DeleteColumn(0)) {
  }
}

// The list at its place in the page, sized to the page.
void LayoutList(CListCtrl& list, LPARAM size) {
  // WM_SIZE can arrive before DoDataExchange has attached the list to its window.
  if (!list.GetSafeHwnd()) return;
  // WM_SIZE packs the client width in the low word and the height in the high word. A page of 325
  // by 217 gives a list of 300 by 100; a page smaller than the spare space gives 0, not a negative
  // size.
  const int cx = (int)LOWORD((uintptr_t)size), cy = (int)HIWORD((uintptr_t)size);
  list.MoveWindow(kListX, kListY, std::max(0, cx - kListSpareWidth), std::max(0, cy - kListSpareHeight));
}

// First show of a page: styles, the rows, item 0 selected, the list at its place.
void FirstShow(CListCtrl& list, const AttRows& rows) {
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  FillAttListView(list, rows);
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  CRect r;
  list.GetClientRect(&r);
  list.MoveWindow(kListX, kListY, r.Width(), r.Height());
}

// A selected item shows the text of its changed cell below the list.
void ShowChangedCell(CListCtrl& list, CStatic& cell, NMHDR* hdr) {
  auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
  // The item losing the selection is reported too. Without this test its text could replace that
  // of the newly selected item.
  if (!(nm->uNewState & LVIS_SELECTED)) return;
  CString text = list.GetItemText(nm->iItem, nm->iSubItem);
  if (text.size() > (size_t)kCellTextMax) text.resize(kCellTextMax);
  cell.SetWindowText(text);
}

// The user's spreadsheet program on the exported file, waited for; without one configured the
// file goes to the desktop's opener (which returns at once).
void RunSpreadsheetProgram(const std::string& xlsPath) {
  std::string configured;
  const bool hasProgram = win::GetEnv(kSpreadsheetProgramVariable, configured);
  const char* program = configured.c_str();
  int32_t status = 0;
  int32_t code;
  if (hasProgram) {
    // A program of this system takes the file's own (Linux) path.
    const std::string linuxPath = win::MapPath(xlsPath);
    // A refused path ends the routine before anything runs. Nothing is returned to say so, and
    // OnExportXls goes on to its import all the same.
    if (!CommandLineValueOk(linuxPath.c_str(), "spreadsheet")) return;
    const std::string parameters = "\"" + linuxPath + "\"";
    code = RunAndWaitA(program, parameters.c_str(), &status, kSpreadsheetLimit);
    WriteLog("\tSPREADSHEET PROGRAM %s %s: exit %d status %d\n", program, xlsPath.c_str(), (int)code, (int)status);
  } else {
    code = RunAndWaitA(xlsPath.c_str(), "", &status, kSpreadsheetLimit);
    WriteLog("\tSPREADSHEET OPENED %s: exit %d status %d\n", xlsPath.c_str(), (int)code, (int)status);
  }
}

}  // namespace

// ---- list routines ---------------------------------------------------------------------------
void FillAttListView(CListCtrl& list, const AttRows& rows) {
  const int cols = GridColumns();
  LVCOLUMN probe;
  // Tests for exactly cols columns: with 5, column 4 must exist and column 5 must not. Kept
  // columns also keep their present headings and widths.
  const bool keep = cols > 0 && list.GetColumn(cols - 1, &probe) && !list.GetColumn(cols, &probe);
  if (!keep) {
    DeleteAllColumns(list);
    for (int j = 0; j < cols; ++j) {
      // The column structure only points at this text, so the string has to live until
      // InsertColumn returns.
      CString heading = Cell(rows, 0, j);
      LVCOLUMN col;
      col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
      col.fmt = LVCFMT_LEFT;
      col.cx = StoredWidth(j);
      col.pszText = heading.data();
      col.iSubItem = j;
      list.InsertColumn(j, &col);
    }
  }
  const int docs = DocumentRows(rows);
  for (int r = 0; r < docs; ++r) {
    // Cells are set at the index the list returns, not at r, and a failed insert (-1) skips them.
    // Row r + 1 is used because row 0 holds the names.
    const int at = list.InsertItem(r, Cell(rows, r + 1, 0));
    for (int j = 0; j < cols && at >= 0; ++j) list.SetItemText(at, j, Cell(rows, r + 1, j));
  }
  list.Invalidate();
  list.UpdateWindow();
}

// Adds and removes no items: rows beyond the item count are not shown, and items beyond the rows
// keep their old text.
void RefreshAttListView(CListCtrl& list, const AttRows& rows) {
  const int cols = GridColumns();
  const int items = std::min(list.GetItemCount(), DocumentRows(rows));
  for (int r = 0; r < items; ++r)
    for (int j = 0; j < cols; ++j) list.SetItemText(r, j, Cell(rows, r + 1, j));
}

void SetupReportColumns(CListCtrl& list, int, int width, int count) {
  DeleteAllColumns(list);
  list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
  for (int j = 0; j < count; ++j) {
    LVCOLUMN col;
    // pszText takes a writable pointer, hence a local array and not the literal itself.
    wchar_t title[] = L"lab";
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.cx = width;
    col.pszText = title;
    col.iSubItem = j;
    list.InsertColumn(j, &col);
  }
  list.Invalidate();
  list.UpdateWindow();
}

int AddListRow(CListCtrl& list, const CString* texts, int count, int index, uintptr_t data, int indent, int image) {
  if (!texts || count < 1) return -1;
  LVITEM item;
  item.mask = LVIF_TEXT | LVIF_STATE | LVIF_PARAM | LVIF_INDENT | LVIF_IMAGE;
  item.iItem = index == -1 ? list.GetItemCount() : index;
  item.pszText = texts[0].c_str();
  // State image numbers start at 1 and sit in bits 12 to 15 of the state, so image 1 is 0x1000.
  // The mask in stateMask limits the change to those bits.
  item.state = INDEXTOSTATEIMAGEMASK(1);
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.lParam = (LPARAM)data;
  item.iIndent = indent;
  item.iImage = image;
  const int at = list.InsertItem(&item);
  // Column 0 got its text from the insert, so the loop starts at 1; it does not run when the
  // insert failed.
  for (int i = 1; i < count && at >= 0; ++i) list.SetItemText(at, i, texts[i]);
  return at;
}

int UpdateListRow(CListCtrl& list, const CString* texts, int count, int index, uintptr_t data, int indent, int image,
                  int keyColumn) {
  // The key must be one of the texts given.
  if (!texts || count < 1 || keyColumn < 0 || keyColumn >= count) return -1;
  int at = -1;
  // The first match wins. The search compares texts[0] and the key text literally, so neither may
  // hold the keep marker when an existing row is to be found.
  for (int i = 0; i < list.GetItemCount() && at < 0; ++i)
    if (list.GetItemText(i, keyColumn) == texts[keyColumn] && list.GetItemText(i, 0) == texts[0] &&
        list.GetItemData(i) < kRowDataLimit)
      at = i;
  // A new item starts with data 0 and gets its real data below, on the same path as an item that
  // was found.
  if (at < 0) at = AddListRow(list, texts, count, index, 0, indent, image);
  if (at < 0) return -1;
  // Comparing first avoids needless redrawing of cells that already hold the text.
  for (int i = 0; i < count; ++i)
    if (texts[i] != kKeepCell && list.GetItemText(at, i) != texts[i]) list.SetItemText(at, i, texts[i]);
  if (list.GetItemData(at) != data) list.SetItemData(at, data);
  return at;
}

// ---- rEnterAtt -------------------------------------------------------------------------------
rEnterAtt::rEnterAtt(const CString& heading, CWnd* parent) : CDialog(IDD_ENTER_ATT, parent), m_Heading(heading) {}

void rEnterAtt::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_ATT_EDIT, m_Edit);
  DDX_Text(dx, IDC_ATT_EDIT, m_Value);
  DDX_Text(dx, IDC_ATT_NAME, m_AttName);
}

// CurrentCol must be set before the dialog opens, as OnColumnClick does. The name is put in the
// member first, because UpdateData(FALSE) copies members to the controls.
void rEnterAtt::OnShowWindow(BOOL show, UINT) {
  if (!show) return;
  m_AttName = Cell(AttList.NewRows, 0, AttList.CurrentCol);
  UpdateData(FALSE);
  m_Edit.SetFocus();
}

void rEnterAtt::OnOK() {
  UpdateData(TRUE);
  // The setter refuses a CODE column or one the environment lacks; nothing is written then.
  if (!SetAttListColumn(AttList.NewRows, AttList.CurrentCol, m_Value))
    WriteLog("\tVALUE FOR ALL DOCUMENTS REFUSED: column %d (%s)\n", AttList.CurrentCol, m_AttName.Narrow().c_str());
  // The result is IDOK even after a refusal; the caller then redraws the column from rows that
  // have not changed.
  EndDialog(IDOK);
}

// ---- rPropIdentify ---------------------------------------------------------------------------
rPropIdentify::rPropIdentify() : CPropertyPage(IDD_PROP_IDENTIFY) {
  OnMessage(WM_SIZE, [this](WPARAM, LPARAM size) -> LRESULT {
    LayoutList(m_List, size);
    return 0;
  });
  // The new-values list stores its widths when it loses the focus, and this list takes them over
  // when it gains it.
  OnNotifyCode(IDC_ATT_LIST, NM_SETFOCUS, [this](NMHDR*, LRESULT*) { ApplyWidths(m_List); });
  OnNotifyCode(IDC_ATT_LIST, LVN_ITEMCHANGED, [this](NMHDR* hdr, LRESULT*) { ShowChangedCell(m_List, m_Cell, hdr); });
}

void rPropIdentify::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_ATT_LIST, m_List);
  DDX_Control(dx, IDC_ATT_CELL, m_Cell);
}

void rPropIdentify::OnShowWindow(BOOL show, UINT) {
  if (!m_List.GetSafeHwnd()) return;
  // Rows are inserted on the first show only; later shows just apply the shared widths, and hiding
  // the page stores them.
  if (show && m_FirstShow) {
    m_FirstShow = false;
    m_List.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    FirstShow(m_List, AttList.StoredRows);
  }
  if (show) ApplyWidths(m_List);
  else StoreWidths(m_List);
}

// ---- rPropAtts -------------------------------------------------------------------------------
rPropAtts::rPropAtts() : CPropertyPage(IDD_PROP_ATTS) {
  OnMessage(WM_SIZE, [this](WPARAM, LPARAM size) -> LRESULT {
    LayoutList(m_List, size);
    return 0;
  });
  for (UINT code : {NM_RDBLCLK, LVN_ODCACHEHINT, LVN_ENDSCROLL})
    OnNotifyCode(IDC_ATT_LIST, code, [](NMHDR*, LRESULT*) {});
  OnNotifyCode(IDC_ATT_LIST, LVN_COLUMNCLICK,
               [this](NMHDR* hdr, LRESULT*) { OnColumnClick(reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem); });
  OnNotifyCode(IDC_ATT_LIST, LVN_ODSTATECHANGED, [](NMHDR* hdr, LRESULT*) {
    auto* nm = reinterpret_cast<NMLVODSTATECHANGE*>(hdr);
    if (nm->uNewState == LVIS_SELECTED)
      WriteLog("\tSSEELLECTE %d to %d, new %X \n", nm->iFrom, nm->iTo, nm->uNewState);
    else
      WriteLog("\tSTATECHANGE %d to %d, new %X \n", nm->iFrom, nm->iTo, nm->uNewState);
  });
  OnNotifyCode(IDC_ATT_LIST, NM_KILLFOCUS, [this](NMHDR*, LRESULT*) { StoreWidths(m_List); });
  OnNotifyCode(IDC_ATT_LIST, LVN_ITEMCHANGED, [this](NMHDR* hdr, LRESULT*) { ShowChangedCell(m_List, m_Cell, hdr); });
  OnNotify(IDC_ATT_EXPORT_XLS, BN_CLICKED, [this] { OnExportXls(); });
  OnNotify(IDC_ATT_IMPORT_XLS, BN_CLICKED, [this] { OnImportXls(); });
  OnNotifyCode(IDC_ATT_LIST, LVN_ITEMACTIVATE, [](NMHDR*, LRESULT*) { WriteLog("\tSELECT ACTIUVATE CALLED\n"); });
}

void rPropAtts::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_ATT_LIST, m_List);
  DDX_Control(dx, IDC_ATT_EDIT, m_Edit);
  DDX_Control(dx, IDC_ATT_CELL, m_Cell);
}

void rPropAtts::OnShowWindow(BOOL show, UINT) {
  if (!m_List.GetSafeHwnd()) return;
  if (show && m_FirstShow) {
    m_FirstShow = false;
    m_List.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    m_List.SetTextColor(kAttNewColour);
    FirstShow(m_List, AttList.NewRows);
  }
  if (show) ApplyWidths(m_List);
  else StoreWidths(m_List);
}

void rPropAtts::OnColumnClick(int column) {
  if (column < 0 || column >= GridColumns()) return;
  AttList.CurrentCol = column;
  CString heading = m_List.GetColumnHeading(column);
  // A code column has a negated offset, such as -7 for environment column 7. Column 0 has no
  // negative form, so ColIsCode covers it. A column the environment lacks passes this test and is
  // refused later by SetAttListColumn.
  if (AttList.ColOffsets[column] < 0 || AttList.ColIsCode[column]) {
    MessageBox(nullptr, "Protected \"CODE\" attribute, you can't change it", kCaptionFieldFill, MB_OK);
    return;
  }
  rEnterAtt dialog(heading, this);
  if (dialog.DoModal() != IDOK) return;
  const int items = std::min(m_List.GetItemCount(), DocumentRows(AttList.NewRows));
  // Reads back from the grid, not from the dialog, so the list shows the value as cut at 127
  // characters, or the old values after a refusal.
  for (int r = 0; r < items; ++r) m_List.SetItemText(r, column, Cell(AttList.NewRows, r + 1, column));
}

// Export, confirm, edit, then import from the same path. Cancelling the question leaves the
// exported file in place and the grid unchanged.
void rPropAtts::OnExportXls() {
  std::string chosen;
  if (!ExportAttListToXls(AttList.NewRows, chosen)) return;
  if (MessageBox(nullptr,
                 "Export complete - work on this now?\n\nWhen you finish Excel, PW Explorer will re-activate with the "
                 "updated attrtibutes from the XLS",
                 kCaptionPop, MB_OKCANCEL) != IDOK)
    return;
  RunSpreadsheetProgram(chosen);
  // The edited spreadsheet comes back into the new values; a refused import leaves them as
  // they were and the list as it is.
  if (!ImportAttListFromXls(AttList.NewRows, chosen)) return;
  RefreshAttListView(m_List, AttList.NewRows);
  // The colour applies to the whole list, not only to cells that changed, and stays, since the
  // dark blue is set only on the first show.
  m_List.SetTextColor(kAttRefreshedColour);
}

void rPropAtts::OnImportXls() {
  if (!ImportAttListFromXls(AttList.NewRows, "")) return;
  RefreshAttListView(m_List, AttList.NewRows);
  m_List.SetTextColor(kAttRefreshedColour);
  m_List.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// ---- rSheetAtts ------------------------------------------------------------------------------
namespace {

// The sheet's window: a resizable popup with a caption and a system menu.
int SheetCallback(HWND, UINT message, LPARAM lParam) {
  // Before the window is created, lParam points at the dialog template, so styles set here take
  // effect at creation.
  if (message == PSCB_PRECREATE && lParam) {
    auto* tmpl = reinterpret_cast<LPDLGTEMPLATE>(lParam);
    tmpl->style |= WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT | DS_3DLOOK;
  }
  return 0;
}

}  // namespace

rSheetAtts::rSheetAtts(UINT captionId, CWnd* parent, UINT selectPage) : CPropertySheet(captionId, parent, selectPage) {
  Bind();
}

rSheetAtts::rSheetAtts(const wchar_t* caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
  Bind();
}

void rSheetAtts::Bind() {
  OnMessage(WM_SIZE, [this](WPARAM, LPARAM) -> LRESULT {
    OnSize();
    return 0;
  });
}

INT_PTR rSheetAtts::DoModal() {
  // The callback is ignored unless this flag is set.
  m_psh.dwFlags |= PSH_USECALLBACK;
  m_psh.pfnCallback = SheetCallback;
  rPropAtts atts;
  rPropIdentify identify;
  AddPage(&identify);
  AddPage(&atts);
  // The new values open first, although their tab is the second.
  SetActivePage(&atts);
  const INT_PTR result = CPropertySheet::DoModal();
  // The pages live only as long as this call.
  while (GetPageCount() > 0) RemovePage(0);
  return result;
}

BOOL rSheetAtts::OnInitDialog() {
  BOOL result = CPropertySheet::OnInitDialog();
  CRect window;
  GetWindowRect(&window);
  m_Width = window.Width();
  m_Height = window.Height();
  GetClientRect(&m_ClientRect);
  // Resizing is held back until the starting client size is known; before that, OnSize would
  // measure its change against an empty rectangle.
  m_Suspend = false;
  return result;
}

// Works with the change since the last call. Going from 400 by 300 to 450 by 320 gives dx 50 and
// dy 20: the tab control and the other children grow by that much, while push buttons keep their
// size and move by it.
void rSheetAtts::OnSize() {
  if (m_Suspend || !GetSafeHwnd()) return;
  CRect now;
  GetClientRect(&now);
  const int dx = now.Width() - m_ClientRect.Width();
  const int dy = now.Height() - m_ClientRect.Height();
  CTabCtrl* tab = GetTabControl();
  if (tab) {
    CRect r;
    tab->GetWindowRect(&r);
    // GetWindowRect gives screen coordinates, but a child window is placed in its parent's client
    // coordinates.
    ScreenToClient(&r);
    tab->MoveWindow(r.left, r.top, r.Width() + dx, r.Height() + dy);
  }
  // The 5 is only a starting capacity. DeferWindowPos may return a different handle, so each
  // result replaces hdwp; a null one stops the loop, and EndDeferWindowPos must then not be
  // called.
  HDWP hdwp = BeginDeferWindowPos(5);
  for (CWnd* child = GetWindow(GW_CHILD); child && hdwp; child = child->GetWindow(GW_HWNDNEXT)) {
    if (tab && child->m_hWnd == tab->m_hWnd) continue;  // sized above
    CRect r;
    child->GetWindowRect(&r);
    ScreenToClient(&r);
    // Buttons are recognised by their answer to this message, not by control id, so any push
    // button on the sheet is moved and not stretched.
    const LRESULT code = child->SendMessage(WM_GETDLGCODE);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
      hdwp = DeferWindowPos(hdwp, child->m_hWnd, nullptr, r.left + dx, r.top + dy, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
      hdwp = DeferWindowPos(hdwp, child->m_hWnd, nullptr, 0, 0, r.Width() + dx, r.Height() + dy,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (hdwp) EndDeferWindowPos(hdwp);
  // Becomes the base for the next change; without it the same growth would be added again on each
  // WM_SIZE.
  m_ClientRect = now;
}
