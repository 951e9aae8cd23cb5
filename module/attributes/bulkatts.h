// "Bulk Attribute Update": the attributes named in sys\bulk_attributes.txt are offered as rows
// (label, tick box, the client's attribute edit field with the first document's value) on a
// scrolling panel; OK writes every ticked value into every selected document of one folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "attributes/commands.h"   // the command entries
#include "mfc/afxwin.h"

constexpr UINT IDD_BULK_ATTRIBUTES = 130;
constexpr UINT IDD_BULK_ATTS_PANEL = 158;
constexpr int IDC_BULKATT_FRAME = 1124;
constexpr int IDC_BULKATT_CANCEL = 1125;
constexpr int IDC_BULKATT_FIRST = 2000;
constexpr int IDC_BULKATT_FIELD_FIRST = 1000;
// A tick box's click, forwarded from the panel to the dialog (wParam: the box's id).
constexpr UINT WM_BULKATT_TOGGLE = WM_APP + 1;

// A static text drawn in a font of its own.
class rFieldLabel : public CStatic {
 public:
  CFont m_Font;
};

// One row of the dialog.
struct BulkAttField {
  std::string label;            // the GUI prompt, else the column name
  std::string name;             // the column name
  int columnIndex = 0;          // in the selected attribute row
  int32_t columnId = 0;
  int definitionIndex = -1;     // the attribute definition of the column, -1 when none
  int listPosition = 0;         // position in bulk_attributes.txt: the row order
  void* editField = nullptr;
  std::unique_ptr<rFieldLabel> labelWnd;
  std::unique_ptr<CButton> tick;   // absent: the attribute may not be changed
};

// The scrolling child panel that holds the rows.
class rBulkAttsPanel : public CDialog {
 public:
  rBulkAttsPanel();
  int m_ContentHeight = 0;   // pixels
  int m_PageHeight = 0;      // pixels
  int m_ScrollPos = 0;
  int Range() const { return m_ContentHeight > m_PageHeight ? m_ContentHeight - m_PageHeight : 0; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void MoveBy(int delta);
  void OnVScroll(UINT code, int thumb);
};

class rBulkAttsDialog : public CDialog {
 public:
  rBulkAttsDialog();
  ~rBulkAttsDialog() override;
  // Keeps the selection and the names, drops an old row array and runs the dialog.
  INT_PTR Run(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds, int count,
              const std::vector<std::string>& names);
  // The selection and names without running (for a modeless Create).
  void SetSelection(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds,
                    int count, const std::vector<std::string>& names);

  rBulkAttsPanel m_Panel;
  std::vector<BulkAttField> m_Fields;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Toggle(int controlId);
  void DestroyRows();
  std::vector<uint32_t> projectIds_, documentIds_, attRecordIds_;
  std::vector<std::string> names_;
};

// Reads the list file: every line, a final empty one after the last line break too; false when
// it cannot be opened.
bool ReadBulkAttributeNames(const std::string& path, std::vector<std::string>& names);
