// Report mailing and the reports help end to end: pwexplorer loads the add-in from the prefix,
// the mailing runs the installed mail sender, and Python's email package reads the outbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "common/host_run.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

// Each message of the outbox, sorted by recipient, as "to|from|subject|body|name=bytes;name=bytes".
const char kReadOutbox[] = R"(import email, email.policy, glob, sys
rows = []
for path in glob.glob(sys.argv[1] + '/*.eml'):
    m = email.message_from_binary_file(open(path, 'rb'), policy=email.policy.default)
    body, atts = '', []
    for part in m.walk():
        if part.get_content_type() == 'text/html': body = part.get_content().strip()
        elif part.get_filename(): atts.append(part.get_filename() + '=' + part.get_payload(decode=True).decode('latin-1'))
    rows.append('|'.join([str(m['To']), str(m['From']), str(m['Subject']), body, ';'.join(sorted(atts))]))
sys.stdout.buffer.write(('\n'.join(sorted(rows)) + '\n').encode('latin-1'))
)";

const char kReport1[] = "Report one\tA,B\r\n";
const char kReport2[] = "Report two\x01\xff\r\n";

class MailRun : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "docVmEmail\ndocVmHelp\nprojVmHelp\n");
    sys = home / "sys";
    fs::copy_file(BULKPOST, sys / "bulkpost.exe");
    WriteText(sys / "mailconfig.cfg", "From = qa@corvane.test\r\nSubject = Weekly QA\r\n");
    WriteText(sys / "_emails.csv", "a@corvane.test,b@corvane.test\r\n");
    WriteText(sys / "_body.html", "<p>Default body</p>\r\n");
    WriteText(sys / "help.txt", "Reports help\r\n");
    WriteText(fs::path(root) / "read_outbox.py", kReadOutbox);
    setenv("USERNAME", "tester", 1);
  }

  // The reports folder with two Excel reports and the given extra documents.
  void Seed(const std::string& documents) {
    fs::remove_all(fs::path(root) / "ds");
    WriteText(fs::path(root) / "r1.xls", kReport1);
    WriteText(fs::path(root) / "r2.xls", kReport2);
    SeedText("user | designer | Demo designer\n"
             "application | 1 | Microsoft Excel\n"
             "application | 2 | Text\n"
             "environment | 1 | Documents | 1 | dms_docs\n"
             "columns | Documents | text | TITLE1\n"
             "folder | Projects\\Reports | env=Documents\n"
             "document | Projects\\Reports | R1 | file=r1.xls | app=Microsoft Excel | source=" + root + "/r1.xls\n"
             "document | Projects\\Reports | R2 | file=r2.xls | app=Microsoft Excel | source=" + root + "/r2.xls\n"
             "document | Projects\\Reports | NOTES | file=notes.txt | app=Text | content=plain notes\n" +
                 documents,
             "seed.txt");
  }

  // Runs a document item on the named documents of Projects\Reports; pwexplorer's exit code.
  int Run(const std::string& label, const std::vector<std::string>& docs, const std::string& script,
          const std::string& options = "", const std::string& env = "") {
    std::vector<std::string> paths;
    for (const std::string& d : docs) paths.push_back("Projects\\Reports\\" + d);
    return RunHost("run " + Quote(label) + " " + OnDocs(paths), script, options, env);
  }

  // "C:\TEMP" is the folder "Temp" the setup made (names match without regard to case).
  fs::path EmailDir() const { return fs::path(root) / "drive_c" / "Temp" / "Corvane_Email"; }
  std::string Outbox() {
    int code = 0;
    std::string out = Shell("/usr/bin/python3 " + Quote(root + "/read_outbox.py") + " " + Quote((EmailDir() / "outbox").string()), code);
    EXPECT_EQ(code, 0) << out;
    return out;
  }
  fs::path sys;
};

