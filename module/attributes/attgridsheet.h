// The attribute grid's property sheet: the values stored in the datasource and the values about
// to be written, each page a report list with one column per attribute and one row per document.
// On the new-values page a click on a column heading sets one value for that attribute in every
// document, and two buttons exchange the grid with a spreadsheet. Nothing in the add-in opens
// the sheet; tests drive it.
#pragma once

#include <string>

#include "attributes/attgrid.h"
#include "mfc/afxdlgs.h"

constexpr UINT IDD_PROP_ATTS = 107;
constexpr UINT IDD_PROP_IDENTIFY = 145;
constexpr UINT IDD_ENTER_ATT = 147;
constexpr int IDC_ATT_EXPORT_XLS = 1015;
constexpr int IDC_ATT_IMPORT_XLS = 1016;
constexpr int IDC_ATT_EDIT = 1028;
constexpr int IDC_ATT_LIST = 1059;
constexpr int IDC_ATT_NAME = 1060;
constexpr int IDC_ATT_CELL = 1061;

// List texts of the two pages: the new values dark blue, refreshed values dark green.
constexpr COLORREF kAttNewColour = RGB(0, 0, 0x9B);
constexpr COLORREF kAttRefreshedColour = RGB(0, 0x9B, 0);

// Environment variable naming the spreadsheet program the Export button runs on the exported
// file (waited for, then the file is imported). Unset: the file goes to the desktop's opener.
constexpr const char* kSpreadsheetProgramVariable = "CORVANE_SPREADSHEET";

// Shows one half of the grid in a list: the columns (rebuilt unless the list already has exactly
// ColCount of them) with the widths of AttList.ColWidths, then one item per document row.
void FillAttListView(CListCtrl& list, const AttRows& rows);
// Sets every cell of the list's items from the rows (item i from row i + 1).
void RefreshAttListView(CListCtrl& list, const AttRows& rows);
// Report view with count columns titled "lab" of the given width (every old column removed).
void SetupReportColumns(CListCtrl& list, int reserved, int width, int count);
// Inserts an item (at the end when index is -1) with texts[0], state image 1, the item data,
// indent and image, and its cells 1 .. count - 1 from texts; the item's index, -1 on failure.
int AddListRow(CListCtrl& list, const CString* texts, int count, int index, uintptr_t data, int indent, int image);
// Finds the item whose keyColumn and first cells equal texts' and whose data is below 99999
// (inserting one when there is none), then sets the cells that differ, except where texts holds
// "wwwwwwwwww", and the item data; the item's index, -1 on failure.
int UpdateListRow(CListCtrl& list, const CString* texts, int count, int index, uintptr_t data, int indent, int image,
                  int keyColumn);

// "Set Value for ALL DOCUMENTS": one value for the grid's current column in every document row.
class rEnterAtt : public CDialog {
 public:
  explicit rEnterAtt(const CString& heading = CString(), CWnd* parent = nullptr);
  CString m_Value;
  CString m_AttName;
  CString m_Heading;
  CEdit m_Edit;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnOK() override;
};

// The page of the values stored in the datasource.
class rPropIdentify : public CPropertyPage {
 public:
  rPropIdentify();
  CListCtrl m_List;
  CStatic m_Cell;
  bool m_FirstShow = true;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
};

// The page of the values about to be written.
class rPropAtts : public CPropertyPage {
 public:
  rPropAtts();
  CListCtrl m_List;
  CEdit m_Edit;
  CStatic m_Cell;
  bool m_FirstShow = true;

  void OnColumnClick(int column);
  void OnExportXls();
  void OnImportXls();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
};

class rSheetAtts : public CPropertySheet {
 public:
  explicit rSheetAtts(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit rSheetAtts(const wchar_t* caption, CWnd* parent = nullptr, UINT selectPage = 0);
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;

  CListCtrl m_List;  // not used
  CRect m_ClientRect;
  int m_Width = 0, m_Height = 0;
  bool m_Suspend = true;

 private:
  void Bind();
  void OnSize();
};
