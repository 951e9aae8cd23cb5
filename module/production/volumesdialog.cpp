// The Create & Upload Volumes dialog, its file picks with the volume name check, and the
// date and TITLE4 rules it applies.
#include "production/volumesdialog.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "mfc/afxmsg.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "shell/progress.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

// Shared by both pick buttons. PickUploadFiles first loads it with the remembered path and then
// overwrites it with each file it takes, so after a successful pick it names the last file in
// sorted order. The callers read the extension and the revision from it.
std::string LastPickedFile;
// These two flags link three steps: OnOK raises one when its field is empty, OnCtlColor colours
// the field while it is set, and the field's change handler clears it.
int RevDateMissing = 0;
int TransmittalNoMissing = 0;

namespace {

// Both limits count characters of the narrowed text, not of the wide text in the control.
constexpr size_t kFieldMax = 511;
constexpr size_t kLineMax = 255;
// A multi-select pick returns all its names through one buffer, so this is far larger than a
// single path needs.
constexpr DWORD kPickBuffer = 82760;
const char kCaption[] = "Corvane";

// The lambda runs during static initialisation, so the template is registered before the dialog is
// opened by running code. The bool exists to trigger that call; its value is not tested.
const bool kTemplateRegistered = [] {
  using K = ControlKind;
  RegisterDialogTemplate(
      {IDD_CREATE_VOLUMES,
       L"Corvane Create & Upload Volumes",
       {
           {IDC_VOL_DOCNAME_LABEL, K::Static, L"Doc Name", "DocNameLabel", 0},
           {IDC_VOL_DOCNAME, K::Edit, L"", "Doc Name", 0},
           {IDC_VOL_NEWREV_LABEL, K::Static, L"New Rev", "NewRevLabel", 0},
           {IDC_VOL_NEWREV, K::Edit, L"", "New Rev", 0},
           {IDC_VOL_COUNT_LABEL, K::Static, L"How many Volumes?", "CountLabel", 0},
           {IDC_VOL_COUNT, K::Edit, L"", "Count", 0},
           {IDC_VOL_REDLINE_PREFIX_LABEL, K::Static, L"Redline Prefix", "RedlinePrefixLabel", 0},
           {IDC_VOL_REDLINE_PREFIX, K::Edit, L"", "Redline Prefix", 0},
           {IDC_VOL_NATIVE_LIST, K::List, L"", "NATIVE", kCtlSorted},
           {IDC_VOL_SELECT_NATIVE, K::Button, L"Select Files", "Select Native Files", 0},
           {IDC_VOL_PUBLISHED_LIST, K::List, L"", "PUBLISHED", kCtlSorted},
           {IDC_VOL_SELECT_PUBLISHED, K::Button, L"Select Files", "Select Published Files", 0},
           {IDC_VOL_TITLE1, K::Edit, L"", "TITLE1", 0},
           {IDC_VOL_TITLE2, K::Edit, L"", "TITLE2", 0},
           {IDC_VOL_TITLE3, K::Edit, L"", "TITLE3", 0},
           {IDC_VOL_TITLE4, K::Edit, L"", "TITLE4", 0},
           {IDC_VOL_LOCATION, K::Combo, L"", "Location", 0},
           {IDC_VOL_SUBLOCATION, K::Combo, L"", "SubLocation", 0},
           {IDC_VOL_DOC_TYPE, K::Edit, L"", "Doc Type", kCtlDisabled},
           {IDC_VOL_HANDOVER, K::Check, L"Handover", "Handover", 0},
           {IDC_VOL_WKFLOW_N, K::Combo, L"", "Wkflow (N)", 0},
           {IDC_VOL_WKFLOW_P, K::Combo, L"", "Wkflow (P)", 0},
           {IDC_VOL_ENTERPRISE_STATUS, K::Combo, L"", "E'priseStatus", 0},
           {IDC_VOL_APPROVAL_STATUS, K::Combo, L"", "Approval Stat", 0},
           {IDC_VOL_REV_STATUS, K::Combo, L"", "Rev Status", 0},
           {IDC_VOL_DOC_OWNER, K::Combo, L"", "Doc Owner", 0},
           {IDC_VOL_CO_DRAWN_BY, K::Combo, L"", "Co Drawn By", 0},
           {IDC_VOL_AUTH_PERSON, K::Edit, L"", "Auth person", 0},
           {IDC_VOL_CO_OWNER, K::Combo, L"", "Co Owner", 0},
           {IDC_VOL_REV_COMMENT, K::Edit, L"", "Rev Comment", 0},
           {IDC_VOL_REV_DATE, K::Edit, L"", "Rev Date", 0},
           {IDC_VOL_VENDOR_NAME, K::Combo, L"", "Vendor Name", 0},
           {IDC_VOL_CONTRACT_NO, K::Edit, L"", "Contract No", 0},
           {IDC_VOL_VENDOR_DRGNO, K::Edit, L"", "Vendor DrgNo", 0},
           {IDC_VOL_PO_NO, K::Edit, L"", "PO No", 0},
           {IDC_VOL_TRANSMITTAL_NO, K::Edit, L"", "Returned Transmittal No", 0},
           {IDC_VOL_SUPPLIER, K::Combo, L"", "Supplier", 0},
           {IDC_VOL_ASSET_GROUP, K::Edit, L"", "Asset Group", 0},
           {IDOK, K::Button, L"Generate", "Generate", kCtlDefault},
           {IDCANCEL, K::Button, L"Cancel", "Cancel", 0},
       }});
  return true;
}();

std::string Cut(std::string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// Without a second argument the text is cut to 255 characters; callers that work on the longer
// TITLE4 or document name pass kFieldMax.
std::string Narrow(const CString& text, size_t n = kLineMax) { return Cut(text.Narrow(), n); }

// The leading run of decimal digits as a number (0 when there is none; capped, never overflows).
int LeadingNumber(std::string_view text) {
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Once the value has six digits, further digits are skipped rather than added: 1234567 gives
    // 123456. The largest possible result is 999999, which fits the int returned below.
    if (value < 100000) value = value * 10 + (c - '0');
  }
  return static_cast<int>(value);
}

// Appends one entry per non-empty line of a list file of the sys folder; false when missing.
bool FillFromList(CComboBox& combo, const char* file) {
  std::FILE* f = win::OpenFile(SysDir + file, "rb");
  if (!f) return false;
  std::wstring line;
  // The first empty line ends the load, so entries placed after a blank line in the file do not
  // reach the combo. The end of the file is recognised the same way, by an empty line coming back
  // from ReadLine.
  for (ReadLine(f, line); !line.empty(); ReadLine(f, line)) combo.AddString(CString(line));
  std::fclose(f);
  return true;
}

// Repaints a field: hidden and shown again.
void Repaint(CWnd& field) {
  // Showing the field again makes it paint afresh, and that is when OnCtlColor is asked for its
  // brush. A flag it depends on must therefore be changed before this call.
  field.ShowWindow(SW_HIDE);
  field.ShowWindow(SW_SHOW);
}

// The field takes the control's text unless it is exactly the marker.
void TakeUnlessMarker(std::string& field, const std::string& text) {
  // Clearing first means the marker text does not end up in the field: a control left on the
  // marker yields an empty value, and an earlier value is dropped too.
  field.clear();
  if (text != kCopyFromPrevious) field = text;
}

std::string ComboText(const CComboBox& combo) { return Narrow(combo.GetWindowText()); }

std::string Extension(const std::string& path, const char* shortDefault) {
  // A path of three characters or fewer gives the caller's default. Otherwise the part after the
  // last dot is returned without the dot, so C:\TEMP\A01.DOC gives DOC, and a path with no dot
  // gives an empty string.
  if (path.size() <= 3) return shortDefault;
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// The revision of a picked file, read from its base name (a folder may hold '_' too).
std::string RevisionOfPick(const std::string& path) {
  PathParts parts = SplitPath(path);
  std::string revision;
  RevisionOf(parts.name + parts.ext, revision);
  // Twelve characters is also the limit OnOK applies to the New Rev field, so a picked revision
  // passes through it unchanged.
  return Cut(revision, 12);
}

}  // namespace

// ---- rules -----------------------------------------------------------------------------------
int ConvertRevisionDateText(std::string& text) {
  // Returns 1 when the text is acceptable and 0 when it is not. Empty text is accepted and stays
  // empty; OnOK has already turned away an empty date before it gets here.
  if (text.empty()) return 1;
  size_t first = text.find('/');
  if (first == std::string::npos) return 0;
  size_t second = text.find('/', first + 1);
  if (second == std::string::npos) return 0;
  int day = LeadingNumber(std::string_view(text).substr(0, first));
  // LeadingNumber stops at the next slash, so the substring needs no end: for 5/3/2024 it sees
  // 3/2024 and returns 3.
  int month = LeadingNumber(std::string_view(text).substr(first + 1));
  int year = LeadingNumber(std::string_view(text).substr(second + 1));
  // Four-digit years are required in effect: 5/3/24 gives year 24, which falls below 1921 and is
  // refused. A part with no leading digits reads as 0 and fails here as well.
  if (year < 1921 || year > 2049 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  // Only days the calendar has: 31/02 is refused.
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                   std::chrono::day(unsigned(day))};
  if (!date.ok()) return 0;
  // The text is rewritten at this point and nowhere earlier, so a refused date keeps what the user
  // typed. 5/3/2024 becomes 2024-03-05.
  text = win::FormatText("%04d-%02d-%02d", year, month, day);
  return 1;
}

// Keeps the volume total in TITLE4 current and may be called repeatedly. With n = 3, PUMP HOUSE
// becomes PUMP HOUSE VOL %VOL% OF 3; a second call with n = 5 replaces the ending, giving PUMP
// HOUSE VOL %VOL% OF 5, instead of adding another.
void ApplyVolumeSuffix(std::string& title4, int n) {
  // The doubled percent signs print as single ones, so the placeholder %VOL% stays in the title
  // for a later step to fill in.
  const std::string suffix = win::FormatText("VOL %%VOL%% OF %d", n);
  if (title4.find("%VOL%") == std::string::npos && title4.find("%vol%") == std::string::npos) {
    title4 = Cut(title4 + " " + suffix, kFieldMax);
    return;
  }
  size_t at = title4.find("VOL %VOL%");
  // Everything from VOL %VOL% to the end is replaced, so text the user typed after it is lost. A
  // title that holds the placeholder in another form, such as PART %VOL% or %vol%, is left as it
  // is.
  if (at != std::string::npos) title4 = Cut(title4.substr(0, at) + suffix, kFieldMax);
}

// Checks one picked file against the name its position demands. The expected name is built from
// the parts of docName with volume number k + 1, then moved on through nine successive revisions,
// and the file matches if it equals one of them, ignoring case. The revision in docName itself is
// not among those compared.
bool VolumeFileNameMatches(std::string_view docName, int k, std::string_view upperPath,
                           std::string_view baseName, std::string& shown) {
  std::string type, location, plant, discipline, sheet, seq, revision;
  SplitDrawingNo(docName, type, location, plant, discipline, sheet, seq, revision);
  // The three-character prefix comes from the template's own sheet part, so VOL02 gives VOL; a
  // sheet part of three characters or fewer falls back to VOL.
  std::string vol = sheet.size() > 3 ? sheet.substr(0, 3) : "VOL";
  // k counts from 0 while volumes count from 1, so the first file must carry 01 and the tenth 10.
  const std::string number = win::FormatText("%02d", k + 1);
  std::string expected = type + location + plant + "-" + discipline + "-" + seq + vol + number + "_" + revision;
  bool alphabetic = !revision.empty() && revision[0] >= 'A' && revision[0] <= 'Z';
  for (const char* ext : {".PDF", ".DOC", ".DGN", ".XLS", ".ZIP"}) {
    // The extensions here are in capitals, so the caller must pass an upper-cased path or none of
    // them is found.
    size_t at = upperPath.find(ext);
    if (at == std::string_view::npos) continue;
    // The first extension found decides; a name without any of them counts as numeric.
    if (at > 0 && (upperPath[at - 1] < '0' || upperPath[at - 1] > '9')) alphabetic = true;
    break;
  }
  std::string candidate = expected, next, rev;
  bool match = false;
  for (int c = 1; c <= 9; ++c) {
    // The first five steps use the detected kind of revision and the last four pass 0, so one run
    // covers both kinds when letters were detected.
    NextRevision(candidate, c <= 5 ? alphabetic : 0, next, rev);
    candidate = next;
    // The loop carries on after a match, so candidate ends at the ninth revision in either case
    // and the name shown below does not depend on where the match fell.
    if (!match && win::EqualNoCase(baseName, candidate)) match = true;
  }
  shown = candidate;
  size_t us = shown.find('_');
  // Several revisions are acceptable, so the message shows a star in place of the first character
  // after the underscore instead of naming one revision.
  if (us != std::string::npos && us + 1 < shown.size()) shown[us + 1] = '*';
  return match;
}

// If the text is empty or no entry is found, the current selection stays. Callers use this by
// choosing a default entry first and then calling here with the preset value.
void SelectComboByPrefix(CComboBox& combo, std::string_view text) {
  if (text.empty()) return;
  int i = combo.FindString(0, CString(std::string(text).c_str()));
  if (i >= 0) combo.SetCurSel(i);
}

// ---- the dialog ------------------------------------------------------------------------------
rCreateVolumesDialog::rCreateVolumesDialog(CWnd* parent) : CDialog(IDD_CREATE_VOLUMES, parent) {
  (void)kTemplateRegistered;
  OnNotify(IDC_VOL_SELECT_NATIVE, BN_CLICKED, [this] { OnSelectNativeFiles(); });
  OnNotify(IDC_VOL_SELECT_PUBLISHED, BN_CLICKED, [this] { OnSelectPublishedFiles(); });
  // The count is handled when the field loses focus rather than at each change, so a half-typed
  // number does not bring up the integer message.
  OnNotify(IDC_VOL_COUNT, EN_KILLFOCUS, [this] { OnVolumeCountKillFocus(); });
  OnNotify(IDC_VOL_HANDOVER, BN_CLICKED, [this] { OnHandover(); });
  OnNotify(IDC_VOL_TRANSMITTAL_NO, EN_CHANGE, [this] { OnTransmittalNoChange(); });
  OnNotify(IDC_VOL_REV_DATE, EN_CHANGE, [this] { OnRevisionDateChange(); });
}

// OnCtlColor hands out a pointer to this brush, so it has to live as long as the dialog and is
// released here and not after a paint.
rCreateVolumesDialog::~rCreateVolumesDialog() { m_MissingBrush.DeleteObject(); }

// One routine serves both directions: UpdateData(FALSE) moves members to controls and
// UpdateData(TRUE) moves controls to members. The control members are bound first. The combos have
// no text member, so OnOK reads them through ComboText.
void rCreateVolumesDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_VOL_DOCNAME, m_DocNameEdit);
  DDX_Control(dx, IDC_VOL_NEWREV, m_NewRevEdit);
  DDX_Control(dx, IDC_VOL_COUNT, m_CountEdit);
  DDX_Control(dx, IDC_VOL_REDLINE_PREFIX, m_RedlinePrefixEdit);
  DDX_Control(dx, IDC_VOL_TITLE4, m_Title4Edit);
  DDX_Control(dx, IDC_VOL_REV_DATE, m_RevDateEdit);
  DDX_Control(dx, IDC_VOL_TRANSMITTAL_NO, m_TransmittalNoEdit);
  DDX_Control(dx, IDC_VOL_DOC_TYPE, m_DocTypeEdit);
  DDX_Control(dx, IDC_VOL_DOCNAME_LABEL, m_DocNameLabel);
  DDX_Control(dx, IDC_VOL_NEWREV_LABEL, m_NewRevLabel);
  DDX_Control(dx, IDC_VOL_COUNT_LABEL, m_CountLabel);
  DDX_Control(dx, IDC_VOL_REDLINE_PREFIX_LABEL, m_RedlinePrefixLabel);
  DDX_Control(dx, IDC_VOL_NATIVE_LIST, m_NativeList);
  DDX_Control(dx, IDC_VOL_PUBLISHED_LIST, m_PublishedList);
  DDX_Control(dx, IDOK, m_Ok);
  DDX_Control(dx, IDC_VOL_HANDOVER, m_Handover);
  DDX_Control(dx, IDC_VOL_WKFLOW_N, m_WkflowN);
  DDX_Control(dx, IDC_VOL_WKFLOW_P, m_WkflowP);
  DDX_Control(dx, IDC_VOL_LOCATION, m_Location);
  DDX_Control(dx, IDC_VOL_SUBLOCATION, m_SubLocation);
  DDX_Control(dx, IDC_VOL_ENTERPRISE_STATUS, m_EnterpriseStatus);
  DDX_Control(dx, IDC_VOL_APPROVAL_STATUS, m_ApprovalStatus);
  DDX_Control(dx, IDC_VOL_REV_STATUS, m_RevStatus);
  DDX_Control(dx, IDC_VOL_DOC_OWNER, m_DocOwner);
  DDX_Control(dx, IDC_VOL_CO_DRAWN_BY, m_CoDrawnBy);
  DDX_Control(dx, IDC_VOL_CO_OWNER, m_CoOwner);
  DDX_Control(dx, IDC_VOL_VENDOR_NAME, m_VendorName);
  DDX_Control(dx, IDC_VOL_SUPPLIER, m_Supplier);
  DDX_Text(dx, IDC_VOL_DOCNAME, m_DocName);
  DDX_Text(dx, IDC_VOL_NEWREV, m_NewRev);
  DDX_Text(dx, IDC_VOL_COUNT, m_Count);
  DDX_Text(dx, IDC_VOL_REDLINE_PREFIX, m_RedlinePrefix);
  DDX_Text(dx, IDC_VOL_TITLE1, m_Title1);
  DDX_Text(dx, IDC_VOL_TITLE2, m_Title2);
  DDX_Text(dx, IDC_VOL_TITLE3, m_Title3);
  DDX_Text(dx, IDC_VOL_TITLE4, m_Title4);
  DDX_Text(dx, IDC_VOL_DOC_TYPE, m_DocType);
  DDX_Text(dx, IDC_VOL_AUTH_PERSON, m_AuthPerson);
  DDX_Text(dx, IDC_VOL_REV_COMMENT, m_RevComment);
  DDX_Text(dx, IDC_VOL_REV_DATE, m_RevDate);
  DDX_Text(dx, IDC_VOL_CONTRACT_NO, m_ContractNo);
  DDX_Text(dx, IDC_VOL_VENDOR_DRGNO, m_VendorDrgNo);
  DDX_Text(dx, IDC_VOL_PO_NO, m_PoNo);
  DDX_Text(dx, IDC_VOL_TRANSMITTAL_NO, m_TransmittalNo);
  DDX_Text(dx, IDC_VOL_ASSET_GROUP, m_AssetGroup);
}