const std::string kBatch = "C:\\TEMP\\Corvane_Email\\bulkpost.exe mC:\\TEMP\\Corvane_Email\\Body\\_emails.csv "
                           "dC:\\TEMP\\Corvane_Email\\CopyoutDir\\ tC:\\TEMP\\Corvane_Email\\Body\\_body.html \npause\n";

// A folder document overriding a default, under whatever file name it has: the question, the
// batch file and each message as the mail sender wrote it.
TEST_F(MailRun, OverridesTakeTheDefaultsPlace) {
  const std::string attachments = std::string("r1.xls=") + kReport1 + ";r2.xls=" + kReport2;
  struct Case {
    const char* what;
    std::string documents;
    std::string preview;
    std::string messages;  // the outbox
  };
  const Case cases[] = {
      {"no override", "", "a@corvane.test,b@corvane.test",
       "a@corvane.test|qa@corvane.test|Weekly QA|<p>Default body</p>|" + attachments + "\n" +
           "b@corvane.test|qa@corvane.test|Weekly QA|<p>Default body</p>|" + attachments + "\n"},
      {"_emails.csv under another file name", "document | Projects\\Reports | _emails.csv | file=team.csv | content=c@corvane.test d@corvane.test",
       "c@corvane.test",
       "c@corvane.test|qa@corvane.test|Weekly QA|<p>Default body</p>|" + attachments + "\n" +
           "d@corvane.test|qa@corvane.test|Weekly QA|<p>Default body</p>|" + attachments + "\n"},
      {"only emails.csv", "document | Projects\\Reports | emails.csv | file=emails.csv | content=e@corvane.test",
       "e@corvane.test", "e@corvane.test|qa@corvane.test|Weekly QA|<p>Default body</p>|" + attachments + "\n"},
      {"_body.html", "document | Projects\\Reports | _body.html | file=note.html | content=<b>Override body</b>",
       "a@corvane.test,b@corvane.test",
       "a@corvane.test|qa@corvane.test|Weekly QA|<b>Override body</b>|" + attachments + "\n" +
           "b@corvane.test|qa@corvane.test|Weekly QA|<b>Override body</b>|" + attachments + "\n"},
      {"mailconfig.cfg", "document | Projects\\Reports | mailconfig.cfg | file=site.cfg | content=From = site@corvane.test",
       "a@corvane.test,b@corvane.test",
       "a@corvane.test|site@corvane.test|Reports|<p>Default body</p>|" + attachments + "\n" +
           "b@corvane.test|site@corvane.test|Reports|<p>Default body</p>|" + attachments + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seed(c.documents);
    fs::remove_all(EmailDir() / "outbox");
    const std::string script = "box | caption=Corvane E Mail Report | text=E-Mail these 2 reports to the following?\\n " +
                               c.preview + " | press=OK\n";
    EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1", "R2"}, script), 0) << output << Transcript();
    EXPECT_EQ(ReadText(EmailDir() / "mailer.bat"), kBatch);
    EXPECT_EQ(Outbox(), c.messages) << Logs();
    EXPECT_NE(Logs().find("\tbulkpost exit code 0"), std::string::npos) << Logs();
  }
}

TEST_F(MailRun, QuestionsRefusalsAndFolders) {
  Seed("");
  // The first document is no report: the warning wording, though the second is one. Cancel sends nothing.
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"NOTES", "R1"},
                "box | caption=Corvane E Mail Report | text=E-Mail these 2 reports (some don't look like report files) - "
                "to a@corvane.test,b@corvane.test | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_FALSE(fs::exists(EmailDir() / "outbox"));
  EXPECT_EQ(Logs().find("bulkpost exit code"), std::string::npos);

  // One Excel report; a first recipient of 200 characters shows its first 127 and "...".
  const std::string longName = std::string(188, 'x') + "@corvane.test";
  WriteText(sys / "_emails.csv", longName + " z@corvane.test\r\n");
  setenv("TEMP", "D:\\Scratch", 1);
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1"},
                "box | caption=Corvane E Mail Report | text=E-Mail 'R1' to the following?\\n " + longName.substr(0, 127) +
                    "... | press=OK\n"),
            0)
      << output << Transcript();
  // TEMP on drive D: the email folder stays under C:\TEMP, the TEMP folder gets corvaneEmail.
  EXPECT_TRUE(fs::is_directory(fs::path(root) / "drive_d" / "Scratch" / "corvaneEmail"));
  EXPECT_TRUE(fs::exists(EmailDir() / "CopyoutDir" / "r1.xls"));
  EXPECT_NE(Outbox().find(longName + "|qa@corvane.test|Weekly QA"), std::string::npos);
  setenv("TEMP", "C:\\Temp", 1);

  // A missing default: the box, nothing sent.
  fs::remove_all(EmailDir() / "outbox");
  fs::remove(sys / "_body.html");
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1"},
                "box | caption=Corvane | text=Failed to open default mailer body C:\\Corvane\\sys\\_body.html\\nCannot continue "
                "| press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_FALSE(fs::exists(EmailDir() / "outbox"));
  EXPECT_NE(Logs().find("\tExit - Failed to open cfg C:\\Corvane\\sys\\_body.html"), std::string::npos);
}

