/*
 * Fills chosen attribute columns with the same values across many documents through a modal
 * dialog. BulkAttrMod reads the column names from a text file and runs the dialog; its
 * OnInitDialog reads the environment's definitions and the first document's record, keeps the
 * listed columns, and builds one row of controls for each on a scrolling panel. m_Fields ties the
 * stages together: SelectFields fills it, CreateRow adds the windows, Toggle and OnOK read it, and
 * DestroyRows releases the client's edit fields. The client's select calls fill a buffer that the
 * getters then read by index, so each selection is copied or used before the next of its kind.
 */
#include "attributes/bulkatts.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace {

constexpr int kRowHeight = 14;   // dialog units

// The lambda runs once, when the module's statics are initialised, and registers both templates
// under the ids the constructors pass to CDialog. The panel's control list is empty because
// CreateRow makes its controls at run time. The void casts in the constructors just name this
// constant; they register nothing.
const bool kTemplatesRegistered = [] {
  DialogTemplate dialog{IDD_BULK_ATTRIBUTES,
                        L"Attributes",
                        {
                            {IDC_BULKATT_FRAME, ControlKind::Frame, L"", "frame", kCtlHidden, 6, 6, 300, 280},
                            {IDOK, ControlKind::Button, L"OK", "", kCtlDefault, 196, 292, 50, 14},
                            {IDC_BULKATT_CANCEL, ControlKind::Button, L"Cancel", "", 0, 254, 292, 50, 14},
                        }};
  dialog.cx = 312;
  dialog.cy = 315;
  dialog.font = L"MS Sans Serif";
  dialog.fontSize = 8;
  RegisterDialogTemplate(dialog);
  DialogTemplate panel{IDD_BULK_ATTS_PANEL, L"", {}};
  panel.cx = 320;
  panel.cy = 203;
  panel.font = L"MS Sans Serif";
  panel.fontSize = 8;
  RegisterDialogTemplate(panel);
  return true;
}();

// A null pointer becomes an empty string, so LastError can pass the client's message straight in.
std::string N(const wchar_t* w) { return w ? win::Narrow(w) : std::string(); }
std::string N(const std::wstring& w) { return win::Narrow(w); }

struct EnvInfo {
  LONG environment = 0, table = 0, idColumn = 0;
};

// The attribute definitions of the table as read once: what the rows pass on.
struct AttrDef {
  // Plain copies, so they stay valid after the client's next selection. CreateRow passes
  // property10, read from ATTRDEF_PROP_LENGTH, and the 0x80 and 0x40 bits of flags on to the edit
  // field; a changeable of 2 also withholds the tick box.
  LONG columnId = 0, fieldType = 0, flags = 0, changeable = 0, property10 = 0;
  std::wstring source;
};

// "$EDIT#name$" pieces are removed from a definition's source text.
std::wstring StripEditPieces(std::wstring text) {
  // Each pass cuts out one closed piece, so the text shrinks until none is left. For "a$EDIT#x$b"
  // the piece starts at 1, the name at 7 and the closing "$" is at 8; erasing 8 characters from 1
  // leaves "ab". A piece with no closing "$" ends the loop and stays in the text.
  for (;;) {
    size_t at = text.find(L"$EDIT#");
    if (at == std::wstring::npos) break;
    size_t end = text.find(L'$', at + 6);
    if (end == std::wstring::npos) break;
    std::wstring field = text.substr(at + 6, end - at - 6);
    WriteLog("Found field '%s'\n", N(field).c_str());
    text.erase(at, end - at + 1);
    WriteLog("pFieldValue = '%s'\n", N(field).c_str());
  }
  return text;
}

std::string FolderOf(uint32_t projectId, uint32_t documentId) {
  wchar_t buffer[1024] = {};
  aaApi_GetDocumentNamePath((LONG)projectId, (LONG)documentId, FALSE, L';', buffer, 1024);
  std::wstring path = buffer;
  // The path's parts are joined with ";", so the part after the last one is the document's own
  // name: "A;B;doc" becomes "A;B".
  size_t cut = path.rfind(L';');
  if (cut != std::wstring::npos) path.resize(cut);
  return N(path);
}

