/*
 * Moves title block values from the selected drawings into the attribute records of their
 * documents, one document after another. PopulateFromEDF takes the work folder, has ConfirmRun
 * show the options dialog, then for each document lets CollectDrawing copy out and read the
 * drawing and Writer set the columns and flush them. The dialogs and the run talk through
 * process-wide variables, so the caption, message and progress text must be set before a dialog is
 * shown, and the options are in place once OnOK has run. A drawing that can't be read or carries
 * another number is skipped and the run goes on. A confirmed cancel or a failed write ends the
 * run, and documents flushed before that keep their new values.
 */
#include "attributes/populatefromedf.h"

#include <cstdio>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/progress.h"
#include "shell/workfolder.h"
#include "shell/runner.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"


// Filled by rPopFromEdfDialog::OnOK and read by Writer through a reference, so the choices hold
// for the whole run.
PopFromEdfOptionsRecord PopFromEdfOptions;
// Set when the options dialog is shown and used again by its OnOK, which depends on that order.
std::string PopFromEdfSetPath;
std::string PopFromEdfCaption;
std::string PopFromEdfMessage;
// Reset by CollectDrawing before each extraction, so a value of the previous drawing can't stand
// in for one the next drawing lacks. Writer works on a copy, not on this record.
EdfTitleValuesRecord EdfTitleValues;

