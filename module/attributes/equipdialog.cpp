/*
 * Shows a modal dialog for entering a piece of equipment or, when EquipEmbeddedMode is 1, a valve
 * or hydrant embedded in one, and exchanges its data with the caller through the shared EQ_
 * values. OnShowWindow fills the lists from text files under SysDir and preselects from those
 * values; change handlers then rebuild the number and code shown and look up existing records.
 * OnOK writes the controls back, composes the tag and closes only if no document in the target
 * folder has that name. The functions at the end split allocation entries such as "ABC-123 -
 * Pumps" and query the document folders.
 */
#include "attributes/equipdialog.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "attributes/equipment.h"
#include "data/lookup.h"
#include "data/takeback.h"
#include "mfc/afxmsg.h"
#include "mfc/afxwin.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace {

// The template, the notification handlers and the keys of combo_ and text_ share these ids, so
// each must be unique and a control used in code needs its id in all the places that apply.
enum : int {
  ID_EQUIPNO = 1062, ID_CODE = 1063, ID_STATUS = 1064, ID_NAME = 1100, ID_SITE = 1065, ID_SITEDESC = 1066,
  ID_TYPE = 1067, ID_TYPEMOD = 1068, ID_COMBS = 1087, ID_DESCR = 1069, ID_ALLOC = 1070, ID_SERIESDESC = 1071,
  ID_SERIESID = 1088, ID_SUFFIX = 1072, ID_SUBALLOC = 1073, ID_ASSET = 1102, ID_LEGACYNO = 1075,
  ID_LEGACYEQ = 1098, ID_LEGACY = 1076, ID_UPPER = 1085, ID_LOWER = 1086, ID_VALVELABEL = 1090,
  ID_VSTATUSLBL = 1118, ID_VSTATUS = 1111, ID_EXISTING = 1119, ID_EMBSFXLBL = 1089, ID_EMBSFX = 1078,
  ID_SEQNOLBL = 1097, ID_SEQNO = 1079, ID_VNAMELBL = 1117, ID_VNAME = 1116, ID_DUTYLBL = 1091, ID_DUTY = 1081,
  ID_FUNCLBL = 1092, ID_FUNC = 1082, ID_SIZELBL = 1018, ID_SIZE = 1083, ID_VTYPELBL = 1093, ID_VTYPE = 1084,
  ID_DRAWING = 1074, ID_CODETEXT = 1080, ID_ENGINEER = 1105, ID_PROJECT = 1106, ID_AUTH = 1103,
  ID_COMPANY = 1104, ID_COMMENTS = 1077, ID_H_ENG = 1099, ID_H_AUTH = 1107, ID_H_PROJ = 1101, ID_H_COMP = 1109
};

// The initialiser runs during static initialisation, so the template is registered before
// RunEquipDialog can construct a dialog with the same IDD_EQUIP_REGISTER.
const bool kTemplateRegistered = [] {
  using K = ControlKind;
  // The hidden combos hold lists that are paired by index with visible ones, such as ID_COMBS with
  // ID_DESCR. A paired combo must not get kCtlSorted, since sorting would break the pairing; only
  // the engineer and authorizer lists, which are looked up by text, have it.
  DialogTemplate t{IDD_EQUIP_REGISTER, L"Equipment Register", {
      {ID_UPPER, K::Frame, L"PARENT EQUIPMENT", "", 0},
      {ID_EQUIPNO, K::Edit, L"", "Equipment Number", kCtlDisabled},
      {ID_CODE, K::Edit, L"", "Equipment Code", kCtlDisabled},
      {ID_STATUS, K::Combo, L"", "Status", 0},
      {ID_NAME, K::Edit, L"", "Equipment Name", 0},
      {ID_SITE, K::Combo, L"", "Site Code", kCtlDisabled},
      {ID_SITEDESC, K::Combo, L"", "Site Description", kCtlDisabled},
      {ID_TYPE, K::Combo, L"", "Equipment Type", kCtlDisabled},
      {ID_TYPEMOD, K::Combo, L"", "Type modifier", kCtlDisabled},
      {ID_COMBS, K::Combo, L"", "Type combinations", kCtlHidden},
      {ID_DESCR, K::Combo, L"", "Description", kCtlDisabled},
      {ID_ALLOC, K::Combo, L"", "Sequence Id Alloc Description", 0},
      {ID_SERIESDESC, K::Combo, L"", "Series descriptions", kCtlHidden},
      {ID_SERIESID, K::Combo, L"", "Series ids", kCtlHidden | kCtlDisabled},
      {ID_SUFFIX, K::Combo, L"", "Equipment Suffix", kCtlEditable},
      {ID_SUBALLOC, K::Combo, L"", "Sequence Id Sub Alloc Description", 0},
      {ID_ASSET, K::Edit, L"", "Asset Group", 0},
      {ID_LEGACYNO, K::Combo, L"", "QMAR Equivalent Equip. type", 0},
      {ID_LEGACYEQ, K::Edit, L"", "Legacy  Equip. Number", 0},
      {ID_LEGACY, K::Combo, L"", "QMAR Equivalent Equip. Description", 0},
      {ID_LOWER, K::Frame, L"EMBEDDED EQUIPMENT", "", 0},
      {ID_VALVELABEL, K::Static, L"VALVE", "Valve label", 0},
      {ID_VSTATUSLBL, K::Static, L"Status", "Valve Status label", 0},
      {ID_VSTATUS, K::Combo, L"", "Valve Status", 0},
      {ID_EXISTING, K::List, L"", "Existing Records", 0},
      {ID_EMBSFXLBL, K::Static, L"Embedded Suffix", "Embedded Suffix label", 0},
      {ID_EMBSFX, K::Combo, L"", "Embedded Suffix", 0},
      {ID_SEQNOLBL, K::Static, L"Sequence No", "Sequence No label", 0},
      {ID_SEQNO, K::Combo, L"", "Sequence No", 0},
      {ID_VNAMELBL, K::Static, L"Equipment Name", "Valve Equipment Name label", 0},
      {ID_VNAME, K::Edit, L"", "Valve Equipment Name", 0},
      {ID_DUTYLBL, K::Static, L"Duty", "Duty label", 0},
      {ID_DUTY, K::Combo, L"", "Duty", 0},
      {ID_FUNCLBL, K::Static, L"Function", "Function label", 0},
      {ID_FUNC, K::Combo, L"", "Function", 0},
      {ID_SIZELBL, K::Static, L"Size", "Size label", 0},
      {ID_SIZE, K::Combo, L"", "Size", 0},
      {ID_VTYPELBL, K::Static, L"Type", "Type label", 0},
      {ID_VTYPE, K::Combo, L"", "Type", 0},
      {1094, K::Static, L"Drawing No", "Drawing No label", 0},
      {ID_DRAWING, K::Edit, L"", "Drawing No", 0},
      {1095, K::Static, L"Code", "Code label", 0},
      {ID_CODETEXT, K::Edit, L"", "Code", 0},
      {1112, K::Static, L"Engineer", "Engineer label", 0},
      {ID_ENGINEER, K::Combo, L"", "Engineer", kCtlSorted},
      {1114, K::Static, L"Project", "Project label", 0},
      {ID_PROJECT, K::Combo, L"", "Project", 0},
      {1108, K::Static, L"Authorized", "Authorized label", 0},
      {ID_AUTH, K::Combo, L"", "Authorized", kCtlSorted},
      {1110, K::Static, L"Company", "Company label", 0},
      {ID_COMPANY, K::Combo, L"", "Company", 0},
      {1096, K::Static, L"Comments", "Comments label", 0},
      {ID_COMMENTS, K::Edit, L"", "Comments", 0},
      {ID_H_ENG, K::Edit, L"", "hidden engineer", kCtlHidden},
      {ID_H_AUTH, K::Edit, L"", "hidden authorizer", kCtlHidden},
      {ID_H_PROJ, K::Edit, L"", "hidden project", kCtlHidden},
      {ID_H_COMP, K::Edit, L"", "hidden company", kCtlHidden},
      {IDOK, K::Button, L"OK", "", kCtlDefault},
      {IDCANCEL, K::Button, L"Cancel", "", 0},
  }};
  t.cx = 505;
  t.cy = 333;
  t.font = L"MS Shell Dlg";
  t.fontSize = 8;
  RegisterDialogTemplate(std::move(t));
  return true;
}();