// A report whose file cannot be copied out ends the mailing before anything is sent.
TEST_F(MailRun, ReportNotCopiedOutSendsNothing) {
  Seed("");
  // Every stored file of R2 goes: the datasource cannot hand it out.
  int code = 0;
  std::string found = Shell("grep -rl 'Report two' " + Quote(root + "/ds"), code);
  ASSERT_FALSE(found.empty());
  std::istringstream lines(found);
  for (std::string line; std::getline(lines, line);) fs::remove(line);
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1", "R2"},
                "box | caption=Corvane E Mail Report | text~these 2 reports | press=OK\n"
                "box | caption=Corvane | text=Failed to copy out report R2\\nCannot continue | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_FALSE(fs::exists(EmailDir() / "outbox"));
  EXPECT_NE(Logs().find("\tExit - Failed to copy out report R2"), std::string::npos);
}

// A mailing the mail tool refuses (no valid recipient: it writes nothing and exits 1) is told in
// a box naming the failure, not only in the log.
TEST_F(MailRun, RefusedMailingIsTold) {
  Seed("");
  WriteText(sys / "_emails.csv", "nobody-here\r\n");
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1"},
                "box | caption=Corvane E Mail Report | text~nobody-here | press=OK\n"
                "box | caption=Corvane | text~E-Mail failed | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Transcript().find("text=E-Mail failed: the mail tool C:\\TEMP\\Corvane_Email\\bulkpost.exe ended with "
                              "exit code 1.\\nThe reports may not have reached nobody-here; see the log "),
            std::string::npos)
      << Transcript();
  EXPECT_NE(Transcript().find("\\nRecipients not mailed:\\nrefused address #1: nobody-here | "), std::string::npos)
      << Transcript();
  EXPECT_NE(Logs().find("\tExit - mailing failed: the mail tool ended with exit code 1\n"), std::string::npos) << Logs();
}