namespace {

// Longest caption, dialog message, revision comment and authorising person, in characters.
constexpr size_t kTextMax = 511;
// Upper bound of both the selection list and the run summary, applied through AppendCapped.
constexpr size_t kListMax = 8191;
// Bounds the names looked up for the confirmation, not the documents processed.
constexpr int kMaxSelection = 19999;
// Indexes 0 to 38 are listed and index 39 adds the marker instead: 45 documents give 39 names and
// one "..and more".
constexpr int kListedNames = 39;
const char kCaptionPopulate[] = "Corvane Populate From EDF";
const char kCaptionPop[] = "Corvane PopFromEDF";

// The value itself is of no interest: its initialiser registers both dialog templates during
// static initialisation, ahead of the commands that build the dialogs. The dialog constructors
// mention it so that it counts as used.
const bool kTemplatesRegistered = [] {
  RegisterDialogTemplate({IDD_POP_FROM_EDF,
                          L"Dialog",
                          {
                              {IDC_POP_MESSAGE, ControlKind::Static, L"Static", "message", 0},
                              {IDC_POP_UPDATE_TITLE2, ControlKind::Check, L"Update Title2 from drawing", "", 0},
                              {IDC_POP_UPDATE_REVCOMMENT, ControlKind::Check, L"Update Rev Comment from drawing", "", 0},
                              {IDC_POP_UPDATE_AUTHPERSON, ControlKind::Check, L"Update Auth Person from drawing", "", 0},
                              {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                              {IDCANCEL, ControlKind::Button, L"Cancel", "", 0},
                          }});
  // The second button is labelled "Show Log" but carries IDCANCEL, which is why the dialog's
  // constructor has to give that id a handler of its own.
  RegisterDialogTemplate({IDD_POP_FROM_EDF_DONE,
                          L"Dialog",
                          {
                              {IDC_POP_DONE_TEXT, ControlKind::Static, L"Static", "text", 0},
                              {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                              {IDCANCEL, ControlKind::Button, L"Show Log", "", 0},
                          }});
  return true;
}();

// Adds as much of `more` as fits: with 8185 characters present and a limit of 8191, six more go
// in. The size test must come first, because the subtraction is unsigned and would wrap to a huge
// length for a text already past the limit.
void AppendCapped(std::string& text, const std::string& more, size_t max) {
  if (text.size() < max) text.append(more, 0, max - text.size());
}

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The run summary: lines go in while it is short; once it is long, a marker says more were
// left out.
struct Summary {
  std::string text;
  // The length is tested before the line goes in, so a line may carry the text past 3900. The
  // marker with its padding is 35 characters: a text of 3950 grows to 3985, and from then on Add
  // leaves it alone.
  void Add(const std::string& line) {
    if (text.size() < 3900) AppendCapped(text, line, kListMax);
    else if (text.size() < 3980) AppendCapped(text, "... and others\n" + std::string(20, ' '), kListMax);
  }
  // Passes over the two thresholds of Add, so cleaning notes still get in after ordinary lines
  // have stopped; kListMax is the one limit here.
  void AddAlways(const std::string& notes) { AppendCapped(text, notes, kListMax); }
};

// Drops whatever is pending in the client, so that no value of this document can reach
// another document's record through a later flush.
void DiscardPending() { FreeLinkDataDescs(); }

// What the command knows of one selected document.
struct Doc {
  int32_t projectId = 0, documentId = 0, attRecordId = 0;
  std::string name, fileName;
  // From the attribute record before the update.
  std::string documentNo, drawingNo, title1, title2, revisionStatus;
};

// Writes the attribute values of one processed document; false after a failed write, whose
// box has been shown.
class Writer {
 public:
  // Holds references throughout, so the document, values, extras and summary must outlive the
  // writer. `values` isn't const because WriteAuthPerson replaces one of its fields.
  Writer(Doc& doc, EdfTitleValuesRecord& values, const EdfDrawingExtras& extras, Summary& summary)
      : d_(doc), x_(extras), s_(summary), v_(values), o_(PopFromEdfOptions) {}

  // Sets the columns one by one on the opened record and sends them together with the flush at the
  // end. A false return on the way leaves the columns set so far pending; PopulateDocument then
  // has EndAfterFailedWrite drop them.
  bool Run() {
    table_ = OpenAttRecordForWrite(d_.projectId, d_.documentId, d_.attRecordId);
    // The document number is the drawing number up to its last slash: "A-12/3" gives "A-12", and a
    // number without a slash is taken whole. SetCodeAttsFromDocNo below still gets the full
    // number.
    std::string drawingNoNoRev = x_.drawingNumber;
    size_t slash = drawingNoNoRev.rfind('/');
    if (slash != std::string::npos) drawingNoNoRev.resize(slash);
    SetCodeAttsFromDocNo(table_, x_.drawingNumber);
    WriteLog("\t   Into PW Attributes:\n");

    // DOCUMENT_NO
    if (!drawingNoNoRev.empty() && !win::EqualNoCase(drawingNoNoRev, d_.documentNo)) {
      // If cleaning leaves nothing, the stored number stays as it was.
      std::string v = drawingNoNoRev, notes;
      CleanEdfValue(v, notes, "Drg No");
      s_.Add(notes);
      if (!v.empty()) {
        if (!Set(AttColumnIndex.DOCUMENT_NO, v, "cant preset docno - FATAL", "Corvane Upload from EDF")) return false;
        WriteLog("\t\tDOCUMENT NO -> '%s'\n", v.c_str());
        s_.Add(win::FormatText("%s changed DrgNo from '%s' to '%s'\n", d_.name.c_str(), d_.documentNo.c_str(), v.c_str()));
      }
    }
    // TITLE1: only filled in when the document has none.
    if (!win::EqualNoCase(v_.TITLE1, d_.title1)) {
      // CollectDrawing has turned away drawings with an empty TITLE1, so a document without a
      // title gets here. The cleaning notes go into the summary even when an existing title is
      // kept.
      std::string v = v_.TITLE1, notes;
      CleanEdfValue(v, notes, "Title1");
      s_.Add(notes);
      if (d_.title1.empty()) {
        if (!Set(AttColumnIndex.TITLE1, v, "cant preset title - FATAL", kCaptionPop)) return false;
        WriteLog("\t\tTITLE1 was blank -> '%s'\n", v.c_str());
        s_.Add(win::FormatText("%s changed TITLE1 from '%s' to '%s'\n", d_.name.c_str(), d_.title1.c_str(), v.c_str()));
      }
    }
    // TITLE2
    if (o_.UpdateTitle2) {
      // Cut before the comparison, so what is compared is what would be stored. The comparison
      // decides just the log line and the summary note: the column is set either way, and unlike
      // TITLE3 and TITLE4 an empty value isn't held back.
      std::string v = v_.TITLE2, notes;
      CleanEdfValue(v, notes, "Title2");
      s_.Add(notes);
      v = Cut(v, 43);
      if (!win::EqualNoCase(v, d_.title2)) {
        WriteLog("\t\tTITLE2 -> '%s'\n", v.c_str());
        s_.Add(win::FormatText("%s changed TITLE2 from '%s' to '%s'\n", d_.name.c_str(), d_.title2.c_str(), v.c_str()));
      } else {
        WriteLog("\t\tTITLE2 unchanged -> '%s'\n", v.c_str());
      }
      if (!Set(AttColumnIndex.TITLE2, v, "cant preset title - FATAL", kCaptionPop)) return false;
    } else {
      WriteLog("\t\tupdate TITLE2 was OFF, title2 unchanged '%s'\n", d_.title2.c_str());
    }
    // TITLE3, TITLE4
    const struct { const std::string& value; int32_t column; const char* label; const char* log; } titles[] = {
        {v_.TITLE3, AttColumnIndex.TITLE3, "Title3", "\t\tTITLE3 -> '%s'\n"},
        {v_.TITLE4, AttColumnIndex.TITLE4, "Title4", "\t\tTITLE4 -> '%s'\n"}};
    // No option governs these two. An empty value is passed over, so the stored title stays.
    for (const auto& t : titles) {
      std::string v = Clean(t.value, t.label, 43);
      if (v.empty()) continue;
      if (!Set(t.column, v, "cant preset title - FATAL", kCaptionPop)) return false;
      WriteLog(t.log, v.c_str());
    }
    // SCALE
    {
      // As with TITLE3 and TITLE4, a blank in the drawing leaves the stored scale untouched.
      std::string v = Clean(v_.SCALE, "Scale", 12);
      if (v.empty()) {
        WriteLog("\t\tSCALE blank, not set\n");
      } else {
        if (!Set(AttColumnIndex.SCALE, v, "cant preset scale - FATAL", kCaptionPop)) return false;
        WriteLog("\t\tSCALE-> '%s'\n", v.c_str());
      }
    }
    // These helpers return false after a failed Set only. A value they decide to leave out, such
    // as an unreadable date, counts as success, and the remaining columns are still written.
    if (!WriteRevComment() || !WriteRevDate()) return false;
    // Watermark flags, always.
    {
      // Without a width the zero flag pads nothing, so a flag of 1 is stored as "1" and a flag of
      // 0 as "0".
      std::string c = win::FormatText("%0d", v_.ConsultantWatermark);
      if (!Set(AttColumnIndex.WATERMARK_CONSULTANT, c, "cant preset watermark cons - FATAL", kCaptionPop)) return false;
      WriteLog("\t\tConsultant Watermark -> '%s'\n", c.c_str());
      std::string k = win::FormatText("%0d", v_.ClientWatermark);
      if (!Set(AttColumnIndex.WATERMARK_KRLMN_CONSULTANT, k, "cant preset watermark krlmin cons - FATAL", kCaptionPop))
        return false;
      WriteLog("\t\tKRLMIN Watermark -> '%s'\n", k.c_str());
    }
    // CAD build
    if (!v_.CadBuild.empty() && !win::EqualNoCase(v_.CadBuild, "unknown") &&
        !Set(AttColumnIndex.CAD_BUILD_REVISION_NO, v_.CadBuild, "cant preset build text - FATAL", kCaptionPop))
      return false;
    WriteLog("\t\tKRL CAD BUILD Version -> '%s'\n", v_.CadBuild.c_str());
    if (!WriteCertDate() || !WriteAuthPerson()) return false;
    // LOCATION and SUBLOCATION are not the drawing's: they are left as they stand (a copy of them
    // in 8-bit text, written back, would change a letter outside the code page or a long value).
    if (!FlushAttRecord(table_, d_.attRecordId)) {
      MessageBox(nullptr, "cant write attributes - FATAL", kCaptionPopulate, MB_ICONEXCLAMATION);
      WriteLog("\tATTRIBUTE WRITE FAILED\n");
      return false;
    }
    return true;
  }

 private:
  // Column writes of this class go through here. The box is shown at the point of failure, so
  // callers just pass the false on.
  bool Set(int32_t column, const std::string& value, const char* failText, const char* caption) {
    if (SetAttColValue(table_, column, value)) return true;
    MessageBox(nullptr, failText, caption, MB_ICONEXCLAMATION);
    return false;
  }

  // Cleaned (notes straight into the summary), then cut.
  std::string Clean(const std::string& value, const char* label, size_t cut) {
    // Works on a copy because CleanEdfValue changes its argument. The cut follows the cleaning so
    // that the limit applies to the text that gets stored, and notes_ is emptied so that one
    // value's notes aren't repeated with the next.
    std::string v = value;
    CleanEdfValue(v, notes_, label);
    s_.AddAlways(notes_);
    notes_.clear();
    return Cut(v, cut);
  }

  // A comment that merely repeats the stored revision status, ignoring case, is treated as blank:
  // status "Issued" and comment "ISSUED" lead to the blank branch. With the option off nothing is
  // set in either branch; with it on, a blank overwrites the stored comment.
  bool WriteRevComment() {
    std::string v = Clean(v_.RevComment, "Rev Comment", kTextMax);
    if (!d_.revisionStatus.empty() && win::EqualNoCase(v, d_.revisionStatus)) {
      WriteLog("\t\tRevDesc=%s equal to Revstatus %s blank, not set\n", v.c_str(), d_.revisionStatus.c_str());
      v.clear();
    }
    if (!v.empty()) {
      if (!o_.UpdateRevComment) {
        WriteLog("\t\tREV COMMENT switched OFF, not set to -> '%s'\n", v.c_str());
        return true;
      }
      if (!Set(AttColumnIndex.REVISION_COMMENT, v, "cant preset rev text - FATAL", kCaptionPop)) return false;
      WriteLog("\t\tREV COMMENT -> '%s'\n", v.c_str());
    } else if (o_.UpdateRevComment) {
      WriteLog("\t\twriting blank REV COMMENT\n");
      // One space rather than an empty text: in Populate EDF a value of blanks blanks the
      // drawing's field, while an attribute without a value leaves the field's text standing.
      if (!Set(AttColumnIndex.REVISION_COMMENT, " ", "cant preset revcomment - FATAL", kCaptionPop)) {
        WriteLog("\t***SKIPPED*** REV COMMENT error\n");
        return false;
      }
    }
    return true;
  }

  // No option governs the date. An empty one is written as empty, clearing the way for a drawing
  // without a revision date; one that can't be normalised is logged and the stored date stays.
  // NormaliseEdfDate rewrites the copy, so the error line can still show the drawing's own text.
  bool WriteRevDate() {
    std::string v = v_.RevDate;
    if (v.empty()) {
      WriteLog("\t\twriting blank REV DATE\n");
    } else if (!NormaliseEdfDate(v)) {
      WriteLog("\t\t***ERROR*** cant set bad Rev date '%s'\n", v_.RevDate.c_str());
      return true;
    }
    if (!Set(AttColumnIndex.REVISION_DATE, v, "cant preset date - FATAL", kCaptionPop)) {
      WriteLog("\t***SKIPPED*** REV DATE error\n");
      return false;
    }
    if (!v.empty()) WriteLog("\t\tREV DATE -> '%s'\n", v.c_str());
    return true;
  }

  // The text passes two conversions, from its ctime form and then through NormaliseEdfDate, and
  // failing either leaves the stored date in place without ending the run. Unlike the revision
  // date, an empty certification date is not written.
  bool WriteCertDate() {
    if (v_.CertDate.empty()) return true;
    std::string v;
    if (!DmyFromCtime(v_.CertDate.c_str(), v) || v.empty() || !NormaliseEdfDate(v)) {
      WriteLog("\t\t***ERROR*** bad date %s\n", v_.CertDate.c_str());
      return true;
    }
    if (!Set(AttColumnIndex.CERTIFIED_DATE, v, "cant preset cert date - FATAL", kCaptionPop)) return false;
    WriteLog("\t\tKRL Watermark Certification date -> '%s' -> '%s'\n", v_.CertDate.c_str(), v.c_str());
    return true;
  }

  bool WriteAuthPerson() {
    // The signatory found in the drawing replaces the name read from the revision line. This and
    // the cleaning come before the option is tested, so the cleaning notes reach the summary even
    // when the person isn't updated.
    v_.RevAuthorisedBy = x_.approvalSignatory;
    std::string v = Clean(v_.RevAuthorisedBy, "Rev AuthorisedBy", kTextMax);
    if (!o_.UpdateAuthPerson) return true;
    // "n/a" or "N.A." means no person and is stored as one space, the same as an empty name below.
    if (win::EqualNoCase(v, "N.A.") || win::EqualNoCase(v, "N/A")) {
      WriteLog("\t\tAuthorizing Person was '%s', blanked\n", v.c_str());
      v = " ";
    }
    if (v.empty()) {
      v = " ";
      WriteLog("\t\twriting blank AUTHORISING PERSON\n");
    }
    if (!Set(AttColumnIndex.AUTHORISING_PERSON, v, "cant preset rev auth - FATAL", kCaptionPopulate)) return false;
    WriteLog("\t\tAuthorizing Person -> '%s'\n", v.c_str());
    return true;
  }

  Doc& d_;
  const EdfDrawingExtras& x_;
  Summary& s_;
  EdfTitleValuesRecord& v_;
  const PopFromEdfOptionsRecord& o_;
  // Zero until Run opens the record for writing, which has to precede the first Set.
  int32_t table_ = 0;
  std::string notes_;
};

// Ends the run after a failed write: nothing of the document stays pending, and the progress
// window goes.
int EndAfterFailedWrite() {
  DiscardPending();
  CloseSharedProgress();
  return 0;
}

}  // namespace

// ---- dialogs ---------------------------------------------------------------------------------

rPopFromEdfDialog::rPopFromEdfDialog(CWnd* parent) : CDialog(IDD_POP_FROM_EDF, parent) { (void)kTemplatesRegistered; }

// The DDX_Check lines copy in the direction UpdateData asks for: FALSE moves the members into the
// boxes, TRUE reads the boxes back into the members.
void rPopFromEdfDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_POP_MESSAGE, m_Message);
  DDX_Control(dx, IDC_POP_UPDATE_TITLE2, m_UpdateTitle2);
  DDX_Control(dx, IDC_POP_UPDATE_REVCOMMENT, m_UpdateRevComment);
  DDX_Check(dx, IDC_POP_UPDATE_TITLE2, m_UpdateTitle2Value);
  DDX_Check(dx, IDC_POP_UPDATE_REVCOMMENT, m_UpdateRevCommentValue);
  DDX_Check(dx, IDC_POP_UPDATE_AUTHPERSON, m_UpdateAuthPersonValue);
}