std::string LastError() { return N(aaApi_GetLastErrorMessage()); }

}  // namespace

// ---- list file -------------------------------------------------------------------------------

bool ReadBulkAttributeNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::FILE* f = win::OpenFile(path, "rb");
  // The names were cleared before this, so a failed open leaves an empty list and not the caller's
  // old one.
  if (!f) return false;
  std::string line;
  // An int, so that EOF stays distinct from a 0xFF byte.
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines are kept, so an index in the list is also the line's index in the file.
      // "A\r\n\r\nB" gives "A", "" and "B", with B at position 2; SelectFields uses that position
      // for the row order.
      names.push_back(line);
      line.clear();
    } else if (line.size() < 1024) {
      // The file is open in binary mode, so a carriage return is stored like other characters and
      // taken off at the line's end. Past 1024 characters the rest of a line is dropped, and
      // reading goes on to the line break.
      line += (char)c;
    }
  }
  // The text after the last line break is a name too, also when it is empty.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  names.push_back(line);
  std::fclose(f);
  return true;
}

// ---- panel -----------------------------------------------------------------------------------

rBulkAttsPanel::rBulkAttsPanel() : CDialog(IDD_BULK_ATTS_PANEL) {
  (void)kTemplatesRegistered;
  // The thumb position arrives in the high word of wParam, and only the thumb codes in OnVScroll
  // make use of it.
  OnMessage(WM_VSCROLL, [this](WPARAM w, LPARAM) {
    OnVScroll(LOWORD(w), (int)HIWORD(w));
    return (LRESULT)0;
  });
  OnMessage(WM_MOUSEWHEEL, [this](WPARAM w, LPARAM) {
    // One line a message, whatever its amount.
    OnVScroll(GET_WHEEL_DELTA_WPARAM(w) > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return (LRESULT)0;
  });
}

BOOL rBulkAttsPanel::OnInitDialog() {
  // The panel is a member of the dialog and can be created again for another run, so the position
  // left by the last one must go back to 0 to match the new scroll bar.
  m_ScrollPos = 0;
  return CDialog::OnInitDialog();
}

BOOL rBulkAttsPanel::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = (int)LOWORD(wParam);
  // Windows sends a tick box's command to its parent, the panel, while the rows belong to the
  // dialog, so the id is passed up. SendMessage waits for the answer: the box has its new state
  // before this returns. TRUE marks the command as handled and keeps it from the base class.
  if (id >= IDC_BULKATT_FIRST && id <= IDC_BULKATT_FIRST + 999) {
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_BULKATT_TOGGLE, (WPARAM)id, 0);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Moves the position, the scroll bar and the child windows together; changing one without the
// others would put the rows out of step with the bar. A positive delta shifts the rows up. There
// is no range check here, so callers must clip delta to keep the position within 0 and Range().
void rBulkAttsPanel::MoveBy(int delta) {
  if (delta == 0) return;
  m_ScrollPos += delta;
  SetScrollPos(SB_VERT, m_ScrollPos);
  ScrollWindow(0, -delta);
}

void rBulkAttsPanel::OnVScroll(UINT code, int thumb) {
  // With content of 500 pixels and a page of 280 the range is 220, a line is 11 and a page 22; the
  // floor of 5 keeps short ranges moving. Steps are clipped to what is left: from 215 a line down
  // moves 5, to 220. When everything fits, the range is 0 and nothing moves.
  const int range = Range();
  const int line = std::max(5, range / 20), page = std::max(5, range / 10);
  switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP:
      if (m_ScrollPos > 0) MoveBy(-std::min(code == SB_LINEUP ? line : page, m_ScrollPos));
      break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
      if (m_ScrollPos < range) MoveBy(std::min(code == SB_LINEDOWN ? line : page, range - m_ScrollPos));
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The thumb gives an absolute position, so the current one is taken off to get the distance.
      // The clamp matters at the bottom: with nMax 500 and a page of 280 Windows lets the thumb
      // reach 221, one more than the range of 220.
      MoveBy(std::clamp(thumb, 0, range) - m_ScrollPos);
      break;
    default: break;
  }
}

