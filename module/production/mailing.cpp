// Report mailing and the reports help. The email folder is always under "C:\TEMP", whatever
// TEMP says; the mail tool bulkpost runs from there with its "config.cfg" beside it.
#include "production/mailing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "data/docs.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/runner.h"
#include "shell/workfolder.h"
#include "winapi/winapi.h"

namespace {

// The folder constants end in a backslash because file names are appended to them directly and
// NoSlash cuts off exactly one character. A folder written without it would yield wrong paths in
// both places.
const char kEmailDir[] = "C:\\TEMP\\Corvane_Email\\";
const char kBodyDir[] = "C:\\TEMP\\Corvane_Email\\Body\\";
const char kCopyOutDir[] = "C:\\TEMP\\Corvane_Email\\CopyoutDir\\";
const char kBatchFile[] = "c:\\temp\\Corvane_Email\\mailer.bat";
// The mail tool's wait limit, in polls.
constexpr uint32_t kMailerLimit = 2400;

void Box(const std::string& text) { MessageBox(nullptr, text.c_str(), "Corvane", MB_OK | MB_ICONEXCLAMATION); }

// Drops the last character whatever it is, so the caller must pass a folder with its trailing
// slash: "C:\TEMP\" gives "C:\TEMP". The empty test keeps size() - 1 from wrapping round.
std::string NoSlash(const std::string& folder) {
  return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

// Creates the folder when missing and deletes the files in it.
void PrepareFolder(const std::string& folder) {
  win::CreateFolderTree(NoSlash(folder));
  EmptyFolder(folder);
}

// TempDir as the mailing leaves it: "C:\TEMP\", or TEMP's "corvaneEmail" sub-folder.
void SetMailTempDir() {
  // Set first, so TempDir holds a usable folder even when TEMP is not defined.
  TempDir = "C:\\TEMP\\";
  win::CreateFolderTree("C:\\TEMP");
  std::string temp;
  if (win::GetEnv("TEMP", temp)) {
    // A TEMP of "D:\Tmp" first becomes "D:\Tmp\" and then gives "D:\Tmp\corvaneEmail\". Only that
    // sub-folder is emptied below, not TEMP itself, which other programs share.
    if (temp.back() != '\\' && temp.back() != '/') temp += '\\';
    TempDir = temp + "corvaneEmail\\";
    PrepareFolder(TempDir);
  }
}

// Copies an override document out and puts it in place of the default copy `fixedPath`; the
// default stays when the copy-out fails. The file is copied out into TempDir first, so a
// document whose file bears another default's name cannot overwrite that one.
bool PlaceOverride(int32_t projectId, int32_t documentId, const std::string& fixedPath) {
  std::string copied;
  // Leaving before the delete is what keeps the default in place when the copy-out fails.
  if (!CopyOutDoc(projectId, documentId, TempDir, copied)) return false;
  // The default goes first, so that the move finds no file of that name at its target.
  win::DeleteFile(fixedPath);
  bool moved = win::MoveFile(copied, fixedPath);
  if (!moved) win::DeleteFile(copied);
  return moved;
}

// The recipients the mail tool did not mail, as its log beside it names them (its lines
// "refused address #N: ..." and "not sent #N: ..."), at most kListed of them and a count of the rest.
std::string NotMailed(int& count) {
  constexpr int kListed = 20;
  // Zeroed before the log is opened, so a missing log reads as nobody refused.
  count = 0;
  std::string listed;
  std::FILE* log = win::OpenFile(std::string(kEmailDir) + "bulkpost.log", "rb");
  if (!log) return listed;
  std::string line;
  LineCursor cursor;
  for (;;) {
    ReadLineBytes(log, line, cursor);
    // An empty `line` is taken as the end of the log.
    if (line.empty()) break;
    if (!KeyLine(line, cursor, "refused address #") && !KeyLine(line, cursor, "not sent #")) continue;
    WriteLog("\tbulkpost: %s\n", line.c_str());
    // The count goes on past the limit while the list stops: 25 matching lines list 20 and end
    // with "... and 5 more". The cut at 200 characters keeps a long line from swelling the message
    // box.
    if (++count <= kListed) listed += "\n" + line.substr(0, 200);
  }
  std::fclose(log);
  if (count > kListed) listed += "\n... and " + std::to_string(count - kListed) + " more";
  return listed;
}

}  // namespace

// Returns the first run of characters without white space, so "a@x,b@x c@x" gives "a@x,b@x".
// "EMPTY" stands for a file that could not be opened; a file that is empty or all blanks gives an
// empty string.
std::string RecipientsPreview(std::string_view path) {
  std::FILE* file = win::OpenFile(path, "rb");
  if (!file) return "EMPTY";
  WriteLog("\nReading %s\n", std::string(path).c_str());
  std::string word;
  // An int, so that EOF stays distinct from a byte of value 0xFF.
  int c;
  while ((c = std::fgetc(file)) != EOF && std::isspace(static_cast<unsigned char>(c))) {
  }
  // `c` already holds the first character of the word, or EOF, from the loop above, so it is
  // stored before the next one is read.
  while (c != EOF && !std::isspace(static_cast<unsigned char>(c)) && word.size() < 4095) {
    word += static_cast<char>(c);
    c = std::fgetc(file);
  }
  std::fclose(file);
  WriteLog("\nRead  %s\n\n", word.c_str());
  // A word of 128 characters is shown whole; one of 129 becomes 127 characters and three dots.
  if (word.size() > 128) word = word.substr(0, 127) + "...";
  return word;
}

// Stages the tool with its config, list and body, lets documents in the first report's folder
// replace the defaults, asks the user, copies the reports out and runs the tool. Returns 1 when
// the tool succeeded, even if some recipients were missed, and also when the user cancels; 0 means
// the mailing failed or could not begin.
int EmailReport(DocIds projectIds, DocIds documentIds, DocIds /*attRecordIds*/, int count) {
  if (!projectIds || !documentIds || count <= 0) return 0;
  // The email folder is the run's: a second mailing would empty it under the first.
  WorkFolder work;
  win::CreateFolderTree("C:\\TEMP");
  if (!EnterRunFolder(work, RunFolder::EmailReport)) return 0;
  CreateLogFile("EMAIL-REPORT");
  const int32_t firstProject = static_cast<int32_t>(projectIds[0]);
  std::string name, app;
  GetDocName(firstProject, static_cast<int32_t>(documentIds[0]), name);
  GetDocAppName(firstProject, static_cast<int32_t>(documentIds[0]), app);
  WriteLog("\tmailing %s type %s\n", name.c_str(), app.c_str());
  const std::string firstName = name, firstApp = app;

  win::CreateFolderTree("C:\\TEMP");
  // Emptying this folder also removes an earlier run's bulkpost.log, which NotMailed would
  // otherwise count as this run's.
  PrepareFolder(kEmailDir);
  PrepareFolder(kBodyDir);
  PrepareFolder(kCopyOutDir);
  // Has to come before the overrides, as PlaceOverride copies them out into TempDir.
  SetMailTempDir();

  // HomeDir must end in a backslash, since "sys\\" is appended directly.
  const std::string cfgSource = HomeDir + "sys\\mailconfig.cfg", toolSource = HomeDir + "sys\\bulkpost.exe",
                    bodySource = HomeDir + "sys\\_body.html", listSource = HomeDir + "sys\\_emails.csv";
  // `path` only refers to one of the strings above, which must outlive the table. `box` and `log`
  // are printf formats that each take that path as their single %s.
  struct Required {
    const std::string& path;
    const char* box;
    const char* log;
  };
  const Required required[] = {
      {toolSource, "Failed to open default mailer program file %s\nCannot continue", "\tExit - Failed to open mailer %s\n"},
      {cfgSource, "Failed to open default mailer cfgfile %s\nCannot continue", "\tExit - Failed to open cfg %s\n"},
      {bodySource, "Failed to open default mailer body %s\nCannot continue", "\tExit - Failed to open cfg %s\n"},
      {listSource, "Failed to open default mailer email list %s\nCannot continue", "\tExit - Failed to open mail list %s\n"},
  };
  // All four defaults must exist, even one that the folder overrides, because the overrides are
  // searched for only later. The first one missing ends the run.
  for (const Required& r : required) {
    if (FileExists(r.path)) continue;
    // The 128 extra bytes hold the fixed text of the longest format and the terminator.
    std::vector<char> text(r.path.size() + 128);
    std::snprintf(text.data(), text.size(), r.box, r.path.c_str());
    Box(text.data());
    WriteLog(r.log, r.path.c_str());
    return 0;
  }

  const std::string tool = std::string(kEmailDir) + "bulkpost.exe", config = std::string(kEmailDir) + "config.cfg",
                    list = std::string(kBodyDir) + "_emails.csv", body = std::string(kBodyDir) + "_body.html";
  win::CopyFile(toolSource, tool, false);
  win::CopyFile(cfgSource, config, false);
  win::CopyFile(listSource, list, false);
  win::CopyFile(bodySource, body, false);
  WriteLog("\tDefault mail list found at %s\n", listSource.c_str());

  // Folder overrides, each put in place of its default under the default's name.
  int32_t id = 0;
  // `id` is shared by all the searches below, so each PlaceOverride must directly follow the
  // search that filled it.
  if (Finddocname("mailconfig.cfg", firstProject, nullptr, nullptr, id) == 1) {
    WriteLog("\tFound override for email cfg %s\n", "mailconfig.cfg");
    if (PlaceOverride(firstProject, id, config)) WriteLog("\tcopied to\t%s \n", config.c_str());
    else WriteLog("\t Failed to copy out cfg %s\n", "mailconfig.cfg");
  }
  WriteLog("\tSearch for '_emails.csv' in folder\n");
  // "_emails.csv" wins over "emails.csv": the second name is tried only when the first is not
  // found, not when its copy-out fails.
  if (Finddocname("_emails.csv", firstProject, nullptr, nullptr, id) == 1) {
    WriteLog("\tFound override %s for email list in PW folder\n", "_emails.csv");
    if (PlaceOverride(firstProject, id, list)) WriteLog("\tcopied to\t%s \n", list.c_str());
    else WriteLog("\t Failed to copy out email list %s\n", "_emails.csv");
  } else {
    WriteLog("\tdid not find document named '%s' in folder %d\n", "_emails.csv", firstProject);
    WriteLog("\tSearch for 'emails.csv' in folder\n");
    if (Finddocname("emails.csv", firstProject, nullptr, nullptr, id) == 1) {
      WriteLog("\tFound override %s for email list in PW folder\n", "emails.csv");
      if (PlaceOverride(firstProject, id, list)) WriteLog("\tcopied out replacement list to to\t%s \n", list.c_str());
      else WriteLog("\t Failed to copy out email list %s\n", "emails.csv");
    } else {
      WriteLog("\tdid not find document named '%s' in folder %d, using default\n", "emails.csv", firstProject);
    }
  }
  if (Finddocname("_body.html", firstProject, nullptr, nullptr, id) == 1) {
    WriteLog("\tFound override for body %s\n", "_body.html");
    if (PlaceOverride(firstProject, id, body)) WriteLog("\tcopied to\t%s \n", body.c_str());
    else WriteLog("\t Failed to copy out email body %s\n", "_body.html");
  }

  // Each argument is a letter with its path joined on, such as
  // "dC:\TEMP\Corvane_Email\CopyoutDir\". The paths are not quoted, which relies on the fixed
  // folders holding no blanks.
  const std::string parameters = "m" + list + " d" + kCopyOutDir + " t" + body + " ";
  // The batch file repeats the command line but is not what runs below, so failing to open it does
  // not stop the mailing.
  if (std::FILE* bat = win::OpenFile(kBatchFile, "w")) {
    std::fprintf(bat, "%s %s\npause\n", tool.c_str(), parameters.c_str());
    std::fclose(bat);
  }

  // Read after the overrides are placed, so the question shows the list that will really be used.
  const std::string preview = RecipientsPreview(list);
  std::string question;
  // Only the first document's application is tested, and the match is case-sensitive; it changes
  // the wording of the question, not whether the mailing may go on.
  const bool excel = firstApp.find("Excel") != std::string::npos;
  if (excel)
    question = count == 1 ? "E-Mail '" + firstName + "' to the following?\n " + preview
                          : "E-Mail these " + std::to_string(count) + " reports to the following?\n " + preview;
  else
    question = count == 1 ? "E-Mail file '" + firstName + "' (warning-doesn't look like a report) to " + preview
                          : "E-Mail these " + std::to_string(count) + " reports (some don't look like report files) - to " +
                                preview;
  // Cancelling returns 1, so the caller does not take the user's choice for a failure. No report
  // has been copied out yet.
  if (MessageBox(nullptr, question.c_str(), "Corvane E Mail Report", MB_OKCANCEL) != IDOK) return 1;

  // All reports are copied out before the tool starts, so one that fails ends the run with nothing
  // mailed, not with an incomplete set.
  for (int i = 0; i < count; ++i) {
    const int32_t p = static_cast<int32_t>(projectIds[i]), d = static_cast<int32_t>(documentIds[i]);
    // Cleared so that a lookup that sets nothing does not leave the previous document's name in
    // the log.
    name.clear();
    app.clear();
    GetDocName(p, d, name);
    GetDocAppName(p, d, app);
    WriteLog("\tmailing %s type %s\n", name.c_str(), app.c_str());
    std::string copied;
    // The same folder as kCopyOutDir, which the tool gets as its "d" argument; Windows ignores the
    // difference in case.
    if (!CopyOutDoc(p, d, "c:\\temp\\Corvane_Email\\copyoutdir", copied)) {
      Box("Failed to copy out report " + name + "\nCannot continue");
      WriteLog("\tExit - Failed to copy out report %s\n", name.c_str());
      return 0;
    }
    WriteLog("\tcopied to\t%s \n", copied.c_str());
  }

  WriteLog("\n%s\n", tool.c_str());
  WriteLog("%s\n", parameters.c_str());
  int32_t status = 0;
  int32_t code = RunAndWaitA(tool.c_str(), parameters.c_str(), &status, kMailerLimit);
  WriteLog("\tbulkpost exit code %d status %d\n", code, status);
  int notMailed = 0;
  // Read whatever the outcome, since the failure message below names these recipients too.
  const std::string recipients = NotMailed(notMailed);
  if (code == 0 && status == 0) {
    if (notMailed == 0) return 1;
    // Mailed to some: the others are named, not left to the tool's log.
    WriteLog("\tmailed, but not to %d recipient(s)\n", notMailed);
    Box("E-Mail sent, but not to " + std::to_string(notMailed) + " recipient(s):" + recipients +
        "\nSee the log " + LogFilePath + ".");
    return 1;
  }
  // The tool runs hidden: a mailing it refused or did not finish is told here.
  std::string why = "ended with exit code " + std::to_string(code);
  // The special cases replace the plain text: a code of 3 without a timeout stays "ended with exit
  // code 3", while -1 is tested first and means there was no run to time out.
  if (code == -1) why = "could not be started";
  else if (status == kRunTimedOut) why = "did not finish in time and was ended";
  WriteLog("\tExit - mailing failed: the mail tool %s\n", why.c_str());
  Box("E-Mail failed: the mail tool " + tool + " " + why + ".\nThe reports may not have reached " + preview +
      "; see the log " + LogFilePath + "." + (notMailed ? "\nRecipients not mailed:" + recipients : std::string()));
  return 0;
}

// Hands the documents to the client's own mail command, so none of the folders, lists or tools of
// EmailReport are involved. Returns 1 only when that command reports 1.
int EmailReportInteractive(DocIds projectIds, DocIds documentIds, DocIds /*attRecordIds*/, int count) {
  if (!projectIds || !documentIds || count <= 0) return 0;
  const int number = std::min(count, MaxMailAttachments);
  // Kept contiguous because the command takes a plain array and its length. The vector zeroes the
  // items, so fields not set below are 0.
  std::vector<AADOC_ITEM> pairs(number);
  for (int i = 0; i < number; ++i) {
    pairs[i].lProjectId = static_cast<LONG>(projectIds[i]);
    pairs[i].lDocumentId = static_cast<LONG>(documentIds[i]);
  }
  WriteLog("\n\n\tEMail sending %d attachments \n", number);
  if (count > number) {
    const std::string text = "Only the first " + std::to_string(number) + " documents are attached; " +
                             std::to_string(count - number) + " were left out.";
    WriteLog("\t%s\n", text.c_str());
    MessageBox(nullptr, text.c_str(), "Corvane", MB_OK | MB_ICONEXCLAMATION);
  }
  if (aaApi_ExecuteDocumentCommand(AACMD_MAIL_DOCUMENTS, number, pairs.data()) == 1) {
    WriteLog("\tEmail done\n");
    return 1;
  }
  // The client says why (no mail program, a document it could not attach): told, not only logged.
  const std::string detail = win::Narrow(aaApi_GetLastErrorDetail() ? aaApi_GetLastErrorDetail() : L"");
  // A null pointer is swapped for an empty text, which the choice below then passes over.
  const std::string message = win::Narrow(aaApi_GetLastErrorMessage() ? aaApi_GetLastErrorMessage() : L"");
  // The detail is preferred, then the general message, then a fixed text, so the user is always
  // given some reason.
  const std::string why = !detail.empty() ? detail : !message.empty() ? message : "the send-mail command did not run";
  WriteLog("\tEmail failed\n");
  WriteLog("\t%s\n", why.c_str());
  Box("E-Mail failed: " + why);
  return 0;
}

// Returns 0 whether or not Notepad started. With a HomeDir of "C:\My App\", the argument is "C:\My
// App\sys\help.txt" inside its quotes, which keeps it in one piece.
int HelpAboutReports() {
  // Quoted, as the home folder may hold blanks.
  const std::wstring path = win::Widen("\"" + HomeDir + "sys\\help.txt\"");
  StartProgram(L"NOTEPAD.EXE", path.c_str(), nullptr);
  return 0;
}