// Restores the choices of the last confirmed run. The early return keeps a hide from resetting
// what the user has ticked.
void rPopFromEdfDialog::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  SetWindowText(CString(PopFromEdfCaption.c_str()));
  m_UpdateTitle2Value = m_UpdateRevCommentValue = m_UpdateAuthPersonValue = 0;
  // Kept one level above TempDir, so emptying the work folder doesn't take the remembered choices
  // with it.
  PopFromEdfSetPath = TempDir + "..\\PopfromEDF.SET";
  if (std::FILE* f = win::OpenFile(PopFromEdfSetPath, "r")) {
    // The order must match the three lines OnOK writes. Reading stops at the first missing or
    // malformed number and the rest stay off: a file holding just 1 and 0 ticks Title2 and leaves
    // the other two clear.
    int* values[] = {&m_UpdateTitle2Value, &m_UpdateRevCommentValue, &m_UpdateAuthPersonValue};
    for (int* v : values) {
      int n = 0;
      if (std::fscanf(f, "%d\n", &n) != 1) break;
      *v = n ? 1 : 0;
    }
    std::fclose(f);
  }
  // Has to follow the reading of the file, since it puts the members into the check boxes.
  UpdateData(FALSE);
  m_Message.SetWindowText(CString(PopFromEdfMessage.c_str()));
}