// Lives outside the dialog, so after the first load failure later failures stay silent, in later
// dialogs too, until ResetEquipListFailureForTest clears it.
bool ListFailureShown = false;

// Hides win::Narrow for the code in this namespace and cuts control texts to 255 bytes before they
// are composed or stored.
std::string Narrow(const CString& s) {
  std::string text = win::Narrow(s);
  if (text.size() > 255) text.resize(255);
  return text;
}

// "0123" becomes "123". A text of zeros alone becomes empty, which LoadSeriesIds treats as having
// no series to look for.
std::string StripZeros(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  return text.substr(i);
}

// Controls are reached by id through combo_ and text_. Handlers work on the live controls, while
// the edit texts pass through text_ and need UpdateData in the right direction around each change.
class rEquipDialog : public CDialog {
 public:
  rEquipDialog() : CDialog(IDD_EQUIP_REGISTER) {
    OnNotify(ID_ALLOC, CBN_SELCHANGE, [this] { OnAllocationChosen(); });
    OnNotify(ID_TYPE, CBN_SELCHANGE, [this] { OnTypeChanged(); });
    OnNotify(ID_TYPEMOD, CBN_SELCHANGE, [this] { OnTypeChanged(); });
    OnNotify(ID_SUFFIX, CBN_SELCHANGE, [this] { OnSuffixChosen(); });
    OnNotify(ID_SUFFIX, CBN_EDITCHANGE, [this] { OnSuffixTyped(); });
    OnNotify(ID_EMBSFX, CBN_SELCHANGE, [this] { OnEmbeddedSuffixChanged(); });
    // The chosen sequence number changes nothing on screen; OnOK reads it from the combo.
    OnNotify(ID_SEQNO, CBN_SELCHANGE, [] {});
  }

 protected:
  // Runs on every UpdateData call. The combos and the list box are attached on the first one only,
  // and afterwards only the edit texts move. A combo missing from the first table would get an
  // unattached entry when combo_[id] is first used.
  void DoDataExchange(CDataExchange* dx) override {
    static const int combos[] = {ID_STATUS, ID_SITE, ID_SITEDESC, ID_TYPE, ID_TYPEMOD, ID_COMBS, ID_DESCR, ID_ALLOC,
                                 ID_SERIESDESC, ID_SERIESID, ID_SUFFIX, ID_SUBALLOC, ID_LEGACYNO, ID_LEGACY,
                                 ID_VSTATUS, ID_EMBSFX, ID_SEQNO, ID_DUTY, ID_FUNC, ID_SIZE, ID_VTYPE,
                                 ID_ENGINEER, ID_PROJECT, ID_AUTH, ID_COMPANY};
    if (!bound_) {
      for (int id : combos) DDX_Control(dx, id, combo_[id]);
      DDX_Control(dx, ID_EXISTING, existing_);
      bound_ = true;
    }
    static const int texts[] = {ID_EQUIPNO, ID_CODE, ID_DRAWING, ID_CODETEXT, ID_COMMENTS, ID_LEGACYEQ,
                                ID_NAME, ID_VNAME, ID_ASSET, ID_H_ENG, ID_H_AUTH, ID_H_PROJ, ID_H_COMP};
    for (int id : texts) DDX_Text(dx, id, text_[id]);
  }