// A mailing that reached some recipients names the ones the mail tool refused; one the tool did not
// finish in time is a failed mailing, whatever exit code the ended tool leaves.
TEST_F(MailRun, RefusedRecipientsAndATimeOutAreTold) {
  Seed("");
  WriteText(sys / "_emails.csv", "a@corvane.test,nobody-here b@@corvane.test\r\n");
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1"},
                "box | caption=Corvane E Mail Report | press=OK\nbox | caption=Corvane | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Transcript().find("caption=Corvane | text=E-Mail sent, but not to 2 recipient(s):\\n"
                              "refused address #2: nobody-here\\nrefused address #3: b@@corvane.test\\nSee the log "),
            std::string::npos)
      << Transcript();
  EXPECT_NE(Outbox().find("a@corvane.test|qa@corvane.test"), std::string::npos);

  // A mail tool that hangs is ended by the time-out (scaled to nothing here).
  fs::remove(sys / "bulkpost.exe");
  WriteText(sys / "bulkpost.exe", "#!/bin/sh\nexec sleep 300\n");
  fs::permissions(sys / "bulkpost.exe", fs::perms::owner_all);
  EXPECT_EQ(Run("E Mail Selected Reports (auto)", {"R1"},
                "box | caption=Corvane E Mail Report | press=OK\nbox | caption=Corvane | press=OK\n", "",
                "CORVANE_TIMEOUT_SCALE=0 "),
            0)
      << output << Transcript();
  EXPECT_NE(Transcript().find("caption=Corvane | text=E-Mail failed: the mail tool C:\\TEMP\\Corvane_Email\\bulkpost.exe "
                              "did not finish in time and was ended."),
            std::string::npos)
      << Transcript();
}

// The interactive command attaches the first 100 of 150 and says how many it left out; with no
// mail program to open, a box and its log say it failed and why.
TEST_F(MailRun, InteractiveAttachesTheFirstHundred) {
  std::string documents;
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    names.push_back("D" + std::to_string(1000 + i));
    documents += "document | Projects\\Reports | " + names.back() + " | file=" + names.back() + ".xls | app=Microsoft Excel | content=x\n";
  }
  Seed(documents);
  EXPECT_EQ(Run("E Mail Selected (interactive)", names,
                "box | caption=Corvane | text=Only the first 100 documents are attached; 50 were left out. | press=OK\n"
                "box | caption=Corvane | press=OK\n"),
            0)
      << output << Transcript();
  std::string t = Transcript();
  EXPECT_NE(t.find("caption=Corvane | text=E-Mail failed: this host has no mail program: the documents were not "
                   "mailed (\"E Mail Selected Reports (auto)\" mails them through bulkpost) | "),
            std::string::npos)
      << t;
  size_t at = t.find("doccommand | id=30530 | pairs=");
  ASSERT_NE(at, std::string::npos) << t;
  std::string line = t.substr(at, t.find('\n', at) - at);
  EXPECT_NE(line.find("| result=0"), std::string::npos) << line;   // no mail program here: nothing was mailed
  EXPECT_NE(Logs().find("\tEmail failed"), std::string::npos) << Logs();
  EXPECT_EQ(Logs().find("Email done"), std::string::npos) << Logs();
  std::string pairs = line.substr(line.find("pairs=") + 6);
  pairs = pairs.substr(0, pairs.find(" |"));
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), '/'), 100) << line;
}

// The help opens sys\help.txt from both menus, through the desktop's opener.
TEST_F(MailRun, HelpOpensTheHelpText) {
  Seed("");
  const std::string opened = root + "/opened.txt";
  WriteText(fs::path(root) / "opener.sh", "#!/bin/sh\necho \"$1\" >> " + Quote(opened) + "\n");
  fs::permissions(fs::path(root) / "opener.sh", fs::perms::owner_all);
  setenv("CORVANE_OPEN", (root + "/opener.sh").c_str(), 1);
  EXPECT_EQ(Run("Help about Reports", {"R1"}, ""), 0) << output << Transcript();
  int code = 0;
  std::string out = Shell(ExplorerLine("run 'Help about Reports' " + OnFolder("Projects\\Reports")), code);
  unsetenv("CORVANE_OPEN");
  // The opener runs detached: wait (bounded) until both runs have written their line.
  std::string text;
  corvane_test::WaitUntil(
      [&] {
        text = ReadText(opened);
        return std::count(text.begin(), text.end(), '\n') >= 2;
      },
      "both openers' lines in " + opened);
  const std::string help = (home / "sys" / "help.txt").string();
  EXPECT_EQ(text, help + "\n" + help + "\n") << out;
}

}  // namespace
