// The UI driver behind message boxes, dialogs, pickers and the progress window.
//
// Three modes, chosen per call from the environment:
//  - scripted: $CORVANE_UI_SCRIPT names a file of steps, one a line, taken in order. Each step
//    names the kind of window it expects ("box", "dialog", "file", "folder"), fields that must
//    match it and the values to set and the button to press. A window the next step does not
//    expect stops the process (UiFail).
//  - terminal: standard input is a terminal; windows are shown as text on stderr and answered
//    at a prompt.
//  - default: neither; every window takes its default answer and says so on stderr.
// Every window and every progress text also goes to $CORVANE_UI_TRANSCRIPT when it is set.
// Script and transcript are UTF-8 text; the system's texts are Windows-1252.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mfc {

// Exit status of a run stopped by an unexpected window or a bad script.
constexpr int kUiFailExitCode = 3;

enum class UiMode { Scripted, Terminal, Default };
UiMode CurrentUiMode();

// Called before a window that waits on its answer (a box, a modal dialog, a picker) is shown: the
// caller on top installs what must be done first (the add-in writes its held log lines).
using BeforeShowHook = void (*)();
void SetBeforeShow(BeforeShowHook hook);
void BeforeShow();

// One field of a step: key=value (exact) or key~value (the value is a fragment).
struct UiField {
  std::string key;
  char op = '=';
  std::string value;  // Windows-1252, with line breaks written as the two characters "\n"
};

struct UiStep {
  int line = 0;
  std::string kind;
  std::vector<UiField> fields;
  const UiField* Find(std::string_view key) const;  // key compared without regard to case
};

// Whether the field matches an actual text: '=' exact, '~' contains. `actual` is raw; it is
// escaped the way the transcript writes it before comparing.
bool FieldMatches(const UiField& field, std::string_view actual);

// Takes the next step of the script. It must be of `kind` (a step of kind "<kind>?" that does not
// fit the window is passed over); `check` returns an empty text when the step fits the window, else
// what does not fit. Anything else stops the run with a message
// naming the script line and `what` (a one-line description of the window that came).
template <class Check>
const UiStep& TakeScriptStep(std::string_view kind, std::string_view what, Check check);
const UiStep* NextScriptStep();  // null when the script is used up; advances
const UiStep* PeekScriptStep();  // the next step without taking it; null when none
[[noreturn]] void UiFail(const std::string& message);
std::string ScriptPosition(const UiStep* step);  // "script <file> line <n>" for messages

// One transcript line: kind followed by " | key=value" for each field. Values are
// Windows-1252 and written escaped (line breaks as "\n", "|" as "||") in UTF-8.
using UiFields = std::vector<std::pair<std::string, std::string>>;
void WriteTranscript(std::string_view kind, const UiFields& fields);

// Transcript escaping: "\n", "\r", "\t" for those characters, other control bytes as "\xNN",
// and "|" doubled. Nothing else changes (backslashes in paths stay as they are).
std::string EscapeUiText(std::string_view text);

// Terminal: prints `prompt` on stderr and reads one line from stdin (Windows-1252). False at
// the end of input, and when Ctrl-C was pressed at the prompt (the interrupt is taken, and the
// next prompt reads on: a box or dialog then takes its way out, as at the end of input). What was
// typed before the prompt showed (DropTypedAhead), like a Ctrl-C pressed before it, answers nothing.
bool PromptLine(const std::string& prompt, std::string& answer);
// Drops what was typed at the terminal and not yet read (keys typed while a command ran), with a
// line on stderr when there was any.
void DropTypedAhead();