  // Refills everything each time the dialog is shown. The order matters: controls must be attached
  // before any list is loaded, a list must be loaded before its partner is selected by index, and
  // ApplyDialogMode needs the site, type, modifier and suffix in place to work out free sequence
  // numbers.
  void OnShowWindow(BOOL show, UINT) override {
    if (!show) return;
    UpdateData(FALSE);  // binds the controls
    valve_ = EquipEmbeddedMode == 1;
    if (!LoadSeriesIds()) ListLoadFailed("Unable to load Series Ids from system folder");
    // LoadSeriesIds may have selected an allocation; this brings the hidden id and description
    // lists to the same series.
    SelectParallelSeries();
    if (!LoadList(ID_SITE, "equipmentSeqSiteIDs.txt", EquipGet(EQ_SITE)))
      ListLoadFailed("Unable to load Site Ids from system folder");
    combo_[ID_SITE].EnableWindow(FALSE);
    if (!LoadList(ID_SITEDESC, "equipmentSeqSites.txt", ""))
      ListLoadFailed("Unable to load Site Descriptions from system folder");
    // Site codes and descriptions are two files read line for line, so the index of the code also
    // picks its description.
    combo_[ID_SITEDESC].SetCurSel(combo_[ID_SITE].GetCurSel());
    combo_[ID_SITEDESC].EnableWindow(FALSE);
    if (!LoadList(ID_TYPE, "equipmentTypes.txt", EquipGet(EQ_TYPE)))
      ListLoadFailed("Unable to load Equipment TYpes from system folder");
    if (!LoadList(ID_TYPEMOD, "equipmentTypeMods.txt", EquipGet(EQ_TYPE_MOD)))
      ListLoadFailed("Unable to load type modifiers from system folder");
    combo_[ID_TYPE].EnableWindow(FALSE);
    combo_[ID_TYPEMOD].EnableWindow(FALSE);
    if (!LoadList(ID_COMBS, "equipmentTypeCombs.txt", EquipGet(EQ_TYPE_COMBINED)))
      ListLoadFailed("Unable to load Type-combined list from system folder");
    if (!LoadList(ID_DESCR, "equipmentTypeDescs.txt", ""))
      ListLoadFailed("Unable to read equipment descriptions from system folder");
    combo_[ID_DESCR].SetCurSel(combo_[ID_COMBS].GetCurSel());
    combo_[ID_DESCR].EnableWindow(FALSE);
    Fill(ID_SUFFIX, {"A", "B", "C"});
    // Only an embedded item takes over the stored suffix. For a parent, suffix_ stays as it was
    // until a compose method sets it.
    if (valve_) {
      if (EquipGet(EQ_SUFFIX)[0]) combo_[ID_SUFFIX].SelectString(-1, CString(EquipGet(EQ_SUFFIX)));
      suffix_ = EquipGet(EQ_SUFFIX);
    }
    if (!LoadList(ID_SUBALLOC, "equipmentSubAllocDescs.txt", EquipGet(EQ_TYPE_MODDESC_SUB)))
      ListLoadFailed("Unable to read equipment sub allocation descriptions from system folder");
    if (!LoadList(ID_LEGACY, "QMARequipmentTypeDescs.txt", EquipGet(EQ_DESCR)))
      ListLoadFailed("Unable to QMAR equipment descriptions from system folder");
    if (!LoadList(ID_LEGACYNO, "QMARequipmentType.txt", EquipGet(EQ_TYPE_COMBINED)))
      ListLoadFailed("Unable to QMAR equipment types from system folder");
    // Runs after ID_DESCR has been selected through ID_COMBS, so the legacy description follows
    // the current one and is added to the list if it is not there.
    SelectOrAddComboText(ID_LEGACY, Text(ID_DESCR));
    if (!LoadList(ID_AUTH, "owners.txt", EquipGet(EQ_AUTHORIZER)))
      ListLoadFailed("Unable to read owners from system folder");
    if (!LoadList(ID_ENGINEER, "owners.txt", EquipGet(EQ_ENGINEER)))
      ListLoadFailed("Unable to read owners from system folder");
    if (!LoadList(ID_COMPANY, "companies.txt", EquipGet(EQ_COMPANY)))
      ListLoadFailed("Unable to read companeis from system folder");
    if (!LoadList(ID_PROJECT, "projects.txt", EquipGet(EQ_PROJECT)))
      ListLoadFailed("Unable to read projects from system folder");
    // Both status combos start from the same value; OnOK reads only the one that belongs to the
    // mode. The two name fields below work the same way.
    for (int id : {ID_STATUS, ID_VSTATUS}) {
      Fill(id, {"Active", "Cancelled"});
      SelectOrAddComboText(id, EquipGet(EQ_STATUS));
    }
    text_[ID_EQUIPNO] = CString(EquipGet(EQ_EQUIPNO));
    text_[ID_CODE] = CString(EquipGet(EQ_TAGNO));
    text_[ID_COMMENTS] = CString(EquipGet(EQ_COMMENTS));
    text_[ID_CODETEXT] = CString(EquipGet(EQ_CODE_TEXT));
    text_[ID_DRAWING] = CString(EquipGet(EQ_DRAWINGNO));
    text_[ID_H_ENG] = CString(EquipGet(EQ_ENGINEER));
    text_[ID_H_AUTH] = CString(EquipGet(EQ_AUTHORIZER));
    text_[ID_H_PROJ] = CString(EquipGet(EQ_PROJECT));
    text_[ID_H_COMP] = CString(EquipGet(EQ_COMPANY));
    text_[ID_ASSET] = CString(EquipGet(EQ_ASSET_GROUP));
    if (valve_) text_[ID_LEGACYEQ] = CString(EquipGet(EQ_LEGACY_EQUIPNO));
    text_[ID_NAME] = text_[ID_VNAME] = CString(EquipGet(EQ_EQUIPNAME));
    existing_.ResetContent();
    existing_.AddString(L"Existing Records in this folder:");
    ApplyDialogMode();
    // Sends the texts set above to the edit controls; until this call they exist only in text_.
    UpdateData(FALSE);
    // A parent starts with no allocation, even if LoadSeriesIds found one, so the user has to pick
    // it. The suffix stays disabled until OnAllocationChosen enables it.
    if (!valve_) {
      combo_[ID_ALLOC].SetCurSel(-1);
      SelectTypeCombination();
      combo_[ID_SUFFIX].EnableWindow(FALSE);
    }
  }