// ---- dialog ----------------------------------------------------------------------------------

rBulkAttsDialog::rBulkAttsDialog() : CDialog(IDD_BULK_ATTRIBUTES) {
  (void)kTemplatesRegistered;
  // The rows are released while the dialog's windows still exist, then the dialog is cancelled.
  // OnInitDialog also leaves by this route when it can't build the rows.
  OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) {
    DestroyRows();
    OnCancel();
    return (LRESULT)0;
  });
  OnMessage(WM_BULKATT_TOGGLE, [this](WPARAM w, LPARAM) {
    Toggle((int)w);
    return (LRESULT)0;
  });
  // This button has an id of its own instead of IDCANCEL, so the base class would not close the
  // dialog for it.
  OnNotify(IDC_BULKATT_CANCEL, BN_CLICKED, [this] {
    DestroyRows();
    OnCancel();
  });
}

// Covers an end of the dialog that did not pass through the handlers above. After an ordinary
// close the edit fields are already null and are not destroyed a second time.
rBulkAttsDialog::~rBulkAttsDialog() { DestroyRows(); }

void rBulkAttsDialog::SetSelection(const uint32_t* projectIds, const uint32_t* documentIds,
                                   const uint32_t* attRecordIds, int count, const std::vector<std::string>& names) {
  // The three arrays run in parallel, entry k of each describing the same document, and must hold
  // at least count entries. They are copied, so the caller's arrays need not outlive the call.
  projectIds_.assign(projectIds, projectIds + count);
  documentIds_.assign(documentIds, documentIds + count);
  attRecordIds_.assign(attRecordIds, attRecordIds + count);
  names_ = names;
  // Must come before the clear: editField is a raw pointer, and dropping the entries first would
  // lose the client's fields without destroying them.
  DestroyRows();
  m_Fields.clear();
}

INT_PTR rBulkAttsDialog::Run(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds,
                             int count, const std::vector<std::string>& names) {
  SetSelection(projectIds, documentIds, attRecordIds, count, names);
  return DoModal();
}

