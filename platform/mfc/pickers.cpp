/*
 * File and folder choices are made without a window, by the UI script or a line typed at the
 * terminal; in default mode the answer is Cancel. Pick does this for both kinds, writes the
 * transcript and hands back paths only with OK. CFileDialog::DoModal then completes and checks the
 * names and stores them in chosen_, which the name and position getters read, so they are of use
 * after DoModal has returned IDOK. PickFolder returns a single path directly.
 */
#include <cstdio>

#include "mfc/uidriver.h"
#include "mfc/wndstate.h"
#include "winapi/winapi.h"

namespace {

// Asks the driver for paths; kind is "file" or "folder". True when OK was chosen.
bool Pick(const char* kind, const std::string& title, bool multi, std::vector<std::string>& paths) {
  mfc::BeforeShow();
  // Wrapping one side in std::string compares the characters; two bare pointers would compare
  // addresses.
  std::string what = std::string(kind == std::string("file") ? "file dialog" : "folder picker") + " \"" + title + "\"";
  std::string press = "Cancel";
  switch (mfc::CurrentUiMode()) {
    case mfc::UiMode::Scripted: {
      // The callback checks the title and the field names; path and press are read from the
      // returned step afterwards.
      const mfc::UiStep& step = mfc::TakeScriptStep(kind, what, [&](const mfc::UiStep& s) -> std::string {
        for (const mfc::UiField& f : s.fields) {
          if (win::EqualNoCase(f.key, "title")) {
            if (!mfc::FieldMatches(f, title)) return "title";
          } else if (!win::EqualNoCase(f.key, "path") && !win::EqualNoCase(f.key, "press")) {
            return "unknown field \"" + f.key + "\"";
          }
        }
        return {};
      });
      for (const mfc::UiField& f : step.fields)
        if (win::EqualNoCase(f.key, "path")) paths.push_back(f.value);
      const mfc::UiField* p = step.Find("press");
      // Without a press field the step means OK, so it must then give a path.
      press = p ? p->value : "OK";
      if (!win::EqualNoCase(press, "OK") && !win::EqualNoCase(press, "Cancel"))
        mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + " has no button \"" + press + "\"");
      if (win::EqualNoCase(press, "OK") && paths.empty())
        mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + ": OK without a path");
      if (paths.size() > 1 && !multi)
        mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + " takes one path");
      // One spelling is stored, because the tests below compare exactly and a script may write
      // "ok".
      press = win::EqualNoCase(press, "OK") ? "OK" : "Cancel";
      break;
    }
    case mfc::UiMode::Terminal: {
      std::string line;
      std::string prompt = "\n[" + title + "]\n" + (multi ? "paths separated by ';'" : "path") + " (empty: Cancel): ";
      if (mfc::PromptLine(prompt, line) && !line.empty()) {
        size_t start = 0;
        while (true) {
          // With multi, "a;;b" gives "a" and "b", as empty pieces are dropped. Without it the
          // whole line is one path, semicolons included.
          size_t sep = multi ? line.find(';', start) : std::string::npos;
          std::string one = line.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
          if (!one.empty()) paths.push_back(one);
          if (sep == std::string::npos) break;
          start = sep + 1;
        }
        // A line holding just ";" yields no path and so stays a Cancel.
        if (!paths.empty()) press = "OK";
      }
      break;
    }
    case mfc::UiMode::Default: mfc::NoteDefault(what + " -> Cancel"); break;
  }
  // A script step may name a path and still press Cancel; that path must reach neither the caller
  // nor the transcript.
  if (press != "OK") paths.clear();
  mfc::UiFields fields{{"title", title}};
  for (const std::string& p : paths) fields.emplace_back("path", p);
  fields.emplace_back("press", press);
  mfc::WriteTranscript(kind, fields);
  return press == "OK";
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const wchar_t* defExt, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, CWnd*)
    : open_(openFileDialog), defExt_(defExt), fileName_(fileName), filter_(filter) {
  m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
  // Results of an earlier run go first, so the getters return nothing after a Cancel.
  chosen_.clear();
  std::string title = m_ofn.lpstrTitle ? win::Narrow(m_ofn.lpstrTitle) : open_ ? "Open" : "Save As";
  std::vector<std::string> paths;
  // Several paths are accepted just for an open dialog with OFN_ALLOWMULTISELECT; a save dialog
  // ignores that flag.
  if (!Pick("file", title, open_ && (m_ofn.Flags & OFN_ALLOWMULTISELECT), paths)) return IDCANCEL;
  // Counts a terminator per path and one more to end the list: a single path of 10 characters
  // needs 12.
  size_t need = 1;
  for (std::string& p : paths) {
    // A save-as name without an extension gets the default one, as the Windows dialog does.
    size_t base = p.find_last_of("\\/");
    // The search for a dot starts at the last separator, so a dot in a folder name does not count:
    // "my.dir/part" with default "txt" becomes "my.dir/part.txt".
    if (!open_ && !defExt_.IsEmpty() && p.find('.', base == std::string::npos ? 0 : base) == std::string::npos)
      p += "." + defExt_.Narrow();
    need += p.size() + 1;
    chosen_.push_back(CString(p.c_str()));
  }
  if (need > m_ofn.nMaxFile) {
    std::fprintf(stderr, "corvane: file dialog \"%s\": the selection is longer than its buffer of %u characters\n",
                 win::Cp1252ToUtf8(title).c_str(), (unsigned)m_ofn.nMaxFile);
    chosen_.clear();
    return IDCANCEL;
  }
  return IDOK;
}

CString CFileDialog::GetPathName() const { return chosen_.empty() ? CString() : chosen_.front(); }

CString CFileDialog::GetFileName() const {
  CString p = GetPathName();
  size_t at = p.find_last_of(L"\\/");
  return at == std::wstring::npos ? p : CString(p.substr(at + 1));
}

// The extension comes without its dot and from the last one: "a.tar.gz" gives "gz". Working on the
// file name keeps dots in folders out.
CString CFileDialog::GetFileExt() const {
  CString n = GetFileName();
  size_t at = n.rfind(L'.');
  return at == std::wstring::npos ? CString() : CString(n.substr(at + 1));
}

// Positions count from 1 because 0 marks the end.
POSITION CFileDialog::GetStartPosition() const { return chosen_.empty() ? 0 : 1; }

// With two paths, pos goes from 1 to 2 and then to 0, which ends the caller's loop. A position out
// of range gives an empty name and also ends it.
CString CFileDialog::GetNextPathName(POSITION& pos) const {
  if (pos <= 0 || pos > (POSITION)chosen_.size()) {
    pos = 0;
    return CString();
  }
  CString p = chosen_[pos - 1];
  pos = pos < (POSITION)chosen_.size() ? pos + 1 : 0;
  return p;
}

// On false, path keeps the value the caller gave it.
bool PickFolder(const std::string& title, std::string& path) {
  std::vector<std::string> paths;
  if (!Pick("folder", title, false, paths) || paths.empty() || paths.front().empty()) return false;
  path = paths.front();
  return true;
}