// The boxes are read first, then the options and the file are set from them. Cancel doesn't come
// through here, so it changes neither. If the file can't be opened, the choices still apply to
// this run and just aren't remembered.
void rPopFromEdfDialog::OnOK() {
  UpdateData(TRUE);
  PopFromEdfOptions.UpdateTitle2 = m_UpdateTitle2Value;
  PopFromEdfOptions.UpdateRevComment = m_UpdateRevCommentValue;
  PopFromEdfOptions.UpdateAuthPerson = m_UpdateAuthPersonValue;
  if (std::FILE* f = win::OpenFile(PopFromEdfSetPath, "w")) {
    std::fprintf(f, "%d\n%d\n%d\n", PopFromEdfOptions.UpdateTitle2, PopFromEdfOptions.UpdateRevComment,
                 PopFromEdfOptions.UpdateAuthPerson);
    std::fclose(f);
  }
  CDialog::OnOK();
}

rPopFromEdfDoneDialog::rPopFromEdfDoneDialog(CWnd* parent) : CDialog(IDD_POP_FROM_EDF_DONE, parent) {
  (void)kTemplatesRegistered;
  // Routes the button with the cancel id to OnShowLog instead of leaving it a plain cancel.
  OnNotify(IDCANCEL, BN_CLICKED, [this] { OnShowLog(); });
}

void rPopFromEdfDoneDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_POP_DONE_TEXT, m_Text);
}

// Takes its text from ProgressText, so the closing counts must have been put there before DoModal.
void rPopFromEdfDoneDialog::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  SetWindowText(CString(("Corvane FieldFill " + ModuleVersion).c_str()));
  m_Text = CString(ProgressText.c_str());
  UpdateData(FALSE);
}

void rPopFromEdfDoneDialog::OnShowLog() {
  EndDialog(IDOK);
  // Quoted: the log's name holds a blank on the first nine days of a month.
  StartProgram("NOTEPAD.EXE", ("\"" + LogFilePath + "\"").c_str(), nullptr);
}

// ---- commands ------------------------------------------------------------------------------

int PopulateFromEDFForFolder(uint32_t /*projectId*/) { return 0; }

int PopulateFromEDFNew(const uint32_t*, const uint32_t*, const uint32_t*, int) {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::PopulateFromEdfEdf)) return 0;
  CreateLogFile("POPULATE-FROMEDF-EDF");
  return 0;
}

namespace {

// The selection as the command received it.
struct Selection {
  // The three arrays are parallel: index i in each belongs to the same document. They stay the
  // caller's. PopulateFromEDF sets count to 0 when one of them is null, which keeps the loops from
  // reading through a null pointer.
  const uint32_t* projectIds;
  const uint32_t* documentIds;
  const uint32_t* attRecordIds;
  int count;
};

// Drawings that never reached the reading of their title block, beside the summary.
struct RunCounts {
  // CollectDrawing returns right after raising a counter, so a drawing left out is counted in one
  // of the four and not twice.
  int notCopiedOut = 0;
  int notReported = 0;
  int damaged = 0;
  int skipped = 0;   // read, but not the document's drawing or short of information
};

// Lists the selected drawings and asks for the options, which are the confirmation. false: the
// run ends here (nothing selected, or the user cancelled), logged and shown.
bool ConfirmRun(const Selection& sel) {
  // Names beyond those listed are still looked up, because a document without a file name is
  // logged wherever it stands in the selection.
  std::string list;
  for (int i = 0; i < sel.count && i < kMaxSelection; ++i) {
    std::string name;
    if (!GetDocFileName((int32_t)sel.projectIds[i], (int32_t)sel.documentIds[i], name)) {
      GetDocName((int32_t)sel.projectIds[i], (int32_t)sel.documentIds[i], name);
      WriteLog("\nno filename\t%s:\n", name.c_str());
    }
    if (name.empty()) name = "660-E-12917_3.DGN";
    if (i < kListedNames) AppendCapped(list, "\n" + name, kListMax);
    else if (i == kListedNames) AppendCapped(list, "\n..and more", kListMax);
  }
  if (sel.count == 0) {
    MessageBox(nullptr, win::FormatText("\n\nTOTAL %d DGNS in selection\n\nsorry", sel.count).c_str(),
               "Corvane PopulateFromEDF", MB_ICONEXCLAMATION);
    WriteLog("\n\nno DGN files selected\nterminated\n");
    return false;
  }

  // Caption and message must be ready before DoModal, as the dialog picks both up when it is
  // shown.
  PopFromEdfCaption = Cut("Corvane Populate FROM EDF version " + ModuleVersion, kTextMax);
  AppendCapped(list, win::FormatText("\n\nTOTAL %d DGNS\n\nThis will OVERWRITE the PW stored attributes using the text in the drawings", sel.count), kListMax);
  PopFromEdfMessage = Cut(list, kTextMax);
  WriteLog("\n\t%s\n", PopFromEdfCaption.c_str());
  rPopFromEdfDialog dialog;
  if (dialog.DoModal() != IDOK) {
    ProgressText = PopFromEdfMessage;
    WriteLog("\n\nUser cancelled\nterminated\n");
    return false;
  }
  return true;
}

// Copies the drawing out, reads the document's record and the drawing's title block (into the
// process-wide EdfTitleValues, handed on in `values`), and checks that the drawing belongs to the
// document. false: the drawing is skipped (logged and noted).
bool CollectDrawing(const Selection& sel, Doc& d, EdfTitleValuesRecord& values, EdfDrawingExtras& extras,
                    Summary& summary, RunCounts& counts) {
  // The checks run from the most basic to the most specific: copied out, title block read, report
  // present, required values present, number matching. Nothing is written to the record here, so
  // leaving at any of them keeps the document's attributes as they were.
  std::string copied;
  if (!CopyOutDoc(d.projectId, d.documentId, TempDir, copied)) {
    WriteLog("\tCANT COPY OUT %d/%d %s\\%s\n", d.projectId, d.documentId, TempDir.c_str(), d.fileName.c_str());
    MessageBox(nullptr, "Can't copy out", kCaptionPopulate, MB_ICONEXCLAMATION);
    summary.Add(win::FormatText("%s could not be copied out - skipped\n", d.name.c_str()));
    ++counts.notCopiedOut;
    return false;
  }

  EdfTitleValues = EdfTitleValuesRecord();
  // Fills the column numbers from the first selected document. They must be in place before the
  // reads below and before Writer sets anything.
  LoadAttColumnIndex((int32_t)sel.projectIds[0], (int32_t)sel.documentIds[0]);
  OpenAttRecord(d.projectId, d.documentId, d.attRecordId);
  // These are the stored values before the update; Writer compares against them and names them as
  // the old values in the summary.
  GetAttColValue(AttColumnIndex.DOCUMENT_NO, d.documentNo);
  GetAttColValue(AttColumnIndex.DRAWING_NO, d.drawingNo);
  GetAttColValue(AttColumnIndex.TITLE1, d.title1);
  GetAttColValue(AttColumnIndex.TITLE2, d.title2);
  GetAttColValue(AttColumnIndex.REVISION_STATUS, d.revisionStatus);

  const int extracted = ExtractDrawingValues(copied, EdfTitleValues, extras);
  // A copy for this document, so the signatory that WriteAuthPerson puts in later doesn't alter
  // the process-wide record.
  values = EdfTitleValues;
  if (!extracted) {
    summary.Add(win::FormatText("%s no info in dgn file - skipped\n", d.name.c_str()));
    WriteLog("\t%s: skpiped\n", d.name.c_str());
    // A damaged drawing gets this second summary line after the general one, but is counted as
    // damaged and not as skipped.
    if (extras.damaged) {
      summary.Add(win::FormatText("%s damaged dgn file - not read\n", d.name.c_str()));
      WriteLog("\t***SKIPPED*** damaged design file %s\n", d.name.c_str());
      ++counts.damaged;
    } else {
      ++counts.skipped;
    }
    return false;
  }
  // No report at all is sheetprobe's failure, not a drawing short of information.
  if (!win::Exists(EdfReportPath(copied))) {
    summary.Add(win::FormatText("%s no report from sheetprobe - skipped\n", d.name.c_str()));
    WriteLog("\t***SKIPPED*** no report from sheetprobe for the file %s\n", d.name.c_str());
    ++counts.notReported;
    return false;
  }
  const EdfTitleValuesRecord& v = values;
  // Title1, the drawing number and the highest revision are the minimum. Other values may be
  // empty, and Writer decides column by column what an empty one does.
  if (v.TITLE1.empty() || extras.drawingNumber.empty() || v.HighestRev.empty()) {
    summary.Add(win::FormatText("%s insufficient info in dgn file - skipped\n", d.name.c_str()));
    WriteLog("\t***SKIPPED*** insufficient info in the file %s\n", d.name.c_str());
    ++counts.skipped;
    return false;
  }
  WriteLog("\t   From Drawing:\n");
  WriteLog("\t\tDrg no='%s'\n", extras.drawingNumber.c_str());
  WriteLog("\t\tTitle1='%s'\n", v.TITLE1.c_str());
  WriteLog("\t\tTitle2='%s'\n", v.TITLE2.c_str());
  WriteLog("\t\tTitle3='%s'\n", v.TITLE3.c_str());
  WriteLog("\t\tTitle4='%s'\n", v.TITLE4.c_str());
  WriteLog("\t\tScale='%s'\n", v.SCALE.c_str());
  WriteLog("\t\tHighest rev = '%s'  '%s' '%s' '%s'\n", v.HighestRev.c_str(), v.RevComment.c_str(),
           v.RevAuthorisedBy.c_str(), v.RevDate.c_str());
  WriteLog("\t\tSigned (KRLMIN)='%s'\n", extras.approvalSignatory.c_str());
  WriteLog("\t\tb & c watermarks= %d & %d\n", v.ClientWatermark, v.ConsultantWatermark);

  // Only a drawing whose number is the document's own may overwrite its attributes.
  if (!win::EqualNoCase(extras.drawingNumber, d.drawingNo)) {
    // The whole number is compared, revision part included and ignoring case: "A-12/3" in the
    // drawing matches a stored "a-12/3" but not "A-12". The shortened form is used for DOCUMENT_NO
    // alone.
    summary.Add(win::FormatText("Drawing No is different: in PW:%s, in DGN:%s  - skipped\n", d.drawingNo.c_str(),
                                extras.drawingNumber.c_str()));
    WriteLog("\t***ERROR*** Drawing No is different: in PW:'%s', in DGN:'%s'\n", d.drawingNo.c_str(),
             extras.drawingNumber.c_str());
    ++counts.skipped;
    return false;
  }
  return true;
}

// Next covers both an updated and a skipped document; the difference shows in the counts and the
// summary.
enum class DocStep { Next, Stop };

// One selected document: progress and the cancel prompt, then its drawing's values into its
// attributes. Stop: the run ends at once (a confirmed cancel or a failed write, both handled).
DocStep PopulateDocument(const Selection& sel, int i, Summary& summary, RunCounts& counts) {
  Doc d;
  d.projectId = (int32_t)sel.projectIds[i];
  d.documentId = (int32_t)sel.documentIds[i];
  d.attRecordId = (int32_t)sel.attRecordIds[i];
  // Must come before this document's record is opened, so that nothing left from the one before
  // can be flushed with it.
  DiscardPending();
  GetDocName(d.projectId, d.documentId, d.name);
  ProgressText = "Downloading Files\n" + d.name;
  // Dividing by count + 1 keeps the bar below 100: three documents give 32, 55 and 77.
  ProgressPercent = (i + 1) * 90 / (sel.count + 1) + 10;
  // Asked before the drawing is copied out and before any column is set, so a cancel can't leave
  // this document half updated.
  if (ConfirmCancel("Populate")) {
    WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
    CloseSharedProgress();
    return DocStep::Stop;
  }
  UpdateSharedProgress();

  GetDocFileName(d.projectId, d.documentId, d.fileName);
  WriteLog("\n\tProcessing file %s\n", d.fileName.c_str());
  ProgressText = "Extracting Attributes\n" + d.name;
  UpdateSharedProgress();

  EdfTitleValuesRecord values;
  EdfDrawingExtras extras;
  if (!CollectDrawing(sel, d, values, extras, summary, counts)) return DocStep::Next;
  Writer writer(d, values, extras, summary);
  if (!writer.Run()) {
    EndAfterFailedWrite();
    return DocStep::Stop;
  }
  return DocStep::Next;
}

}  // namespace