BOOL rBulkAttsDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = (int)LOWORD(wParam);
  // Answers a tick id that reaches the dialog as an ordinary command; clicks on the panel's boxes
  // come in through WM_BULKATT_TOGGLE instead.
  if (HIWORD(wParam) == BN_CLICKED && id >= IDC_BULKATT_FIRST && id <= IDC_BULKATT_FIRST + 999) {
    Toggle(id);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void rBulkAttsDialog::Toggle(int controlId) {
  // The id gives the row back: 2003 is row 3. Rows without a tick box, and boxes whose window is
  // gone, are left alone.
  const int i = controlId - IDC_BULKATT_FIRST;
  if (i < 0 || i >= (int)m_Fields.size() || !m_Fields[i].tick || !m_Fields[i].tick->GetSafeHwnd()) return;
  // The boxes are plain BS_CHECKBOX and do not change by themselves, so the new state is set here.
  // Ticked means editable, unticked read-only. Text typed before a box is unticked stays in the
  // field, but OnOK passes it over.
  const int ticked = m_Fields[i].tick->GetCheck() ? 0 : 1;
  m_Fields[i].tick->SetCheck(ticked);
  aaApi_SetAttributeEditFieldReadOnly(m_Fields[i].editField, ticked ? 0 : 1);
}

// Frees the windows and the client's edit fields but keeps the entries of m_Fields. Setting
// editField to null makes a repeated call harmless, which matters because the close handlers,
// OnOK, SetSelection and the destructor can follow one another.
void rBulkAttsDialog::DestroyRows() {
  for (BulkAttField& f : m_Fields) {
    if (f.editField) aaApi_DestroyAttributeEditField(f.editField);
    f.editField = nullptr;
    if (f.labelWnd) f.labelWnd->DestroyWindow();
    if (f.tick) f.tick->DestroyWindow();
  }
}

namespace {

// A column of the first document's attribute row.
struct Column {
  LONG id = 0;
  std::wstring name, value;
};

// The environment of the folder, its GUI definitions (column id, prompt) and attribute
// definitions; false when either is missing.
bool ReadDefinitions(LONG projectId, EnvInfo& env, std::vector<std::pair<LONG, std::wstring>>& guiDefs,
                     std::vector<AttrDef>& defs) {
  if (aaApi_GetEnvTableInfoByProject(projectId, &env.environment, &env.table, &env.idColumn) != 1) return false;
  // The -1 stands in the column argument and asks for the definitions of all columns. Without GUI
  // definitions there are no prompts to show, and the dialog is given up.
  const LONG guiCount = aaApi_SelectEnvAttrGuiDefs(env.environment, env.table, -1, aaApi_GetActiveInterface(1));
  if (guiCount <= 0) return false;
  for (LONG i = 0; i < guiCount; ++i) {
    const wchar_t* label = aaApi_GetEnvAttrGuiDefStringProperty(GUIDEF_PROP_LABEL, i);
    guiDefs.emplace_back(aaApi_GetEnvAttrGuiDefNumericProperty(GUIDEF_PROP_COLUMNID, i), label ? label : L"");
  }
  // Unlike the GUI definitions, a count of zero or less is no failure here: defs stays empty, the
  // result is true, and the rows carry definition index -1.
  const LONG defCount = aaApi_SelectEnvAttrDefs(env.environment, env.table, -1);
  for (LONG i = 0; i < defCount; ++i) {
    AttrDef d;
    d.columnId = aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_COLUMNID, i);
    d.fieldType = aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_FIELDTYPE, i);
    d.flags = aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_FLAGS, i);
    d.changeable = aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_CHANGEABLE, i);
    d.property10 = aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_LENGTH, i);
    const wchar_t* source = aaApi_GetEnvAttrDefStringProperty(ATTRDEF_PROP_SOURCE, i);
    d.source = source ? source : L"";
    defs.push_back(std::move(d));
  }
  return true;
}

// The first document's attribute row (record a0). Without a record the rows come from the
// table's columns and start empty: no other document's values are offered. False when there is
// no row.
bool ReadFirstRow(const EnvInfo& env, LONG a0, std::vector<Column>& columns) {
  if (a0 != 0) {
    LONG columnCount = 0;
    const LONG rows =
        aaApi_SelectLinkDataByObject(env.table, LINKDATA_OBJECT_RECORD, a0, 0, nullptr, &columnCount, nullptr, 0);
    // -1 is a failed query and is shown to the user; 0 is a query that found no record and goes to
    // the log alone. Either way there is nothing to build rows from.
    if (rows == -1) {
      ShowPwError("Failed ");
      WriteLog("Selected link data failed = %s\n", LastError().c_str());
      return false;
    }
    if (rows == 0) {
      WriteLog("Selected link selected no data\n");
      return false;
    }
    for (LONG c = 0; c < columnCount; ++c) {
      Column col;
      col.id = aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, c);
      const wchar_t* name = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c);
      // Row 0 is the record asked for. The columns are stored in the client's order, and a null
      // value is kept as an empty text.
      const wchar_t* value = aaApi_GetLinkDataColumnValue(0, c);
      col.name = name ? name : L"";
      col.value = value ? value : L"";
      columns.push_back(std::move(col));
    }
    return true;
  }
  // These columns get an id and a name but no value. OnOK passes over a document without a record,
  // so rows built this way serve the other documents of the selection.
  const LONG columnCount = aaApi_SelectColumnsByTable(env.table);
  WriteLog("Selected document with no attributes - lColCount = %d\n", columnCount);
  if (columnCount <= 0) {
    WriteLog("Selected link selected no data\n");
    return false;
  }
  for (LONG c = 0; c < columnCount; ++c) {
    Column col;
    col.id = aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, c);
    const wchar_t* name = aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, c);
    col.name = name ? name : L"";
    columns.push_back(std::move(col));
  }
  return true;
}