// Handlers call this before they touch the members. It checks the raw count text first, so on
// failure UpdateData is not run and the members keep their earlier values. On success they hold
// what the user has typed so far.
bool rCreateVolumesDialog::TakeControls() {
  // The count must be a whole number, as the framework's integer exchange demands.
  const std::string count = win::Trim(Narrow(m_CountEdit.GetWindowText()), " ");
  bool whole = !count.empty();
  if (whole) {
    size_t digits = count[0] == '-' || count[0] == '+' ? 1 : 0;
    // Nine characters, sign included, keep the value inside a 32-bit int. +12 and 007 pass; a lone
    // sign, 1.5 and 12a do not.
    whole = digits < count.size() && count.size() <= 9 &&
            count.find_first_not_of("0123456789", digits) == std::string::npos;
  }
  if (!whole) {
    AfxMessageBox("Please enter an integer.", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  UpdateData(TRUE);
  return true;
}

// Fills the whole form from UploadPresets in three stages: attach the controls, set combos and
// members for the volumes layout, then override them for the markup layout. The closing
// UpdateData(FALSE) puts the text members on screen, so a member set after it would not show.
void rCreateVolumesDialog::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  UpdateData(FALSE);   // attaches the controls
  SetWindowText(CString(((Markup() ? "Corvane PopFromEDF version " : "Corvane Create-Volumes version ") +
                         ModuleVersion).c_str()));
  UploadPresets.NativeExt = "DOC";
  UploadPresets.PublishedExt = "PDF";
  m_NewRev = CString(UploadPresets.NewRevision.c_str());
  m_Count = UploadPresets.VolumeCount;
  m_NativeList.ResetContent();
  m_PublishedList.ResetContent();
  m_NativeList.AddString(L"No native format exists");
  m_PublishedList.AddString(L"No published format exists");
  m_DocName = CString(UploadPresets.DocName.c_str());
  // The name is locked because file picks are checked against UploadPresets.DocName, not against
  // this field.
  m_DocNameEdit.EnableWindow(FALSE);

  // The combos and titles must carry exactly this text, since OnOK recognises the marker by
  // comparing with the same constant.
  const CString marker(kCopyFromPrevious);
  if (!FillFromList(m_WkflowN, "native_workflows.txt")) WriteLog("\tnative wkflowss failed to open\n");
  // The combos below follow this order: fill, select the first entry as default, then move to the
  // preset if the list has it. Swapping the last two steps would discard the preset.
  m_WkflowN.SetCurSel(0);
  SelectComboByPrefix(m_WkflowN, UploadPresets.NativeState);
  FillFromList(m_WkflowP, "published_workflows.txt");
  m_WkflowP.SetCurSel(0);
  SelectComboByPrefix(m_WkflowP, UploadPresets.PublishedState);

  // The marker goes in before the file's entries so that it sits at index 0; the later
  // SetCurSel(0) calls for the markup layout count on that place.
  if (Markup()) m_Location.AddString(marker);
  FillFromList(m_Location, "locations.txt");
  m_Location.SetCurSel(0);
  SelectComboByPrefix(m_Location, UploadPresets.LOCATION);
  if (Markup()) m_Location.SetCurSel(0);

  if (Markup()) m_SubLocation.AddString(marker);
  // The blank entry lets the user choose no sublocation; in the volumes layout it is also the
  // default, at index 0.
  m_SubLocation.AddString(L"");
  FillFromList(m_SubLocation, "sublocations.txt");
  m_SubLocation.SetCurSel(0);
  SelectComboByPrefix(m_SubLocation, UploadPresets.SUBLOCATION);
  if (Markup()) m_SubLocation.SetCurSel(0);

  m_HandoverState = 0;

  // This overwrites the shared preset itself, so the selection made below finds REDLINE whatever
  // the preset held before.
  if (Markup()) UploadPresets.REVISION_STATUS = "REDLINE";
  FillFromList(m_RevStatus, "rev_statuses.txt");
  m_RevStatus.SetCurSel(0);
  SelectComboByPrefix(m_RevStatus, UploadPresets.REVISION_STATUS);

  FillFromList(m_EnterpriseStatus, "enterprise_statuses.txt");
  m_EnterpriseStatus.SetCurSel(0);
  SelectComboByPrefix(m_EnterpriseStatus, UploadPresets.ENTERPRISE_STATUS);

  if (Markup()) m_ApprovalStatus.AddString(marker);
  FillFromList(m_ApprovalStatus, "approval_statuses.txt");
  // The volumes layout picks the third line of approval_statuses.txt by position, so reordering
  // that file changes the default.
  m_ApprovalStatus.SetCurSel(Markup() ? 0 : 2);

  m_DocOwner.AddString(marker);
  FillFromList(m_DocOwner, "owners.txt");
  m_DocOwner.SetCurSel(0);
  SelectComboByPrefix(m_DocOwner, UploadPresets.OWNER_NAME);
  if (Markup()) m_DocOwner.SetCurSel(0);

  if (Markup()) m_CoOwner.AddString(marker);
  FillFromList(m_CoOwner, "companies.txt");
  SelectComboByPrefix(m_CoOwner, UploadPresets.COMPANY_NAME);
  if (Markup()) {
    m_CoOwner.SetCurSel(0);
  } else {
    int i = m_CoOwner.FindString(0, L"KRLMIN");
    // If the company is missing from the list, -1 clears the selection instead of leaving an
    // unrelated entry chosen.
    m_CoOwner.SetCurSel(i >= 0 ? i : -1);
  }

  m_CoDrawnBy.AddString(marker);
  FillFromList(m_CoDrawnBy, "companies.txt");
  m_CoDrawnBy.SetCurSel(0);
  SelectComboByPrefix(m_CoDrawnBy, UploadPresets.DRAWN_BY);
  if (Markup()) m_CoDrawnBy.SetCurSel(0);

  m_Supplier.SetCurSel(0);
  SelectComboByPrefix(m_Supplier, UploadPresets.SUPPLIER);
  if (Markup()) m_Supplier.SetCurSel(0);

  m_VendorName.AddString(marker);
  FillFromList(m_VendorName, "companies.txt");
  m_VendorName.SetCurSel(0);
  SelectComboByPrefix(m_VendorName, UploadPresets.VENDOR_NAME);
  if (Markup()) m_VendorName.SetCurSel(0);

  m_Title1 = CString(UploadPresets.TITLE1.c_str());
  m_Title2 = CString(UploadPresets.TITLE2.c_str());
  m_Title3 = CString(UploadPresets.TITLE3.c_str());
  // The suffix is written into the preset first and m_Title4 is copied from it on the next line,
  // so the order matters. Markup titles describe no volume set and are left alone.
  if (!Markup()) ApplyVolumeSuffix(UploadPresets.TITLE4, m_Count);
  m_Title4 = CString(UploadPresets.TITLE4.c_str());
  m_RedlinePrefix = CString(UploadPresets.RedlinePrefix.c_str());
  m_DocType = CString(UploadPresets.DOCUMENT_TYPE.c_str());
  m_AuthPerson = CString(UploadPresets.AUTHORISING_PERSON.c_str());
  m_RevComment = CString(UploadPresets.REVISION_COMMENT.c_str());
  m_VendorDrgNo = CString(UploadPresets.VENDOR_DOCUMENT_NO.c_str());
  m_ContractNo = CString(UploadPresets.CONTRACT_NUMBER.c_str());
  m_TransmittalNo = CString(UploadPresets.TRANSMITTAL_NO.c_str());
  m_AssetGroup = CString(UploadPresets.ASSET_GROUP.c_str());
  m_PoNo = CString(UploadPresets.PURCHASE_ORDER_NO.c_str());
  // The date starts empty even if a preset exists, so the user has to enter one before OnOK will
  // go on.
  m_RevDate.Empty();

  if (Markup()) {
    m_Ok.SetWindowText(L"Upload");
    m_DocNameLabel.SetWindowText(L"Template");
    m_Count = 0;
    m_CountEdit.EnableWindow(FALSE);
    m_NativeList.ResetContent();
    m_PublishedList.ResetContent();
    m_NewRevEdit.ShowWindow(SW_HIDE);
    m_NewRevEdit.EnableWindow(FALSE);
    m_NewRevLabel.SetWindowText(L"");
    m_CountLabel.SetWindowText(L"Number of Files");
    // With the marker in all four titles, OnOK stores them as empty unless the user types
    // something else.
    m_Title1 = m_Title2 = m_Title3 = m_Title4 = marker;
    // This default replaces the preset prefix and decides which files the published pick offers,
    // by way of its filter.
    m_RedlinePrefix = L"_AR";
    m_RedlinePrefixLabel.SetWindowText(L"Redline Prefix");
  } else {
    m_NewRevLabel.SetWindowText(L"New Rev");
    m_CountLabel.SetWindowText(L"No.Vols");
    // The prefix field is hidden in this layout, so the member is emptied to keep a leftover
    // prefix from being stored by OnOK.
    m_RedlinePrefix.Empty();
    m_RedlinePrefixLabel.SetWindowText(L"");
    m_RedlinePrefixEdit.ShowWindow(SW_HIDE);
  }
  UpdateData(FALSE);
}

// Lets the user pick files, checks them and writes their paths to listPath, one per line. Returns
// the number taken, or 0 when the pick is cancelled or refused or the list cannot be opened.
// lastFile and UploadDir are updated on the way, and the folder is remembered for the next pick.
int rCreateVolumesDialog::PickUploadFiles(std::string& lastFile, const char* filter, const char* title,
                                          const std::string& listPath, CListBox& listBox) {
  // Each layout remembers its own last path, so markup picks do not move the starting folder of
  // volume picks.
  const std::string settings = HomeDir + (Markup() ? "sys\\markup.set" : "sys\\createvols.set");
  if (std::FILE* f = win::OpenFile(settings, "rb")) {
    ReadLineBytes(f, lastFile);
    lastFile = Cut(lastFile, kLineMax);
    std::fclose(f);
  } else {
    lastFile = "C:\\temp\\";
  }
  WriteLog("\n\tLast file %s", lastFile.c_str());
  if (lastFile.size() > 4 && win::EndsWithNoCase(lastFile, "ZIP"))
    lastFile[lastFile.size() - 2] = 'l';

  // m_ofn keeps bare pointers to these strings, so they must be named locals that outlive DoModal.
  const CString filterText(filter), titleText(title), initial(lastFile.c_str());
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_EXPLORER,
                     filterText.c_str());
  dialog.m_ofn.lpstrTitle = titleText.c_str();
  dialog.m_ofn.lpstrInitialDir = initial.c_str();
  dialog.m_ofn.nMaxFile = kPickBuffer;
  if (dialog.DoModal() != IDOK) return 0;

  // The list is written only once every file passed: a refused pick leaves it empty.
  std::FILE* list = win::OpenFile(listPath, "wb");
  // This return comes before the list box is reset and the progress window opened, so there is
  // nothing to undo.
  if (!list) {
    WriteLog("ERROR add files from cmdline, cant open temp file %s (%s)", listPath.c_str(), FileErrorText().c_str());
    return 0;
  }
  listBox.ResetContent();
  std::vector<std::wstring> paths;
  // Sorting ties a file's position to its volume number regardless of the order the user clicked
  // in: the third path in the sorted list is checked as volume 03.
  POSITION pos = dialog.GetStartPosition();
  while (pos) AddSortedString(paths, std::wstring(dialog.GetNextPathName(pos)));
  const int total = static_cast<int>(paths.size());

  ProgressPercent = 1;
  ProgressText = "Loading Files\n";
  OpenSharedProgress();

  // From here until the list is closed, an early exit must go through this helper; otherwise the
  // progress window stays open, the file handle leaks and the list box shows files that were not
  // accepted.
  auto refuse = [&] {
    CloseSharedProgress();
    listBox.ResetContent();
    std::fclose(list);
    return 0;
  };
  std::vector<std::string> taken;
  int k = 0;
  for (; k < total; ++k) {
    if (k == kMaxPickedFiles) {
      const std::string text =
          win::FormatText("Too many files, only the first %d files will be selected", kMaxPickedFiles);
      if (MessageBox(nullptr, text.c_str(), "File Selection", MB_OKCANCEL) == IDCANCEL) return refuse();
      // OK keeps the files taken so far. k then equals kMaxPickedFiles, so the count returned
      // agrees with the list.
      break;
    }
    // The extension search in VolumeFileNameMatches needs capitals. The same upper-cased path goes
    // into the list file, the settings file and the extension presets.
    std::string path = Cut(win::Upper(win::Narrow(paths[k])), kLineMax);
    lastFile = path;
    PathParts parts = SplitPath(path);
    // Markup files are not numbered volumes, so their names are accepted without this check.
    if (!Markup()) {
      std::string shown;
      if (!VolumeFileNameMatches(UploadPresets.DocName, k, path, parts.name, shown)) {
        WriteLog("\n\tERR Vol filename %s expected %s\n", parts.name.c_str(), shown.c_str());
        std::string text = "File format error:\n" + shown + parts.ext + " expected\n" + parts.name + parts.ext +
                           " selected";
        MessageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
        return refuse();
      }
    }
    UploadDir = parts.drive + parts.folder;
    // UploadDir ends in a separator after this, so a file name can be appended to it directly.
    if (UploadDir.empty() || (UploadDir.back() != '\\' && UploadDir.back() != '/')) UploadDir += '\\';
    taken.push_back(path);
    listBox.AddString(CString((parts.name + parts.ext).c_str()));
    ProgressText = "Reading\n" + parts.name + parts.ext;
    // The percentage counts files finished before this one: the fourth of four shows 75.
    ProgressPercent = total ? k * 100 / total : 0;
    SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
    UpdateSharedProgress();
  }
  CloseSharedProgress();
  for (const std::string& path : taken) std::fprintf(list, "%s\n", path.c_str());
  std::fclose(list);
  // Reached after a successful pick, so a cancelled or refused one does not change the remembered
  // path.
  if (std::FILE* f = win::OpenFile(settings, "wb")) {
    std::fputs(lastFile.c_str(), f);
    std::fclose(f);
  }
  return k;
}

