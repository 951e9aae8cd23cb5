// The Create & Upload Volumes dialog (template 139) in its two layouts: volumes (Create
// Volumes) and as-built markups. It shows UploadPresets, lets the user pick the new native and
// published files, checks their names, writes the two file lists and copies the edited values
// back into UploadPresets on OK.
#pragma once

#include <string>
#include <string_view>

#include "mfc/afxwin.h"
#include "production/revisionpair.h"

// The last file taken by a pick (upper-cased full path) and the flags of the two mandatory
// fields, set by OK when the field is empty and cleared when it is edited.
extern std::string LastPickedFile;
extern int RevDateMissing;
extern int TransmittalNoMissing;

// The most files one pick takes.
constexpr int kMaxPickedFiles = 256;
// The colour of a mandatory field left empty.
constexpr COLORREF kMissingFieldColour = RGB(255, 123, 123);

constexpr UINT IDD_CREATE_VOLUMES = 139;
enum : int {
  IDC_VOL_HANDOVER = 1021,
  IDC_VOL_COUNT = 1028,
  IDC_VOL_NEWREV = 1029,
  IDC_VOL_WKFLOW_N = 1030,
  IDC_VOL_TITLE1 = 1031,
  IDC_VOL_TITLE2 = 1032,
  IDC_VOL_TITLE3 = 1033,
  IDC_VOL_TITLE4 = 1034,
  IDC_VOL_PUBLISHED_LIST = 1035,
  IDC_VOL_NATIVE_LIST = 1036,
  IDC_VOL_SELECT_PUBLISHED = 1037,
  IDC_VOL_SELECT_NATIVE = 1038,
  IDC_VOL_WKFLOW_P = 1039,
  IDC_VOL_DOCNAME = 1040,
  IDC_VOL_DOCNAME_LABEL = 1041,
  IDC_VOL_REV_STATUS = 1042,
  IDC_VOL_NEWREV_LABEL = 1043,
  IDC_VOL_ENTERPRISE_STATUS = 1044,
  IDC_VOL_COUNT_LABEL = 1045,
  IDC_VOL_APPROVAL_STATUS = 1046,
  IDC_VOL_CO_OWNER = 1047,
  IDC_VOL_CO_DRAWN_BY = 1048,
  IDC_VOL_VENDOR_NAME = 1049,
  IDC_VOL_SUPPLIER = 1050,
  IDC_VOL_DOC_OWNER = 1051,
  IDC_VOL_DOC_TYPE = 1053,
  IDC_VOL_LOCATION = 1054,
  IDC_VOL_REDLINE_PREFIX = 1055,
  IDC_VOL_REDLINE_PREFIX_LABEL = 1056,
  IDC_VOL_SUBLOCATION = 1057,
  IDC_VOL_REV_COMMENT = 1060,
  IDC_VOL_REV_DATE = 1061,
  IDC_VOL_AUTH_PERSON = 1063,
  IDC_VOL_VENDOR_DRGNO = 1066,
  IDC_VOL_CONTRACT_NO = 1067,
  IDC_VOL_TRANSMITTAL_NO = 1068,
  IDC_VOL_ASSET_GROUP = 1070,
  IDC_VOL_PO_NO = 1071,
};

// Inserts text in front of the first element that compares greater (case-sensitive), else at
// the end; equal texts go behind those already there.
template <class List, class Text>
void AddSortedString(List& list, const Text& text) {
  auto at = list.begin();
  while (at != list.end() && !(text < *at)) ++at;
  list.insert(at, text);
}

// dd/mm/yyyy -> yyyy-mm-dd in place; an empty text passes. 0 for a text that is not a real
// date of the years 1921 to 2049 (nothing changed).
int ConvertRevisionDateText(std::string& text);

// The volume suffix rule on a TITLE4 text for n volumes: appends " VOL %VOL% OF n" when the
// text has no volume tag, rewrites an existing "VOL %VOL%..." tail, else leaves it.
void ApplyVolumeSuffix(std::string& title4, int n);

// The name check of a picked volume file at position k (0-based) against the template's
// drawing number: true when baseName is one of the nine revisions after the template's
// (compared without regard to case). On a mismatch shown receives the name the box shows.
// upperPath is the upper-cased full path (its extension decides the alphabetic rule).
bool VolumeFileNameMatches(std::string_view docName, int k, std::string_view upperPath,
                           std::string_view baseName, std::string& shown);

class rCreateVolumesDialog : public CDialog {
 public:
  explicit rCreateVolumesDialog(CWnd* parent = nullptr);
  ~rCreateVolumesDialog() override;

  // Controls.
  CEdit m_DocNameEdit, m_NewRevEdit, m_CountEdit, m_RedlinePrefixEdit, m_Title4Edit, m_RevDateEdit,
      m_TransmittalNoEdit, m_DocTypeEdit;
  CStatic m_DocNameLabel, m_NewRevLabel, m_CountLabel, m_RedlinePrefixLabel;
  CListBox m_NativeList, m_PublishedList;
  CButton m_Ok, m_Handover;
  CComboBox m_WkflowN, m_WkflowP, m_Location, m_SubLocation, m_EnterpriseStatus, m_ApprovalStatus,
      m_RevStatus, m_DocOwner, m_CoDrawnBy, m_CoOwner, m_VendorName, m_Supplier;
  // Texts.
  CString m_DocName, m_NewRev, m_RedlinePrefix, m_Title1, m_Title2, m_Title3, m_Title4, m_DocType,
      m_AuthPerson, m_RevComment, m_RevDate, m_ContractNo, m_VendorDrgNo, m_PoNo, m_TransmittalNo,
      m_AssetGroup;
  int m_Count = 1;
  int m_HandoverState = 0;
  // Set when a published pick of this dialog took its files.
  bool m_PublishedPicked = false;

  // Picks files into a list file and a list box; the number taken (0 when none).
  int PickUploadFiles(std::string& lastFile, const char* filter, const char* title,
                      const std::string& listPath, CListBox& listBox);
  int ConvertRevisionDate(std::string& text);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnOK() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

 private:
  void OnSelectNativeFiles();
  void OnSelectPublishedFiles();
  void OnVolumeCountKillFocus();
  void OnHandover();
  void OnTransmittalNoChange();
  void OnRevisionDateChange();
  bool TakeControls();   // false when the count is not a whole number (a box was shown)
  bool Markup() const { return UploadPresets.MarkupMode != 0; }
  CBrush m_MissingBrush;
};

// Selects the combo's entry found by prefix (from entry 1, wrapping); an empty text or no
// entry leaves the selection.
void SelectComboByPrefix(CComboBox& combo, std::string_view text);