// True when every selected document lies in the first one's folder; else the box.
bool OneFolder(const std::vector<uint32_t>& projectIds, const std::vector<uint32_t>& documentIds) {
  // Needs at least one document, which OnInitDialog checks first. Folders are compared as path
  // text without regard to case, and the first mismatch ends the check; a single document passes
  // without a comparison.
  const std::string folder = FolderOf(projectIds[0], documentIds[0]);
  for (size_t k = 1; k < projectIds.size(); ++k) {
    if (!win::EqualNoCase(FolderOf(projectIds[k], documentIds[k]), folder)) {
      AfxMessageBox("Only documents selected from the same folder can be bulk modified.");
      WriteLog("Documents not from the same area\n");
      return false;
    }
  }
  return true;
}

// The rows: the columns named in the list (never A_ATTRNO), labelled with their GUI prompts, in
// list order.
void SelectFields(std::vector<BulkAttField>& fields, const std::vector<Column>& columns,
                  const std::vector<std::pair<LONG, std::wstring>>& guiDefs, const std::vector<AttrDef>& defs,
                  const std::vector<std::string>& names) {
  fields.clear();
  fields.reserve(columns.size());
  WriteLog("Link Columns ( lColCount = %d)\n", (int)columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    const Column& col = columns[c];
    const std::string name = N(col.name);
    WriteLog("\t%s ", name.c_str());
    std::string label = name;
    for (const auto& [columnId, prompt] : guiDefs)
      if (columnId == col.id) {
        label = N(prompt);
        WriteLog("(%s)", label.c_str());
        break;
      }
    if (win::EqualNoCase(name, "A_ATTRNO")) continue;
    // The first list entry that matches wins and ends the search, so a name listed twice still
    // gives one row for the column. List entries that match no column, blank lines among them,
    // give no row.
    for (size_t k = 0; k < names.size(); ++k) {
      if (!win::EqualNoCase(names[k], name)) continue;
      WriteLog(" Selected");
      BulkAttField f;
      f.label = label;
      f.name = name;
      f.columnIndex = (int)c;
      f.columnId = col.id;
      f.listPosition = (int)k;
      WriteLog("\n  ( lRecAttrCount = %d)\n", (int)defs.size());
      // defs was filled one for one from the client's selection, so this index also counts in the
      // client's order; CreateRow hands it to the client as it is.
      for (size_t d = 0; d < defs.size(); ++d)
        if (defs[d].columnId == col.id) {
          f.definitionIndex = (int)d;
          break;
        }
      WriteLog("  attrCol = %d\n", f.definitionIndex);
      fields.push_back(std::move(f));
      break;
    }
    WriteLog("\n");
  }

  WriteLog("Sort List (m_nAttrData=%d)\n", (int)fields.size());
  // The fields were gathered in column order. With the list "B", "A" and the columns A, B they
  // arrive as A (position 1) and B (position 0) and are sorted to B, A. This has to happen before
  // the controls are created, because their ids are made from the row's index.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const BulkAttField& a, const BulkAttField& b) { return a.listPosition < b.listPosition; });
}