void rCreateVolumesDialog::OnSelectNativeFiles() {
  // Text typed elsewhere in the dialog is read into the members first; without that, the
  // UpdateData(FALSE) at the end would put the old values back.
  if (!TakeControls()) return;
  UploadPresets.RedlinePrefix = Narrow(m_RedlinePrefix);
  m_NativeList.ResetContent();
  int n = PickUploadFiles(LastPickedFile,
                          "DOC files (*.doc)|*.doc|Excel files (*.xls)|*.xls|ZIP Archives (*.zip)|*.zip||",
                          "CORVANE Volumes", UploadPresets.NativeFilesList, m_NativeList);
  // The list box was emptied above, so the notice is its single line. The count, revision and
  // title stay as they were.
  if (n == 0) {
    m_NativeList.AddString(L"No native files exist");
    return;
  }
  UploadPresets.NativeExt = Extension(LastPickedFile, ".DOC");
  // The revision comes from the last file in sorted order and replaces whatever stood in New Rev;
  // the count is likewise set to the number of files taken.
  m_NewRev = CString(RevisionOfPick(LastPickedFile).c_str());
  m_Count = n;
  // The markup layout has no volumes: its TITLE4 gets no suffix.
  if (!Markup()) {
    UploadPresets.TITLE4 = Narrow(m_Title4, kFieldMax);
    ApplyVolumeSuffix(UploadPresets.TITLE4, n);
    m_Title4 = CString(UploadPresets.TITLE4.c_str());
  }
  UpdateData(FALSE);
}

