/*
 * Message boxes are answered without a window: by a step of the UI script, by a line typed at the
 * terminal, or by the default button. Both public calls end in ShowBox, which turns the type bits
 * into a button list and a default index, lets the current mode replace that index, and returns
 * the button's id. Whatever the mode, the outcome is written to the transcript and noted as a box.
 */
#include <string>
#include <vector>

#include "mfc/afxmsg.h"
#include "mfc/uidriver.h"
#include "winapi/winapi.h"

namespace {

struct Button {
  const char* name;
  int id;
};

// The low four bits of type choose the set, and a value not listed falls back to a single OK. The
// order matters, since DefaultIndex counts positions in this list.
std::vector<Button> ButtonsOf(UINT type, std::string& setName) {
  switch (type & 0xF) {
    case MB_OKCANCEL: setName = "OKCancel"; return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      setName = "AbortRetryIgnore";
      return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: setName = "YesNoCancel"; return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: setName = "YesNo"; return {{"Yes", IDYES}, {"No", IDNO}};
    case MB_RETRYCANCEL: setName = "RetryCancel"; return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: setName = "OK"; return {{"OK", IDOK}};
  }
}

// The button a box answers with when nobody presses one: the first, or the second or third
// with MB_DEFBUTTON2 / MB_DEFBUTTON3.
size_t DefaultIndex(UINT type, size_t count) {
  // MB_YESNO with MB_DEFBUTTON2 gives index 1, No. MB_DEFBUTTON3 gives 2, which two buttons do not
  // have, so the first is used.
  size_t i = (type >> 8) & 0xF;
  return i < count ? i : 0;
}

// Index of the button named by `answer` (whole name or its first letter, any case); -1 if none.
int FindButton(const std::vector<Button>& buttons, const std::string& answer) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (win::EqualNoCase(answer, buttons[i].name)) return static_cast<int>(i);
  // Letters are tried after whole names, and just for a one-character answer: "n" finds No, while
  // "ye" finds nothing.
  if (answer.size() == 1)
    for (size_t i = 0; i < buttons.size(); ++i)
      if (win::ToLower1252(answer[0]) == win::ToLower1252(buttons[i].name[0])) return static_cast<int>(i);
  return -1;
}

int ShowBox(const char* textIn, const char* captionIn, UINT type) {
  mfc::BeforeShow();
  std::string text = textIn ? textIn : "";
  // A null caption becomes "Error", as in Windows; an empty one stays empty.
  std::string caption = captionIn ? captionIn : "Error";
  std::string setName;
  std::vector<Button> buttons = ButtonsOf(type, setName);
  size_t chosen = DefaultIndex(type, buttons.size());
  // The text is escaped for this description alone; script fields and the transcript get it as it
  // is.
  std::string what = "message box \"" + caption + "\": \"" + mfc::EscapeUiText(text) + "\" [" + setName + "]";

  switch (mfc::CurrentUiMode()) {
    case mfc::UiMode::Scripted: {
      int pick = -1;
      // The callback returns an empty string when the step fits, otherwise the name of the field
      // that differs or a message. It also leaves the pressed button in pick.
      mfc::TakeScriptStep("box", what, [&](const mfc::UiStep& step) -> std::string {
        for (const mfc::UiField& f : step.fields) {
          if (win::EqualNoCase(f.key, "caption")) {
            if (!mfc::FieldMatches(f, caption)) return "caption";
          } else if (win::EqualNoCase(f.key, "text")) {
            if (!mfc::FieldMatches(f, text)) return "text";
          } else if (win::EqualNoCase(f.key, "press")) {
            pick = FindButton(buttons, f.value);
            if (pick < 0) return "the box has no button \"" + f.value + "\"";
          } else if (win::EqualNoCase(f.key, "buttons")) {
            if (!mfc::FieldMatches(f, setName)) return "buttons";
          } else {
            return "unknown field \"" + f.key + "\" for a box";
          }
        }
        return {};
      });
      // A step without a press field leaves the default button chosen.
      if (pick >= 0) chosen = static_cast<size_t>(pick);
      break;
    }
    case mfc::UiMode::Terminal: {
      std::string prompt = "\n[" + caption + "]\n" + text + "\n";
      // Yes and No with Yes as default are offered as "(Y)es / (N)o [Yes]: ".
      for (size_t i = 0; i < buttons.size(); ++i)
        prompt += std::string(i ? " / " : "") + "(" + buttons[i].name[0] + ")" + (buttons[i].name + 1);
      prompt += " [" + std::string(buttons[chosen].name) + "]: ";
      std::string answer;
      // An unknown answer asks again; an empty line, or no more input, keeps the default.
      while (mfc::PromptLine(prompt, answer)) {
        if (answer.empty()) break;
        int pick = FindButton(buttons, answer);
        if (pick >= 0) {
          chosen = static_cast<size_t>(pick);
          break;
        }
      }
      if (mfc::PromptInterrupted()) {
        // Ctrl-C: the box's way out (Cancel, else No, else Abort), never a default Yes; a box with
        // one button keeps it.
        for (const char* out : {"Cancel", "No", "Abort"}) {
          int pick = FindButton(buttons, out);
          if (pick >= 0) {
            chosen = static_cast<size_t>(pick);
            break;
          }
        }
      }
      break;
    }
    case mfc::UiMode::Default:
      mfc::NoteDefault(what + " -> " + buttons[chosen].name);
      break;
  }
  mfc::WriteTranscript("box", {{"caption", caption}, {"text", text}, {"buttons", setName},
                               {"press", buttons[chosen].name}});
  mfc::NoteBox({caption, text, setName, buttons[chosen].name});
  // Callers compare this id, such as IDYES, and not the position in the list.
  return buttons[chosen].id;
}

}  // namespace

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) { return ShowBox(text, "Corvane", type); }

int MessageBox(HWND /*owner*/, const char* text, const char* caption, UINT type) {
  return ShowBox(text, caption, type);
}