// The panel on the dialog's frame; its content height in pixels like the rows.
void PlacePanel(rBulkAttsDialog& dialog) {
  rBulkAttsPanel& panel = dialog.m_Panel;
  RECT frame;
  if (CWnd* f = dialog.GetDlgItem(IDC_BULKATT_FRAME)) f->GetWindowRect(&frame);
  // The frame's rectangle comes in screen coordinates, while MoveWindow places a child in its
  // parent's client coordinates.
  dialog.ScreenToClient(&frame);
  RECT content;
  // Ten rows need (10 + 1) * 14 + 12 = 166 dialog units: the first starts at 14, the last ends at
  // 154, and 12 are left below. MapDialogRect then turns the value into pixels, the unit of the
  // frame's height it is compared with.
  content.bottom = ((int)dialog.m_Fields.size() + 1) * kRowHeight + 12;
  dialog.MapDialogRect(&content);
  WriteLog("\tCreating dialog \n");
  // The window must exist before its scroll bar can be set, and creating it runs the panel's
  // OnInitDialog, which puts the position to 0 like nPos below.
  panel.Create(IDD_BULK_ATTS_PANEL, &dialog);
  panel.m_ContentHeight = content.bottom;
  panel.m_PageHeight = frame.bottom - frame.top;
  SCROLLINFO si;
  // SIF_DISABLENOSCROLL keeps the bar visible but disabled when the content fits, instead of
  // hiding it.
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = panel.m_ContentHeight;
  si.nPage = (UINT)panel.m_PageHeight;
  si.nPos = 0;
  panel.SetScrollInfo(SB_VERT, &si);
  panel.MoveWindow(frame);
  panel.ShowWindow(SW_SHOW);
}

// Label, tick box (absent for an attribute that may not be changed) and read-only edit field of
// the i-th row, showing the first document's value.
void CreateRow(rBulkAttsDialog& dialog, size_t i, const EnvInfo& env, const std::vector<AttrDef>& defs,
               const std::vector<Column>& columns) {
  BulkAttField& f = dialog.m_Fields[i];
  rBulkAttsPanel& panel = dialog.m_Panel;
  // Row 0 starts at 14 and row 3 at 56 dialog units. PlacePanel's content height counts on this
  // same formula.
  const int top = ((int)i + 1) * kRowHeight;
  WriteLog("Create Label\n");
  CRect labelRect(15, top, 165, top + 14);
  dialog.MapDialogRect(&labelRect);
  f.labelWnd = std::make_unique<rFieldLabel>();
  // 80 tenths of a point, so 8 points. The font is a member of the label because SetFont does not
  // copy it: it must live as long as the window uses it.
  f.labelWnd->m_Font.CreatePointFont(80, L"MS Sans Serif");
  f.labelWnd->Create(CString(f.label.c_str()), WS_CHILD | WS_VISIBLE | SS_LEFT, labelRect, &panel, 65535);
  f.labelWnd->SetFont(&f.labelWnd->m_Font);
  WriteLog("Create toggle\n");
  const AttrDef* def = f.definitionIndex >= 0 ? &defs[f.definitionIndex] : nullptr;
  // A row without a tick box still shows its value but can't be unlocked or written, as Toggle and
  // OnOK both test for the box. A column without a definition does get one, unless its name is in
  // NoTouchAtts.
  if (!IsInStringList(f.name, NoTouchAtts) && !(def && def->changeable == 2)) {
    WriteLog("Toggle created\n");
    CRect tickRect(175, top, 185, top + 10);
    dialog.MapDialogRect(&tickRect);
    f.tick = std::make_unique<CButton>();
    // The id carries the row's index, which Toggle takes back out of it. The panel forwards ids up
    // to 2999, so rows 0 to 999 can be toggled.
    f.tick->Create(CString(L""), WS_CHILD | WS_VISIBLE | BS_CHECKBOX, tickRect, &panel, IDC_BULKATT_FIRST + (UINT)i);
  }
  std::wstring source = StripEditPieces(def ? def->source : std::wstring());
  WriteLog("Field type: %d src: '%s' \n", def ? def->fieldType : 0, N(def ? def->source : L"").c_str());
  WriteLog("sourceStrP = '%s'\n", N(source).c_str());
  CRect editRect(195, top, 285, top + 14);
  dialog.MapDialogRect(&editRect);
  const int rect[4] = {editRect.left, editRect.top, editRect.right, editRect.bottom};
  // Without a definition the type, flags and the other values go in as 0 and the index as -1. The
  // flag arguments are the masked bits themselves: flags of 0xC0 are passed on as 0x80 and 0x40.
  f.editField = aaApi_CreateAttributeEditField(
      panel.GetSafeHwnd(), env.environment, env.table, f.definitionIndex, def ? def->fieldType : 0,
      def ? def->flags & 0x80 : 0, def ? def->flags & 0x40 : 0, def ? def->changeable : 0, def ? def->property10 : 0,
      source.c_str(), 0, 0, rect, IDC_BULKATT_FIELD_FIRST + (int)i);
  // columnIndex was taken before the sort and still points into columns, whose order did not
  // change.
  const std::wstring& value = columns[f.columnIndex].value;
  aaApi_SetAttributeEditFieldText(f.editField, value.c_str());
  WriteLog(" Init Val: '%s'\n", N(value).c_str());
  // Matches the box's unticked start; from here on Toggle changes the two together.
  aaApi_SetAttributeEditFieldReadOnly(f.editField, 1);
  WriteLog(" Set Read Only\n");
  WriteLog(" Complete\n");
}

}  // namespace