void rCreateVolumesDialog::OnSelectPublishedFiles() {
  if (!TakeControls()) return;
  m_PublishedList.ResetContent();
  UploadPresets.PublishedFilesList = Cut(TempDir + "publishedfiles.txt", kFieldMax);
  std::string filter, title;
  if (Markup()) {
    UploadPresets.RedlinePrefix = Narrow(m_RedlinePrefix);
    const std::string& p = UploadPresets.RedlinePrefix;
    // With the prefix _AR the pattern becomes *_AR*.pdf, so the prefix typed in the dialog must be
    // read before the filter is built.
    filter = "As-built Redline PDF files (*" + p + "*.pdf)|*" + p + "*.pdf||";
    title = "CORVANE Load Asbuilt Redline Markups";
  } else {
    filter = "PDF files (*.pdf)|*.pdf||";
    title = "CORVANE Volumes";
  }
  // Dropped before the pick and raised again after success. A failed second pick therefore blocks
  // OnOK even if the first one had worked, since the earlier list may have been emptied.
  m_PublishedPicked = false;
  int n = PickUploadFiles(LastPickedFile, filter.c_str(), title.c_str(), UploadPresets.PublishedFilesList,
                          m_PublishedList);
  if (n == 0) {
    m_PublishedList.AddString(L"No published files exist");
    return;
  }
  m_PublishedPicked = true;
  UploadPresets.PublishedExt = Extension(LastPickedFile, ".PDF");
  m_NewRev = CString(RevisionOfPick(LastPickedFile).c_str());
  UploadPresets.TITLE4 = Narrow(m_Title4, kFieldMax);
  // A tilde right before a dot in the path selects the fourth native workflow and the first
  // enterprise status. Both are chosen by position, so they depend on the line order of the two
  // list files.
  if (LastPickedFile.find("~.") != std::string::npos) {
    m_WkflowN.SetCurSel(3);
    m_EnterpriseStatus.SetCurSel(0);
  }
  m_Count = n;
  if (!Markup()) {
    ApplyVolumeSuffix(UploadPresets.TITLE4, n);
    m_Title4 = CString(UploadPresets.TITLE4.c_str());
  }
  UpdateData(FALSE);
}