  // Stores the controls first and checks for a duplicate last, because the tag is built from the
  // stored values. If the name is taken the dialog stays open with the values already stored, and
  // the next OK stores them again from the controls.
  void OnOK() override {
    UpdateData(TRUE);
    EquipSet(EQ_EQUIPNO, Narrow(text_[ID_EQUIPNO]));
    WriteLog("\teq.EQUIPNO %s\n", EquipGet(EQ_EQUIPNO));
    EquipSet(EQ_SITE, Text(ID_SITE));
    WriteLog("\tSITE %s\n", EquipGet(EQ_SITE));
    // For an embedded item this is only a first value: the embedded suffix replaces it further
    // down, before the tag is composed.
    EquipSet(EQ_EQUIPVALVE, Narrow(text_[ID_CODETEXT]));
    WriteLog("\tEQUIPVALVE %s\n", EquipGet(EQ_EQUIPVALVE));
    EquipSet(EQ_TYPE_MOD, Text(ID_TYPEMOD));
    WriteLog("\teqTYPE_MOD  %s\n", EquipGet(EQ_TYPE_MOD));
    EquipSet(EQ_ENGINEER, Text(ID_ENGINEER));
    EquipSet(EQ_PROJECT, Text(ID_PROJECT));
    EquipSet(EQ_COMPANY, Text(ID_COMPANY));
    EquipSet(EQ_AUTHORIZER, Text(ID_AUTH));
    EquipSet(EQ_LEGACY_EQUIPNO, Narrow(text_[ID_LEGACYEQ]));
    EquipSet(EQ_ASSET_GROUP, Narrow(text_[ID_ASSET]));
    EquipSet(EQ_CODE_TEXT, Narrow(text_[ID_CODETEXT]));
    EquipSet(EQ_DRAWINGNO, Narrow(text_[ID_DRAWING]));
    EquipSet(EQ_COMMENTS, Narrow(text_[ID_COMMENTS]));
    EquipSet(EQ_EQUIPNAME, Narrow(text_[valve_ ? ID_VNAME : ID_NAME]));
    WriteLog("\teqE EQUIPNAME %s\n", EquipGet(EQ_EQUIPNAME));
    WriteLog("\t SITEDESC NOT CHANGED %s\n", EquipGet(EQ_SITEDESC));
    EquipSet(EQ_STATUS, Text(valve_ ? ID_VSTATUS : ID_STATUS));
    WriteLog("\t STATUS %s\n", EquipGet(EQ_STATUS));
    EquipSet(EQ_TYPE, Text(ID_TYPE));
    WriteLog("\t .TYPE %s\n", EquipGet(EQ_TYPE));
    // A valve whose description list shows nothing keeps its parent's description.
    if (!(valve_ && Text(ID_DESCR).empty())) EquipSet(EQ_DESCR, Text(ID_DESCR));
    WriteLog("\t.DESCR %s\n", EquipGet(EQ_DESCR));
    EquipSet(EQ_TYPE_MOD, Text(ID_TYPEMOD));
    WriteLog("\t TYPE_MDD %s\n", EquipGet(EQ_TYPE_MOD));
    EquipSet(EQ_LEGACY, Text(ID_LEGACY));
    WriteLog("\tLEGACY %s\n", EquipGet(EQ_LEGACY));
    EquipSet(EQ_LEGACYNO, Text(ID_LEGACYNO));
    WriteLog("\tLEGACYNO %s\n", EquipGet(EQ_LEGACYNO));
    const std::string allocation = Text(ID_ALLOC);
    // A valve with no allocation shown keeps its parent's sequence id.
    if (!(valve_ && allocation.empty())) EquipSet(EQ_SEQID, EquipSeqIdFromAllocation(allocation));
    WriteLog("\tSEQID %s\n", EquipGet(EQ_SEQID));
    // Starts from the series list's description. The text after the second dash of the allocation
    // replaces it when there is one, so "ABC-123 - Pumps" stores "Pumps".
    std::string description = Text(ID_SERIESDESC);
    if (!(valve_ && allocation.empty())) {
      EquipSecondDashDescription(allocation, description);
      EquipSet(EQ_TYPE_MODDESC, description);
    }
    WriteLog("\tSERIESALLOC %s\n", EquipGet(EQ_TYPE_MODDESC));
    EquipSet(EQ_SUFFIX, suffix_);
    WriteLog("\tSUFFIX %s\n", EquipGet(EQ_SUFFIX));
    EquipSet(EQ_TYPE_MODDESC_SUB, Text(ID_SUBALLOC));
    WriteLog("\tTYPE_MODDESC_SUB %s\n", EquipGet(EQ_TYPE_MODDESC_SUB));
    if (valve_) {
      EquipSet(EQ_EQUIPVALVE, Text(ID_EMBSFX));
      WriteLog("\tEQUIPVALVE %s\n", EquipGet(EQ_EQUIPVALVE));
      EquipSet(EQ_SEQNO, Text(ID_SEQNO));
      WriteLog("\tSEQNO %s\n", EquipGet(EQ_SEQNO));
      EquipSet(EQ_EQUIPSIZE, Text(ID_SIZE));
      WriteLog("\t EQUIPSIZE %s\n", EquipGet(EQ_EQUIPSIZE));
      EquipSet(EQ_DUTY, Text(ID_DUTY));
      WriteLog("\t DUTY %s\n", EquipGet(EQ_DUTY));
      EquipSet(EQ_FUNCTION, Text(ID_FUNC));
      WriteLog("\t FUNCTION %s\n", EquipGet(EQ_FUNCTION));
      EquipSet(EQ_EQUIPTYPE, Text(ID_VTYPE));
      WriteLog("\t EQUIPTYPE %s\n", EquipGet(EQ_EQUIPTYPE));
    }
    // Must follow the stores above, since it reads the site, type, sequence id, modifier and
    // suffix back from the EQ_ values.
    std::string tag = TagBase(EquipGet(EQ_SITE), EquipGet(EQ_TYPE), EquipGet(EQ_SEQID), EquipGet(EQ_TYPE_MOD),
                              EquipGet(EQ_SUFFIX));
    // With sequence number "007" and suffix "VM", "ABC-P0123" becomes "ABC-P0123-VM007". Without a
    // sequence number the tag stays that of the parent.
    if (valve_ && EquipGet(EQ_SEQNO)[0]) tag += std::string("-") + EquipGet(EQ_EQUIPVALVE) + EquipGet(EQ_SEQNO);
    // The duplicate check below reads the tag back from EQ_TAGNO, so it has to be stored first.
    EquipSet(EQ_TAGNO, tag);
    if (valve_)
      EquipSet(EQ_EQUIPNO, std::string(EquipGet(EQ_EQUIPNO)) + "-" + EquipGet(EQ_EQUIPVALVE) + EquipGet(EQ_SEQNO));
    // A valve is created in the Embedded folder, so it is checked there.
    int32_t found = 0;
    const int32_t folder = valve_ ? EmbeddedProjectId : EquipProjectId;
    // Both the call's result and a nonzero found are needed to refuse the entry; a lookup that
    // returns false lets OK go on.
    if (Finddocname(EquipGet(EQ_TAGNO), folder, nullptr, nullptr, found) && found) {
      AfxMessageBox(("The equipment " + Narrow(text_[ID_CODE]) + " already exists in this folder" +
                     TakenNameHint(folder, EquipGet(EQ_TAGNO)))
                        .c_str(),
                    MB_ICONEXCLAMATION);
      return;
    }
    WriteLog("\t TAGNO %s\n", EquipGet(EQ_TAGNO));
    EndDialog(IDOK);
  }