BOOL rBulkAttsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // SendMessage runs the WM_CLOSE handler at once, so the rows are released and the dialog is
  // cancelled before OnInitDialog returns.
  auto fail = [this] {
    SendMessage(WM_CLOSE);
    return TRUE;
  };
  if (projectIds_.empty()) return fail();
  // The first document sets the environment, the columns and the values shown for the whole
  // selection. Its record id may be 0, which ReadFirstRow treats as no record.
  const LONG p0 = (LONG)projectIds_[0], d0 = (LONG)documentIds_[0], a0 = (LONG)attRecordIds_[0];

  EnvInfo env;
  std::vector<std::pair<LONG, std::wstring>> guiDefs;   // column id, prompt
  std::vector<AttrDef> defs;
  if (!ReadDefinitions(p0, env, guiDefs, defs)) return fail();
  WriteLog("First Doc - ProjID = %d, docID = %d, AttrID = %d \n", p0, d0, a0);
  WriteLog("  envID = %d, tabID = %d \n", env.environment, env.table);
  WriteLog("  colID = %d\n", env.idColumn);

  std::vector<Column> columns;
  if (!ReadFirstRow(env, a0, columns)) return fail();
  if (!OneFolder(projectIds_, documentIds_)) return fail();
  SelectFields(m_Fields, columns, guiDefs, defs, names_);
  PlacePanel(*this);

  // An attribute holder for the fields.
  WriteLog("Create fields\n");
  // The holder exists from before the first field is created until after the last one. A failed
  // initialisation does not stop the rows; it just leaves out the log line.
  void* holder = aaApi_EnvAttrHolderCreate();
  if (aaApi_EnvAttrHolderInitWithNew(holder, env.table, p0, d0)) WriteLog("EnvAttrHolderInitWithNew() SUCCESS\n");
  for (size_t i = 0; i < m_Fields.size(); ++i) CreateRow(*this, i, env, defs, columns);
  WriteLog(" Exit\n");
  aaApi_EnvAttrHolderDestroy(holder);
  return TRUE;
}

