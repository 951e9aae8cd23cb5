// A visible modeless dialog with a progress control is drawn as a progress window: a one-line
// bar on a terminal, a transcript line whenever its caption, status text or button changes,
// and the Cancel press a script asks for.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "mfc/uidriver.h"
#include "mfc/wndstate.h"
#include "winapi/winapi.h"

namespace mfc {
namespace {

struct Look {
  std::string title, text, button;
  int percent = 0;
  bool canPress = false;   // the button is shown, enabled and does something ("Done" does not)
};

bool LookOf(CDialog& dlg, Look& look) {
  WindowState* w = dlg.Window();
  ControlState* bar = nullptr;
  ControlState* status = nullptr;
  ControlState* button = nullptr;
  for (auto& c : w->controls) {
    if (c->t.kind == ControlKind::Progress && !bar) bar = c.get();
    if (c->t.style & kCtlStatus) status = c.get();
    if (c->t.kind == ControlKind::Button && !button) button = c.get();
  }
  if (!bar) return false;
  look.title = NarrowText(w->caption);
  look.text = status ? NarrowText(status->text) : "";
  look.button = button ? NarrowText(button->text) : "";
  look.canPress = button && button->visible && button->enabled && !look.button.empty() &&
                  !win::EqualNoCase(look.button, "Done");
  long span = (long)bar->hi - bar->lo;
  look.percent = span > 0 ? (int)(((long)bar->pos - bar->lo) * 100 / span) : 0;
  return true;
}

UiFields FieldsOf(const Look& look) {
  return {{"title", look.title}, {"percent", std::to_string(look.percent)}, {"text", look.text}, {"button", look.button}};
}

bool StepFits(const UiStep& step, const Look& look) {
  for (const UiField& f : step.fields) {
    if (win::EqualNoCase(f.key, "press")) continue;
    std::string actual;
    if (win::EqualNoCase(f.key, "title")) actual = look.title;
    else if (win::EqualNoCase(f.key, "text")) actual = look.text;
    else if (win::EqualNoCase(f.key, "button")) actual = look.button;
    else if (win::EqualNoCase(f.key, "percent")) actual = std::to_string(look.percent);
    else UiFail(ScriptPosition(&step) + ": unknown field \"" + f.key + "\" for a progress window");
    if (!FieldMatches(f, actual)) return false;
  }
  return true;
}

// The terminal's width in columns: stderr's window size, else $COLUMNS, else 80.
int TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int n = columns ? std::atoi(columns) : 0;
  return n > 0 ? n : 80;
}

// The bar's line, fitted to `columns`: a line one column short of the width never wraps, so the
// carriage return before each redraw draws it over itself. The hint to press its button (while
// pressing it can stop something: `hint`) is kept whole before the status text; the status text
// gets what is left of the width.
std::string BarLine(const Look& look, int percent, bool hint, int columns) {
  const size_t room = columns > 1 ? size_t(columns - 1) : 1;
  const int width = std::clamp((columns - 1) / 4, 4, 30);
  const int filled = percent < 0 ? 0 : percent > 100 ? width : percent * width / 100;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3d%% ", std::clamp(percent, 0, 999));
  std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + pct;
  const std::string offer = hint && look.canPress ? "  (" + look.button + ": c + Enter)" : "";
  std::string first = look.text.substr(0, look.text.find('\n'));
  for (char& c : first)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  const size_t used = line.size() + offer.size();
  first.resize(used < room ? std::min(first.size(), room - used) : 0);
  line += first + offer;
  if (line.size() > room) line.resize(room);
  return line;
}

void DrawBar(WindowState& w, const Look& look, int percent, bool hint) {
  if (!isatty(STDERR_FILENO)) return;
  const std::string line = "\r" + win::Cp1252ToUtf8(BarLine(look, percent, hint, TerminalColumns())) + "\x1b[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  w.barShown = true;
}

// A line typed at the terminal while the bar shows; "c" presses the button.
bool TerminalCancelTyped() {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  return !line.empty() && (line[0] == 'c' || line[0] == 'C');
}

}  // namespace

bool IsProgressWindow(CDialog& dlg) {
  WindowState* w = dlg.Window();
  if (!w) return false;
  for (auto& c : w->controls)
    if (c->t.kind == ControlKind::Progress) return true;
  return false;
}

void RenderProgress(CDialog& dlg) {
  WindowState* w = dlg.Window();
  Look look;
  if (!w || !w->visible || !LookOf(dlg, look)) return;
  std::string key = look.title + '\x01' + look.text + '\x01' + look.button;
  if (key != w->lastProgress) {
    w->lastProgress = key;
    WriteTranscript("progress", FieldsOf(look));
  }
  std::string press;
  switch (CurrentUiMode()) {
    case UiMode::Scripted: {
      const UiStep* next = PeekScriptStep();
      if (!next || next->kind != "progress" || !StepFits(*next, look)) return;
      NextScriptStep();
      const UiField* p = next->Find("press");
      press = p ? p->value : "Cancel";
      break;
    }
    case UiMode::Terminal:
      DrawBar(*w, look, look.percent, true);
      // Ctrl-C presses the button as "c" and Enter do, while the bar offers it.
      OfferInterrupt(InterruptTaker::Bar, look.canPress);
      if (!TerminalCancelTyped() && !(look.canPress && TakeInterrupt())) return;
      press = "Cancel";
      break;
    case UiMode::Default: return;
  }
  UiFields fields = FieldsOf(look);
  fields.emplace_back("press", press);
  WriteTranscript("progress", fields);
  std::string err = PressButton(dlg, press);
  if (!err.empty()) UiFail("progress window \"" + look.title + "\": " + err);
}

void EndProgressLine(CDialog& dlg) {
  // Only a flag is cleared: this also runs from exit handlers, after the UI script is gone, so
  // nothing here may look at the script or the mode.
  OfferInterrupt(InterruptTaker::Bar, false);
  WindowState* w = dlg.Window();
  if (w && w->barShown) {
    // The bar's last state stays on the screen without a hint to press a button that is gone; a
    // bar whose work is done (its button reads "Done") is left full.
    Look look;
    if (LookOf(dlg, look)) DrawBar(*w, look, win::EqualNoCase(look.button, "Done") ? 100 : look.percent, false);
    std::fputs("\n", stderr);
    w->barShown = false;
  }
}

}  // namespace mfc