 private:
  // Joins the parts in the order the document names use. A modifier of just "-" stands for none
  // and is dropped: "ABC", "P", "0123", "-", "A" give "ABC-P0123A". OnOK and
  // FillFreeSequenceNumbers both use it, so the numbers offered are checked under the name that
  // will be created.
  static std::string TagBase(const std::string& site, const std::string& type, const std::string& seqId,
                             std::string mod, const std::string& suffix) {
    if (mod.size() == 1 && mod[0] == '-') mod.clear();
    return site + "-" + type + seqId + mod + suffix;
  }

  // Takes the selected entry, or the window text when nothing is selected, such as a suffix typed
  // by hand. It also works on disabled and hidden combos, which the paired lists depend on.
  std::string Text(int id) {
    CComboBox& c = combo_[id];
    const int sel = c.GetCurSel();
    CString text;
    if (sel >= 0) c.GetLBText(sel, text);
    else c.GetWindowText(text);
    return Narrow(text);
  }

  void Fill(int id, std::initializer_list<const char*> entries) {
    combo_[id].ResetContent();
    for (const char* e : entries) combo_[id].AddString(CString(e));
  }

  // FindString matches the start of an entry without regard to case, so the first entry that
  // begins with text is selected. A value not in the list is added instead of being lost, and an
  // empty text leaves the selection alone.
  void SelectOrAddComboText(int id, const std::string& text) {
    if (text.empty()) return;
    CComboBox& c = combo_[id];
    int found = c.FindString(-1, CString(text.c_str()));
    if (found < 0) found = c.AddString(CString(text.c_str()));
    c.SetCurSel(found);
  }

  // Returns 0 and leaves the combo untouched if the file cannot be opened, 1 otherwise. Reading
  // stops at the first empty line, so entries after a blank line are not loaded.
  int LoadList(int id, const char* file, const std::string& preselect) {
    const std::string path = SysDir + file;
    std::FILE* f = win::OpenFile(path, "rb");
    if (!f) return 0;
    CComboBox& c = combo_[id];
    c.ResetContent();
    for (;;) {
      std::string line;
      ReadLineBytes(f, line);
      if (line.empty()) break;
      // Two entries of EquipLegacySiteCode go in front when the first line is "A" or the legacy
      // label, which moves the file's own entries down by two. Lists paired by index stay in step
      // only if both get these entries or neither does.
      if (c.GetCount() == 0 && (line == "A" || line == EquipLegacySiteLabel)) {
        c.AddString(CString(EquipLegacySiteCode));
        c.AddString(CString(EquipLegacySiteCode));
      }
      c.AddString(CString(line.c_str()));
    }
    std::fclose(f);
    SelectOrAddComboText(id, preselect);
    return 1;
  }

  // EndDialog only asks the modal loop to finish, so OnShowWindow still runs to its end after a
  // failure and the later lists are still loaded.
  void ListLoadFailed(const char* message) {
    if (!ListFailureShown) {
      ListFailureShown = true;
      MessageBox(nullptr, message, "Corvane", MB_OK | MB_ICONEXCLAMATION);
    }
    EndDialog(IDCANCEL);
  }

  // Reads the ids and their descriptions from two files in parallel, keeps the allocations of the
  // current site and selects the one matching the stored sequence id. Returns 0 if either file
  // cannot be opened; finding no match is not a failure.
  int LoadSeriesIds() {
    std::FILE* ids = win::OpenFile(SysDir + "equipmentSeqId.txt", "rb");
    std::FILE* descs = win::OpenFile(SysDir + "equipmentSeqSeriesAllocDescs.txt", "rb");
    if (!ids || !descs) {
      if (ids) std::fclose(ids);
      if (descs) std::fclose(descs);
      return 0;
    }
    std::string target = StripZeros(EquipGet(EQ_SEQID));
    const std::string site = EquipGet(EQ_SITE);
    CComboBox &alloc = combo_[ID_ALLOC], &seriesDesc = combo_[ID_SERIESDESC], &seriesId = combo_[ID_SERIESID];
    alloc.ResetContent();
    seriesDesc.ResetContent();
    seriesId.ResetContent();
    bool matched = false;
    while (!std::feof(ids) && !std::feof(descs)) {
      std::string id, description;
      ReadLineBytes(ids, id);
      // A blank id line is skipped without reading a description, so the description file needs
      // one line for each id that is not blank. Short ids are padded to four characters: "12"
      // becomes "0012".
      if (id.empty()) continue;
      if (id.size() < 4) id.insert(0, 4 - id.size(), '0');
      ReadLineBytes(descs, description);
      // The two hidden lists get an entry together or not at all, so one index serves both. An id
      // with an empty description still appears among the allocations.
      if (!description.empty()) {
        seriesDesc.AddString(CString(description.c_str()));
        seriesId.AddString(CString(id.c_str()));
        // Series numbers compare without their leading zeros on both sides.
        if (!matched && !target.empty() && id.size() > 4 && StripZeros(id.substr(4)) == target &&
            id.compare(0, 3, site.substr(0, 3)) == 0 && site.size() >= 3) {
          // With sequence id "0123" and site "ABC", the id "ABC-123" matches: its first three
          // characters equal the site's and "123" equals the stripped target. From here target
          // holds the whole id, for the search by text below.
          target = id;
          matched = true;
        }
      }
      alloc.AddString(CString((id + " - " + description).c_str()));
    }
    std::fclose(ids);
    std::fclose(descs);
    WriteLog("setting dsequid %s", EquipGet(EQ_SEQID));
    // Drops the entries whose first three characters do not occur in the site code; an empty site
    // drops them all. After a deletion the next entry slides into the freed index, so the scan
    // must not step past it; here it starts again from the top.
    for (int i = 0; i < alloc.GetCount();) {
      CString entry;
      alloc.GetLBText(i, entry);
      const std::string head = Narrow(entry).substr(0, 3);
      if (head.size() < 3 || site.find(head) == std::string::npos) {
        alloc.DeleteString(i);
        i = 0;
      } else {
        ++i;
      }
    }
    if (matched) {
      // Searches by text because the deletions above have moved the indexes. The id is the start
      // of the allocation entry, which is what FindString compares.
      const int at = alloc.FindString(-1, CString(target.c_str()));
      if (at >= 0) {
        alloc.SetCurSel(at);
        WriteLog("FOUND dsequid %s", EquipGet(EQ_SEQID));
      }
    }
    return 1;
  }