// Writes the documents one after another, each with a row write of its own, so a stop at the third
// leaves the first two changed. The stops return without EndDialog, and pressing OK again starts
// over at the first document.
void rBulkAttsDialog::OnOK() {
  const int count = (int)projectIds_.size();
  WriteLog("UPDATE %d DOCUMENTS\n----------------\n", count);
  // A stop leaves the documents done so far updated, nothing pending, and the dialog open.
  auto stop = [] { aaApi_FreeLinkDataUpdateDesc(); };
  // The documents share one folder: its table and definitions are looked up once for the run.
  EnvInfo env;
  LONG envProject = 0;
  bool haveEnv = false;
  for (int k = 0; k < count; ++k) {
    const LONG p = (LONG)projectIds_[k], d = (LONG)documentIds_[k], a = (LONG)attRecordIds_[k];
    // OneFolder compared paths, not project ids, so a change of id still gets a fresh lookup here
    // rather than the previous project's table.
    if (!haveEnv || p != envProject) {
      if (aaApi_GetEnvTableInfoByProject(p, &env.environment, &env.table, &env.idColumn) != 1) return stop();
      aaApi_SelectEnvAttrDefs(env.environment, env.table, -1);
      envProject = p, haveEnv = true;
    }
    // The document's lines (its header, then each ticked field's) are held and go out in one
    // write before its row is written; where the document stops the run, before the stop's box.
    LogHold hold;
    WriteLog("Doc - ProjID = %d, docID = %d, AttrID = %d \n", p, d, a);
    WriteLog("  envID = %d, tabID = %d \n", env.environment, env.table);
    WriteLog("  colID = %d\n", env.idColumn);
    // The one case that skips a document without ending the run: the user gets a box for each such
    // document, and the next one follows.
    if (a == 0) {
      AfxMessageBox("Can't update document that does not already contain attribute data.");
      WriteLog("Unhandled case of document without attributes.\n");
      continue;
    }
    LONG columnCount = 0;
    const LONG rows =
        aaApi_SelectLinkDataByObject(env.table, LINKDATA_OBJECT_RECORD, a, 0, nullptr, &columnCount, nullptr, 0);
    if (rows == -1) {
      ShowPwError("");
      return stop();
    }
    if (rows == 0) {
      AfxMessageBox("Nothing selected");
      return stop();
    }
    // The document's ticked columns are written together: all or nothing.
    aaApi_FreeLinkDataUpdateDesc();
    bool any = false;
    for (BulkAttField& f : m_Fields) {
      if (!f.tick || !f.tick->GetCheck()) continue;
      WriteLog("  UPDATE %s\n", f.label.c_str());
      // The first call has no buffer and asks for the size; the second fills the text. A size of 0
      // or less still gets one zero character, so the text is empty. With a size of 3, "AB" and
      // its terminator fill the buffer and the resize cuts it to 2. An empty text in a ticked row
      // is written too.
      const int size = aaApi_GetAttributeEditFieldText(f.editField, nullptr, 0);
      WriteLog("  Req Size = %d", size);
      std::wstring text(size > 0 ? (size_t)size : 1, L'\0');
      aaApi_GetAttributeEditFieldText(f.editField, text.data(), size > 0 ? size : 1);
      text.resize(std::wcslen(text.c_str()));
      WriteLog("  buffer = '%s'\n", N(text).c_str());
      if (!aaApi_UpdateLinkDataColumnValue(env.table, f.columnId, text.c_str())) {
        WriteLog("  column update failed: %s\n", LastError().c_str());
        AfxMessageBox(LastError().c_str());
        return stop();
      }
      any = true;
    }
    // The loop above only collected the values; this call writes them to the record. With no box
    // ticked the document is not written at all.
    if (any && !aaApi_UpdateEnvAttr(env.table, a)) {
      WriteLog("  row write failed: %s\n", LastError().c_str());
      AfxMessageBox(LastError().c_str());
      return stop();
    }
  }
  // Reached once the loop has gone through all documents, also when some were skipped for lack of
  // a record.
  DestroyRows();
  EndDialog(IDOK);
}

// ---- command ---------------------------------------------------------------------------------

int BulkAttrMod(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds, int count) {
  // Gives 0 on every path, so the caller can't tell a cancelled or failed run from a finished one;
  // the user learns of problems from the boxes and the log.
  if (count <= 0 || !projectIds || !documentIds || !attRecordIds) return 0;
  CreateLogFile("BULK_ATTR_MOD");
  std::vector<std::string> names;
  if (!ReadBulkAttributeNames(SysDir + "bulk_attributes.txt", names)) {
    AfxMessageBox("Bulk attribute update list file could not be opened for reading.");
    return 0;
  }
  for (const std::string& name : names) WriteLog("\tAttrToModify Read %s\n", name.substr(0, 255).c_str());
  WriteLog("\tCalling up dialog");
  rBulkAttsDialog dialog;
  dialog.Run(projectIds, documentIds, attRecordIds, count, names);
  return 0;
}