// Ctrl-C (and Ctrl-\) at a terminal. Once installed, the signal no longer ends the process. While
// something offers to take it (OfferInterrupt: a prompt being read, a progress bar showing a button
// that can stop something) it is noted as a pending interrupt that the UI takes where a person
// would press a button: a prompt answers its way out (a box Cancel, else No, else Abort, else its
// only or default button; a dialog Cancel), a progress window presses its button (the command's
// own cancel prompt follows). With nothing offering, it is dropped at once with a line on stderr:
// it never answers a box that comes later. Presses while a command stops never end the process,
// so the command's clean-up (check-ins) always runs. Hidden children run in a process group of
// their own and do not get the signal. Installed by the host when its UI is a terminal.
void InstallTerminalInterrupt();
// What may take a Ctrl-C: a prompt (box, dialog, picker), a progress bar's button, the host's own
// command prompt.
enum class InterruptTaker { Prompt = 0, Bar = 1, Host = 2 };
// Says whether `taker` takes a Ctrl-C now. A module's copy of this framework sets the host's
// (through the entry the host program exports).
void OfferInterrupt(InterruptTaker taker, bool on);
void OfferOwnInterrupt(InterruptTaker taker, bool on);   // this copy's (the host's exported entry)
constexpr const char* kHostOfferInterruptEntry = "corvane_host_offer_interrupt";
// Takes a pending interrupt: true when Ctrl-C was pressed since the last take. A module's copy of
// this framework takes the host's (through the entry the host program exports).
bool TakeInterrupt();
// Waits until standard input has something to read (true), or takes a Ctrl-C (false).
bool WaitForTerminalInput();
// The interrupt this copy's handler noted (what the host's exported entry gives).
bool TakeOwnInterrupt();
constexpr const char* kHostInterruptEntry = "corvane_host_take_interrupt";
// Whether the last prompt ended by an interrupt (for a box: press Cancel rather than the default).
bool PromptInterrupted();
// A text as the terminal shows it: its line breaks (LF, CR LF, CR) as line breaks, each new line
// indented by `indent` blanks; tabs stay; other control bytes are written "\xNN".
std::string TerminalText(std::string_view text, size_t indent);
// The host's last way to show a file nothing could open (a Linux path). At a terminal a text file
// goes through $PAGER (its words split as a command line; the program looked for on $PATH), else
// is printed on stderr. Anything else (a file that is not text, or no terminal) is never printed:
// one line on stderr gives its path, kind and size and the variables that name a program for it.
// True when the person at a terminal was shown it (or that line); false when the UI is not a
// terminal.
bool ShowFileOnTerminal(const std::string& linuxPath);
// Notes a default answer on stderr (no script, no terminal).
void NoteDefault(const std::string& what);

// A message box as it was answered: caption, text (Windows-1252), its button set ("OK",
// "YesNo", ...) and the button pressed.
struct ShownBox {
  std::string caption, text, buttons, pressed;
};
// Every box notes itself here, so that the host can repeat the closing box of a command it ran. A
// module's copy of this framework notes it in the host's (through the entry the host program exports).
void NoteBox(const ShownBox& box);
void NoteOwnBox(const ShownBox& box);   // this copy's (the host's exported entry)
constexpr const char* kHostNoteBoxEntry = "corvane_host_note_box";
// The last box noted in this copy since ForgetLastBox; false when none.
bool LastBox(ShownBox& box);
void ForgetLastBox();

// Forgets the loaded script and its position, so the next window reads $CORVANE_UI_SCRIPT
// afresh. Tests call it between cases.
void ResetUi();

template <class Check>
const UiStep& TakeScriptStep(std::string_view kind, std::string_view what, Check check) {
  const UiStep* step = NextScriptStep();
  // A step whose kind ends in '?' may not be needed: a window it does not fit passes it over.
  while (step && !step->kind.empty() && step->kind.back() == '?') {
    if (std::string_view(step->kind).substr(0, step->kind.size() - 1) == kind && check(*step).empty()) return *step;
    step = NextScriptStep();
  }
  if (!step) UiFail("UI script " + ScriptPosition(nullptr) + " has no step left for " + std::string(what));
  if (step->kind != kind)
    UiFail(ScriptPosition(step) + " expects a " + step->kind + ", but this came: " + std::string(what));
  std::string misfit = check(*step);
  if (!misfit.empty())
    UiFail(ScriptPosition(step) + " does not fit (" + misfit + "): " + std::string(what));
  return *step;
}

}  // namespace mfc