  // Cuts "ABC-123 - Pumps" to "ABC-123" and looks it up in the id list; the same index then
  // selects the description. If the id is not found, the index is -1 and both selections are
  // cleared. With no allocation chosen, nothing changes.
  void SelectParallelSeries() {
    std::string entry = Text(ID_ALLOC);
    if (entry.empty()) return;
    const size_t sep = entry.find(" - ");
    const std::string id = sep == std::string::npos ? entry : entry.substr(0, sep);
    const int at = combo_[ID_SERIESID].FindString(-1, CString(id.c_str()));
    combo_[ID_SERIESID].SetCurSel(at);
    combo_[ID_SERIESDESC].SetCurSel(at);
    combo_[ID_SERIESDESC].EnableWindow(FALSE);
  }

  // Switches the one template between its two uses. An embedded item locks the parent's fields and
  // fills the lower half; a parent hides the lower half and disables its input controls.
  void ApplyDialogMode() {
    if (valve_) {
      GetDlgItem(ID_LOWER)->SetWindowText(L"Embedded Equipment");
      for (int id : {ID_STATUS, ID_NAME, ID_LEGACYEQ, ID_ASSET, ID_TYPE, ID_TYPEMOD, ID_ALLOC, ID_SUBALLOC,
                     ID_SERIESDESC, ID_SUFFIX})
        GetDlgItem(id)->EnableWindow(FALSE);
      GetDlgItem(ID_EXISTING)->ShowWindow(SW_HIDE);
      Fill(ID_EMBSFX, {"VM", "HY"});
      // A suffix must be selected before FillFreeSequenceNumbers, which builds the names it checks
      // from it.
      combo_[ID_EMBSFX].SetCurSel(0);
      Fill(ID_DUTY, {"Compressed Air", "Raw Water", "Fresh Water", "Fire Water", "Oil - lubricant",
                     "Oil - hydraulic", "Diesel / fuel", "Slurry"});
      Fill(ID_FUNC, {"Air Release", "Control", "Isolation", "Non Return", "Throttle"});
      Fill(ID_SIZE, {"0", "25", "50", "100", "150", "200", "250"});
      Fill(ID_VTYPE, {"Ball", "Butterfly", "Check", "Double Orifice", "Dual Flap", "Gate", "Globe", "Lift",
                      "Solenoid", "Swing"});
      FillFreeSequenceNumbers();
      if (EquipGet(EQ_EQUIPVALVE)[0]) SelectOrAddComboText(ID_EMBSFX, EquipGet(EQ_EQUIPVALVE));
      else combo_[ID_EMBSFX].SetCurSel(0);
      SelectOrAddComboText(ID_DUTY, EquipGet(EQ_DUTY));
      SelectOrAddComboText(ID_FUNC, EquipGet(EQ_FUNCTION));
      if (EquipGet(EQ_EQUIPSIZE)[0]) SelectOrAddComboText(ID_SIZE, EquipGet(EQ_EQUIPSIZE));
      else combo_[ID_SIZE].SetCurSel(0);
      SelectOrAddComboText(ID_VTYPE, EquipGet(EQ_EQUIPTYPE));
    } else {
      GetDlgItem(ID_LOWER)->SetWindowText(L"");
      for (int id : {ID_VSTATUSLBL, ID_VSTATUS, ID_VNAMELBL, ID_VNAME, ID_EMBSFXLBL, ID_EMBSFX, ID_SEQNOLBL,
                     ID_SEQNO, ID_VALVELABEL, ID_FUNCLBL, ID_FUNC, ID_DUTYLBL, ID_DUTY, ID_SIZELBL, ID_SIZE,
                     ID_VTYPELBL, ID_VTYPE})
        GetDlgItem(id)->ShowWindow(SW_HIDE);
      for (int id : {ID_VSTATUS, ID_EMBSFX, ID_SEQNO, ID_FUNC, ID_DUTY, ID_SIZE, ID_VTYPE})
        GetDlgItem(id)->EnableWindow(FALSE);
    }
  }

  std::string SeriesNumber() { return EquipSeriesNumber(Text(ID_ALLOC)); }

  // Shows the same text as ComposeEquipmentCode but without the site and its dash, for example
  // "P0123A" for type "P", series "123" and suffix "A".
  void ComposeEquipmentNumber() {
    // Fetches what the user has typed into the other edit fields first; otherwise the
    // UpdateData(FALSE) below would overwrite it with older text.
    UpdateData(TRUE);
    const std::string series = SeriesNumber();
    const std::string number = Text(ID_TYPE) + Text(ID_TYPEMOD) + EquipZeroFill(series) + series + SuffixText();
    text_[ID_EQUIPNO] = CString(number.c_str());
    suffix_ = SuffixText();
    UpdateData(FALSE);
  }