// Returns 0 on every path, so a caller can't tell success from failure by it; the outcome is in
// the boxes and the log.
int PopulateFromEDF(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds,
                    int count) {
  // Declared first and therefore destroyed last, after everything that uses the folder.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::PopulateFromEdf)) return 0;
  CreateLogFile("POPULATE-FROMEDF");
  // A negative count or a missing array is treated as an empty selection, which ConfirmRun reports
  // before ending the run. The record ids are required here, whereas PopulateDrawingEDFs does
  // without them.
  if (count < 0 || !projectIds || !documentIds || !attRecordIds) count = 0;
  const Selection sel{projectIds, documentIds, attRecordIds, count};
  if (!ConfirmRun(sel)) return 0;

  win::Sleep(200);
  ProgressPercent = 1;
  ProgressText = "Checking File Attributes\n";
  OpenSharedProgress();
  WriteLog("\t%s", win::FormatText("%d documents selected\n", count).c_str());

  Summary summary;
  // Put in before the first Add, so this line counts towards the summary's length limits.
  summary.text = win::FormatText("PopulateFromEDF complete %d items\n", count);
  RunCounts counts;
  // On Stop the progress window has already been closed by PopulateDocument, so the return skips
  // the closing box, and the summary gathered so far isn't logged.
  for (int i = 0; i < count; ++i)
    if (PopulateDocument(sel, i, summary, counts) == DocStep::Stop) return 0;

  aaApi_UpdateDocumentWindows();
  ProgressPercent = 95;
  ProgressText = "Complete\n";
  // Drawings that could not be read at all are said in the closing text and the log.
  if (counts.notCopiedOut) ProgressText += win::FormatText("%d could not be copied out\n", counts.notCopiedOut);
  if (counts.notReported) ProgressText += win::FormatText("%d had no report from sheetprobe\n", counts.notReported);
  if (counts.damaged) ProgressText += win::FormatText("%d damaged, not read\n", counts.damaged);
  if (counts.skipped) ProgressText += win::FormatText("%d skipped: see the log\n", counts.skipped);
  UpdateSharedProgress();
  WriteLog("\n\tTotal %d files processed\n", count);
  if (counts.notCopiedOut || counts.notReported)
    WriteLog("\t%d not copied out, %d without a report from sheetprobe\n", counts.notCopiedOut, counts.notReported);
  if (counts.damaged) WriteLog("\t%d damaged design files not read\n", counts.damaged);
  if (counts.skipped) WriteLog("\t%d skipped: no information or a different drawing number\n", counts.skipped);
  // The summary goes to the log, a line at a time.
  for (size_t at = 0; at < summary.text.size();) {
    // Each piece keeps its line break: "ab\ncd" is logged as "ab\n" and then "cd". Stepping past
    // the break also moves the loop on over an empty line, and a last line without a break ends at
    // the text's size.
    size_t end = summary.text.find('\n', at);
    end = end == std::string::npos ? summary.text.size() : end + 1;
    WriteLog("\t%s", summary.text.substr(at, end - at).c_str());
    at = end;
  }
  {
    // The inner block destroys the dialog before the progress window is closed.
    rPopFromEdfDoneDialog done;
    done.DoModal();
  }
  CloseSharedProgress();
  return 0;
}