void rCreateVolumesDialog::OnVolumeCountKillFocus() {
  if (!TakeControls()) return;
  UploadPresets.TITLE4 = Narrow(m_Title4, kFieldMax);
  // A new count rewrites the total in the title: with 4 entered, VOL %VOL% OF 3 becomes VOL %VOL%
  // OF 4.
  ApplyVolumeSuffix(UploadPresets.TITLE4, m_Count);
  m_Title4 = CString(UploadPresets.TITLE4.c_str());
  UpdateData(FALSE);
}

void rCreateVolumesDialog::OnHandover() {
  // The toggle follows this stored state, not the check box itself; h is the state before the
  // click, with 1 meaning handover was on.
  const int h = m_HandoverState;
  for (CComboBox* combo : {&m_CoOwner, &m_DocOwner, &m_ApprovalStatus, &m_EnterpriseStatus, &m_WkflowN,
                           &m_WkflowP, &m_RevStatus})
    combo->EnableWindow(h == 1);
  // Switching handover off unlocks the combos but leaves the handover values selected; the earlier
  // choices are not restored.
  if (h == 1) {
    m_HandoverState = 0;
    return;
  }
  // An entry missing from its list leaves that combo's selection unchanged. The combos are
  // disabled by now, yet OnOK still reads their text, so these values are what gets stored.
  SelectComboByPrefix(m_CoOwner, "KRLMIN");
  SelectComboByPrefix(m_DocOwner, "KRLMIN");
  SelectComboByPrefix(m_ApprovalStatus, "APPROVAL BY KRLMIN RESPONSIBLE MANAGER OR DELEGATE");
  SelectComboByPrefix(m_EnterpriseStatus, "APPROVED");
  SelectComboByPrefix(m_RevStatus, "APPROVED");
  SelectComboByPrefix(m_WkflowN, "7.Published");
  SelectComboByPrefix(m_WkflowP, "2.Distribute");
  m_HandoverState = 1;
}