  // Reads the edit part and not the selection, because the suffix can be typed freely.
  std::string SuffixText() {
    CString text;
    combo_[ID_SUFFIX].GetWindowText(text);
    return Narrow(text);
  }

  // Rebuilds the code from the current selections and refreshes what depends on it: suffix_, the
  // sub allocations and the existing records. Site "ABC", type "P", series "123" and suffix "A"
  // give "ABC-P0123A".
  void ComposeEquipmentCode() {
    UpdateData(TRUE);
    const std::string series = SeriesNumber();
    const std::string code =
        Text(ID_SITE) + "-" + Text(ID_TYPE) + Text(ID_TYPEMOD) + EquipZeroFill(series) + series + SuffixText();
    text_[ID_CODE] = CString(code.c_str());
    suffix_ = SuffixText();
    existing_.ResetContent();
    existing_.AddString(CString(("Existing " + code + " records in this folder").c_str()));
    std::vector<std::string> subs;
    EquipSubAllocations(Text(ID_ALLOC), subs);
    // A blank entry comes first so the user can choose no sub allocation; that puts the first real
    // one at index 1.
    Fill(ID_SUBALLOC, {""});
    for (const std::string& s : subs) combo_[ID_SUBALLOC].AddString(CString(s.c_str()));
    if (!subs.empty()) combo_[ID_SUBALLOC].SetCurSel(1);
    UpdateData(FALSE);
    ListSeriesRecords();
    UpdateData(FALSE);
  }

  // Uses the code in text_, so the code must be composed before this runs. It replaces the whole
  // list, including the heading ComposeEquipmentCode has just put there.
  void ListSeriesRecords() {
    const std::string code = Narrow(text_[ID_CODE]);
    std::vector<std::string> names;
    EquipSeriesRecords(code, names);
    existing_.ResetContent();
    existing_.AddString(CString(("Search for " + code + " records in this folder found:").c_str()));
    for (const std::string& n : names) existing_.AddString(CString(n.c_str()));
    if (names.empty()) existing_.AddString(L"none");
  }

  // Offers the numbers 001 to 019 that are free in the Embedded folder under the TAGNO that
  // OK will compose.
  void FillFreeSequenceNumbers() {
    CComboBox& seqNo = combo_[ID_SEQNO];
    seqNo.ResetContent();
    const std::string allocation = Text(ID_ALLOC);
    // Follows the same rule as OnOK, so both arrive at the same sequence id.
    const std::string seqId = allocation.empty() ? EquipGet(EQ_SEQID) : EquipSeqIdFromAllocation(allocation);
    const std::string base = TagBase(Text(ID_SITE), Text(ID_TYPE), seqId, Text(ID_TYPEMOD), suffix_);
    std::string suffix = Text(ID_EMBSFX);
    if (suffix.empty()) suffix = "NOTFOUND";
    std::vector<std::string> numbers;
    EquipFreeSequenceNumbers(base, suffix, numbers);
    for (const std::string& n : numbers) seqNo.AddString(CString(n.c_str()));
    // If all 19 numbers are taken the list is empty and nothing is selected; OnOK then stores an
    // empty sequence number.
    seqNo.SetCurSel(0);
  }

  // Looks for type and modifier together, then for the type alone, in which case the modifier
  // moves to its second entry. The index found also selects the description, whose list is paired
  // with the combinations. If neither is found, both selections are cleared and the legacy
  // description is left as it is.
  void SelectTypeCombination() {
    CComboBox& combs = combo_[ID_COMBS];
    int at = combs.FindString(-1, CString((Text(ID_TYPE) + Text(ID_TYPEMOD)).c_str()));
    if (at < 0) {
      at = combs.FindString(-1, CString(Text(ID_TYPE).c_str()));
      combs.SetCurSel(at);
      combo_[ID_TYPEMOD].SetCurSel(1);
    } else {
      combs.SetCurSel(at);
    }
    combo_[ID_DESCR].SetCurSel(combs.GetCurSel());
    const std::string description = Text(ID_DESCR);
    if (!description.empty()) combo_[ID_LEGACY].SelectString(-1, CString(description.c_str()));
  }

  // The series lists are aligned before the code and number are composed from the new allocation.
  void OnAllocationChosen() {
    combo_[ID_SUFFIX].EnableWindow(TRUE);
    SelectParallelSeries();
    ComposeEquipmentCode();
    ComposeEquipmentNumber();
  }

  void OnTypeChanged() {
    ComposeEquipmentCode();
    ComposeEquipmentNumber();
    SelectTypeCombination();
  }

  // Windows sends CBN_SELCHANGE before the edit part shows the new choice, so the chosen entry is
  // copied there first; SuffixText would otherwise still return the old suffix.
  void OnSuffixChosen() {
    CString text;
    const int sel = combo_[ID_SUFFIX].GetCurSel();
    if (sel >= 0) combo_[ID_SUFFIX].GetLBText(sel, text);
    combo_[ID_SUFFIX].SetWindowText(text);
    OnSuffixTyped();
  }

  void OnSuffixTyped() {
    ComposeEquipmentCode();
    ComposeEquipmentNumber();
    ListSeriesRecords();
  }

  // The suffix is part of the embedded name, so the free numbers must be worked out again: "VM001"
  // can be taken while "HY001" is free.
  void OnEmbeddedSuffixChanged() {
    const std::string chosen = Text(ID_EMBSFX);
    if (chosen == "VM") GetDlgItem(ID_VALVELABEL)->SetWindowText(L"VALVE");
    if (chosen == "HY") GetDlgItem(ID_VALVELABEL)->SetWindowText(L"HYDRANT");
    FillFreeSequenceNumbers();
  }

  bool bound_ = false;
  bool valve_ = false;
  // The suffix that OnOK stores. It is kept apart from the combo because for an embedded item it
  // comes from the parent's stored value.
  std::string suffix_;
  // A std::map keeps its elements at fixed addresses as others are added, so the objects attached
  // in DoDataExchange stay valid.
  std::map<int, CComboBox> combo_;
  CListBox existing_;
  std::map<int, CString> text_;
};

}  // namespace

