// "Select from List": a list of document names (a spreadsheet, a comma-separated or a text file)
// becomes the user's personal saved search "From Corvane", opened in the host's tree. Also the
// search-list dialog that takes names pasted from the clipboard (built, shown by no command).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mfc/afxwin.h"

// Depth-first search of a tree-view window from startItem (the root item when null) for the
// item whose text equals text exactly; null when none.
void* FindTreeItem(HWND treeWindow, void* startItem, std::string_view text);
// Up to three commas found one after another from the start; counts those past position 0.
int CountCommas(std::string_view text);
void SelectFromListEntry();

// The name rule of a list line: its first comma-separated field, of at least 8 characters, holding
// '/' and not starting "--"; that field upper-cased. False when the line holds no name. The
// names counted and the names the search is made of are the same.
bool ListLineName(std::string_view line, std::string& name);

constexpr UINT IDD_SEARCH_LIST = 152;
constexpr UINT IDR_SEARCH_LIST_MENU = 153;
constexpr int IDC_SEARCH_LIST = 1119;
constexpr UINT ID_OPEN_DOC_LIST = 32779;
constexpr UINT ID_EDIT_PASTE = 57637;

class rSearchList : public CDialog {
 public:
  explicit rSearchList(CWnd* parent = nullptr);
  // Fills the list from the work folder's "DocList.txt": one item a non-empty line; a line
  // starting "--" loses those two characters and is marked (item data 1).
  void LoadDocList();
  // The clipboard's text, split into lines, rewrites "DocList.txt" (lines of 11 characters or
  // more) and reloads the list; nothing happens when the clipboard holds no text.
  void PasteFromClipboard();
  // Key-downs in the list: V right after Ctrl pastes.
  void OnListKeyDown(UINT key);

  CListCtrl m_List;
  int m_LastKey = 0;
  int m_Unused = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
};