int rCreateVolumesDialog::ConvertRevisionDate(std::string& text) {
  // On success the text now has the yyyy-mm-dd form; on failure it is unchanged and the user gets
  // the message.
  if (ConvertRevisionDateText(text)) return 1;
  m_RevDateEdit.ShowWindow(SW_SHOW);
  MessageBox(nullptr, "Incorrect format for Revision date, pls use dd/mm/yyyy", kCaption,
             MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

// Runs the checks, copies the form into UploadPresets and closes the dialog with IDOK. Each
// refusal returns before EndDialog, so the dialog stays open for correction.
void rCreateVolumesDialog::OnOK() {
  // Generate works from the files picked in this dialog, never from an earlier run's list.
  if (!m_PublishedPicked) {
    MessageBox(nullptr, "No published files selected in this dialog.\nPlease select the published files first.",
               kCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // A refused Generate leaves the dialog as it was: later picks check their names against
  // the template's drawing number, which must stay.
  const std::string docName = UploadPresets.DocName;
  auto refuse = [&] {
    // The name is put back if it is still empty. When the date is refused further down, a name
    // already taken from the form is kept instead.
    if (UploadPresets.DocName.empty()) UploadPresets.DocName = docName;
    m_DocNameEdit.EnableWindow(FALSE);
  };
  UploadPresets.DocName.clear();
  m_DocNameEdit.EnableWindow(TRUE);
  if (!TakeControls()) return refuse();
  // Both fields are examined before refusing, so the user sees every missing one marked after a
  // single click.
  bool missing = false;
  if (m_RevDate.IsEmpty()) {
    // The flag must be set before Repaint, because OnCtlColor reads it while the field is being
    // painted.
    RevDateMissing = 1;
    Repaint(m_RevDateEdit);
    missing = true;
  }
  if (m_TransmittalNo.IsEmpty()) {
    TransmittalNoMissing = 1;
    Repaint(m_TransmittalNoEdit);
    missing = true;
  }
  if (missing) return refuse();

  // p is a reference to the shared record, so each assignment takes effect at once. If the date is
  // refused later, the values stored before it stay and the next attempt overwrites them.
  UploadPresetsRecord& p = UploadPresets;
  p.VolumeCount = m_Count;
  p.NewRevision = Narrow(m_NewRev, 12);
  if (!m_DocName.IsEmpty()) p.DocName = Narrow(m_DocName, kFieldMax);
  p.NativeState = ComboText(m_WkflowN);
  p.PublishedState = ComboText(m_WkflowP);
  // This group stores the combo text as it stands. If the marker is selected in one of these, its
  // text goes into the preset, whereas TakeUnlessMarker below turns it into an empty value.
  p.REVISION_STATUS = ComboText(m_RevStatus);
  p.ENTERPRISE_STATUS = ComboText(m_EnterpriseStatus);
  p.APPROVAL_STATUS = ComboText(m_ApprovalStatus);
  p.OWNER_NAME = ComboText(m_DocOwner);
  p.COMPANY_NAME = ComboText(m_CoOwner);
  TakeUnlessMarker(p.DRAWN_BY, ComboText(m_CoDrawnBy));
  TakeUnlessMarker(p.VENDOR_NAME, ComboText(m_VendorName));
  TakeUnlessMarker(p.SUPPLIER, ComboText(m_Supplier));
  TakeUnlessMarker(p.TITLE1, Narrow(m_Title1));
  TakeUnlessMarker(p.TITLE2, Narrow(m_Title2));
  TakeUnlessMarker(p.TITLE3, Narrow(m_Title3));
  TakeUnlessMarker(p.TITLE4, Narrow(m_Title4));
  TakeUnlessMarker(p.DOCUMENT_TYPE, Narrow(m_DocType));
  TakeUnlessMarker(p.AUTHORISING_PERSON, Narrow(m_AuthPerson));
  TakeUnlessMarker(p.REVISION_COMMENT, Narrow(m_RevComment));
  // The preset is filled with the typed text first and converted in place by the next line.
  p.REVISION_DATE = Narrow(m_RevDate);
  if (!ConvertRevisionDate(p.REVISION_DATE)) return refuse();
  TakeUnlessMarker(p.VENDOR_DOCUMENT_NO, Narrow(m_VendorDrgNo));
  TakeUnlessMarker(p.CONTRACT_NUMBER, Narrow(m_ContractNo));
  p.TRANSMITTAL_NO = Narrow(m_TransmittalNo);
  TakeUnlessMarker(p.ASSET_GROUP, Narrow(m_AssetGroup));
  TakeUnlessMarker(p.PURCHASE_ORDER_NO, Narrow(m_PoNo));
  p.RedlinePrefix = Narrow(m_RedlinePrefix);
  TakeUnlessMarker(p.LOCATION, ComboText(m_Location));
  TakeUnlessMarker(p.SUBLOCATION, ComboText(m_SubLocation));
  EndDialog(IDOK);
}

// Supplies the brush for the two required fields while their flags are set; for everything else it
// returns nullptr and so no brush of its own.
HBRUSH rCreateVolumesDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (!wnd || (ctlColor != CTLCOLOR_EDIT && ctlColor != CTLCOLOR_MSGBOX)) return nullptr;
  const int id = wnd->GetDlgCtrlID();
  if ((TransmittalNoMissing && id == IDC_VOL_TRANSMITTAL_NO) || (RevDateMissing && id == IDC_VOL_REV_DATE)) {
    // The brush fills the field but not the area behind the characters, so the text background
    // needs the same colour.
    dc->SetBkColor(kMissingFieldColour);
    // Created at the first marked paint and reused afterwards, so repeated painting does not pile
    // up brushes.
    if (!m_MissingBrush.Created()) m_MissingBrush.CreateSolidBrush(kMissingFieldColour);
    return &m_MissingBrush;
  }
  return nullptr;
}

void rCreateVolumesDialog::OnTransmittalNoChange() {
  // EN_CHANGE arrives with every edit; leaving early spares the field a hide and show at each
  // keystroke once the mark is gone.
  if (!TransmittalNoMissing) return;
  TransmittalNoMissing = 0;
  Repaint(m_TransmittalNoEdit);
}

void rCreateVolumesDialog::OnRevisionDateChange() {
  if (!RevDateMissing) return;
  // Cleared before the repaint so that OnCtlColor no longer returns the marking brush. One typed
  // character is enough; the date format is checked later, in OnOK.
  RevDateMissing = 0;
  Repaint(m_RevDateEdit);
}