// Takes the text between the first dash and the next " - ": "ABC-123 - Pumps" gives "123". Without
// a dash it starts at the beginning, and without " - " it runs to the end.
std::string EquipSeriesNumber(const std::string& entry) {
  const size_t dash = entry.find('-');
  const size_t start = dash == std::string::npos ? 0 : dash + 1;
  const size_t end = entry.find(" - ", start);
  return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Returns only the zeros to put in front, not the filled number: "123" gives "0" and "45" gives
// "00". An empty series also gives "00"; four or more characters give nothing.
std::string EquipZeroFill(const std::string& series) {
  if (series.size() == 3) return "0";
  if (series.size() < 3) return "00";
  return "";
}

// Works by position: the number starts at index 4 and the first blank shows its length. "ABC-45 -
// X" gives "0045", "ABC-123 - X" gives "0123" and "ABC-1234 - X" gives "1234". A text of seven
// characters or fewer is returned unchanged.
std::string EquipSeqIdFromAllocation(const std::string& text) {
  if (text.size() <= 7) return text;
  if (text[6] == ' ') return "00" + text.substr(4, 2);
  if (text[7] == ' ') return "0" + text.substr(4, 3);
  return text.substr(4, 4);
}

// When the last character but one is a dash, the first character and the last two are dropped:
// "X1234-A" gives "1234". Other codes are searched for whole.
std::string EquipSearchText(const std::string& code) {
  if (code.size() >= 3 && code[code.size() - 2] == '-') return code.substr(1, code.size() - 3);
  return code;
}

// Leaves description untouched and returns false when there are fewer than two dashes, so the
// caller's value stays as a fallback. One blank after the second dash is skipped.
bool EquipSecondDashDescription(const std::string& text, std::string& description) {
  const size_t first = text.find('-');
  if (first == std::string::npos) return false;
  const size_t second = text.find('-', first + 1);
  if (second == std::string::npos) return false;
  size_t start = second + 1;
  if (start < text.size() && text[start] == ' ') ++start;
  description = text.substr(start);
  return true;
}

// The two named machines have fixed lists and must be tested before the general case, since their
// names contain a slash too. Otherwise each piece after a slash is one entry, up to 25: "ABC-123 -
// Pump 1/2/3" gives "2" and "3", not the text before the first slash.
void EquipSubAllocations(const std::string& entry, std::vector<std::string>& subs) {
  subs.clear();
  const std::string rest = entry.size() > 1 ? entry.substr(1) : "";
  if (rest.find("Reclaimer 6/") != std::string::npos) {
    subs = {"SS501", "SS611", "SS612"};
  } else if (rest.find("Stacker 5/") != std::string::npos) {
    subs = {"SS501", "SS510", "SS529"};
  } else if (rest.find('/') != std::string::npos) {
    size_t at = entry.find('/', 1);
    while (at != std::string::npos && subs.size() < 25) {
      const size_t next = entry.find('/', at + 1);
      subs.push_back(entry.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
  }
}

// Lists the documents of the equipment folder whose names begin with text. When there are none,
// names holds the single entry "none" and the result is 0, so the result and not the size of names
// tells whether anything was found. A failed query also returns 0.
int ListEquipDocsMatching(const std::string& text, std::vector<std::string>& names) {
  names.clear();
  const std::wstring pattern = win::Widen(text + "*");
  const LONG count = aaApi_SelectDocumentsByProp(EquipProjectId, nullptr, pattern.c_str(), nullptr, nullptr);
  for (LONG i = 0; i < count; ++i) {
    const wchar_t* name = aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i);
    if (name) names.push_back(win::Narrow(name));
  }
  if (names.empty()) names.push_back("none");
  return count > 0 ? static_cast<int>(count) : 0;
}

// Unlike ListEquipDocsMatching, it leaves names empty when nothing matches; ListSeriesRecords adds
// the "none" line itself.
void EquipSeriesRecords(const std::string& code, std::vector<std::string>& names) {
  names.clear();
  const std::string search = EquipSearchText(code);
  // The datasource narrows the folder to the names like "*search*" (by its own rules: without
  // regard to case, '*' and '?' as wildcards), a superset of the exact matches; the exact,
  // case-sensitive test stays here.
  const std::wstring pattern = L"*" + win::Widen(search) + L"*";
  const LONG count = aaApi_SelectDocumentsByProp(EquipProjectId, nullptr, pattern.c_str(), nullptr, nullptr);
  for (LONG i = 0; i < count; ++i) {
    const wchar_t* name = aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i);
    if (!name) continue;
    std::string narrow = win::Narrow(name);
    if (narrow.find(search) != std::string::npos) names.push_back(std::move(narrow));
  }
}

// Makes one query per candidate, 19 in all; base "ABC-P0123" and suffix "VM" are tried as
// "ABC-P0123-VM001" up to "ABC-P0123-VM019". Only a result of exactly 0 counts as free, so a query
// that fails with a negative result does not offer a number that may be taken.
void EquipFreeSequenceNumbers(const std::string& base, const std::string& suffix, std::vector<std::string>& numbers) {
  numbers.clear();
  for (int n = 1; n <= 19; ++n) {
    char name[600], number[12];
    std::snprintf(name, sizeof name, "%s-%s%03d", base.c_str(), suffix.c_str(), n);
    std::snprintf(number, sizeof number, "%03d", n);
    const std::wstring wide = win::Widen(name);
    if (aaApi_SelectDocumentsByNameProp(EmbeddedProjectId, nullptr, wide.c_str(), nullptr, nullptr) == 0)
      numbers.push_back(number);
  }
}

void ResetEquipListFailureForTest() { ListFailureShown = false; }

// Returns IDOK or IDCANCEL. EquipEmbeddedMode, the folder ids and the EQ_ values must be set
// beforehand. If the user cancels after an OK that was refused as a duplicate, the EQ_ values
// still hold the refused entries.
int RunEquipDialog() {
  rEquipDialog dialog;
  return static_cast<int>(dialog.DoModal());
}
