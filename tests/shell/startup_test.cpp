// Start-up end to end: the module file loaded in a child process with registry fixtures.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "common/bounded_wait.h"
#include "shell_fixture.h"

// Runs a module file inside a forked start-up harness and checks what the run leaves behind: exit
// code, printed results, log files, transcript and work folder. Each test first lays out registry
// text and folders under the fixture's root, then calls Start, which waits for the child, and only
// then reads the files. The two processes meet only through that folder tree and the variables
// Start passes, so module state in the test process cannot influence a run.
extern char** environ;

namespace {

class StartupTest : public ShellTest {
 protected:
  // Runs the harness on `module` with a clean module environment plus `env` (and the harness
  // option, when given).
  int Start(const std::string& module, const std::map<std::string, std::string>& env,
            const char* option = nullptr) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      // "TEMP=" includes the equals sign, so it drops TEMP but not TEMPDIR, while "CORVANE_" drops
      // a whole family. Names in `env` are dropped as well, or the child would get them twice with
      // the inherited value first.
      std::string v = *e;
      if (v.rfind("TEMP=", 0) == 0 || v.rfind("USERNAME=", 0) == 0 || v.rfind("COMPUTERNAME=", 0) == 0 ||
          v.rfind("VELMORA_", 0) == 0 || v.rfind("CORVANE_", 0) == 0 || env.count(v.substr(0, v.find('='))))
        continue;
      vars.push_back(v);
    }
    vars.push_back("CORVANE_PREFIX=" + root);
    vars.push_back("CORVANE_REGISTRY=" + root + "/system.reg");
    // The fixture's own setenv of this variable was just filtered out with the other CORVANE_
    // names, so it has to be given again.
    vars.push_back("CORVANE_UI_TRANSCRIPT=" + root + "/transcript.txt");
    vars.push_back("CORVANE_SLEEP_SCALE=0");
    for (auto& [k, v] : env) vars.push_back(k + "=" + v);
    // envp points into the strings of `vars`, so it is built after the last push_back; a later one
    // could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string out = root + "/harness.out";
    pid_t pid = fork();
    if (pid == 0) {
      // Both streams go to one file, so a load error on stderr also shows up in the assertion
      // messages that print `output`.
      std::FILE* f = std::fopen(out.c_str(), "w");
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
      std::vector<char*> argv = {const_cast<char*>(STARTUP_HARNESS)};
      if (option) argv.push_back(const_cast<char*>(option));
      argv.push_back(const_cast<char*>(module.c_str()));
      argv.push_back(nullptr);
      execve(STARTUP_HARNESS, argv.data(), envp.data());
      // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
      // from the test process, and 127 fails the callers' check for 0.
      _exit(127);
    }
    int status = 0;
    const bool ended = corvane_test::WaitForEnd(pid, status, "the start-up harness");
    output = Slurp(out);
    // -1 stands for a harness that did not end in time or was killed by a signal, so it cannot be
    // mistaken for an exit code.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Writes one key per version in the map's ascending order, so 08.05 stands before 08.11 in the
  // file. An empty map leaves just the header line.
  void Registry(const std::map<std::string, std::string>& libraryByVersion) {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (auto& [version, library] : libraryByVersion) {
      std::string escaped;
      // The .reg format escapes backslashes: D:\A is written as D:\\A.
      for (char c : library) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\" + version +
             "\\CustomModules\\Corvane]\r\n\"library\"=\"" + escaped + "\"\r\n\r\n";
    }
    std::ofstream(root + "/system.reg", std::ios::binary) << reg;
  }
  // The text of every log file in the home folder's logs folder, and their names.
  std::string Logs(const std::string& home, std::vector<std::string>* names = nullptr) {
    std::string all;
    std::error_code ec;
    // With the error code, a missing logs folder gives an empty result instead of an exception,
    // and the caller's own check then fails with its message.
    for (auto& e : std::filesystem::directory_iterator(win::MapPath(home + "logs"), ec)) {
      if (names) names->push_back(e.path().filename().string());
      all += Slurp(e.path());
    }
    return all;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character further on, so overlapping matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  std::string output;
};

TEST_F(StartupTest, RegistryKeysInOrder) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::string home;
  } cases[] = {
      {{{"08.11", "D:\\A\\corvane.dll"}, {"08.09", "D:\\B\\corvane.dll"}, {"08.05", "D:\\C\\corvane.dll"}}, "D:\\A\\"},
      {{{"08.09", "D:\\B\\corvane.dll"}, {"08.05", "D:\\C\\corvane.dll"}}, "D:\\B\\"},
      {{{"08.05", "D:\\C\\corvane.dll"}}, "D:\\C\\"},
      // A value without a folder part is passed over.
      {{{"08.11", "corvane.dll"}, {"08.09", "D:\\B\\corvane.dll"}}, "D:\\B\\"},
  };
  for (const Case& c : cases) {
    // Clears the logs of the previous case. All three homes are then created again, so the
    // registry alone decides which one is used.
    std::filesystem::remove_all(root + "/drive_d");
    for (const char* home : {"D:\\A", "D:\\B", "D:\\C"})
      std::filesystem::create_directories(win::MapPath(home));
    Registry(c.keys);
    ASSERT_EQ(Start(CORVANE_DLL, {{"TEMP", "C:\\T"}}), 0) << output;
    std::string log = Logs(c.home);
    EXPECT_NE(log.find("\tHomeDir= " + c.home + "\n\tTempDir= C:\\T\\corvanne\\\n"), std::string::npos)
        << c.home << "\n" << log;
    // The first key that reads wins even though its folder holds no module file.
    EXPECT_NE(log.find("\tVersoin= 0.0.0.0\n"), std::string::npos) << log;
  }
  // The transcript lies outside drive_d and is not removed between cases. A file that was never
  // created reads as empty too.
  EXPECT_EQ(Transcript(), "");
}

TEST_F(StartupTest, InstalledModuleStartsOnce) {
  const std::string home = "D:\\Tools\\Corvane\\";
  Put(home + "corvane.dll", Slurp(CORVANE_DLL));
  // Five lines, two of them blank: the log must report 3 items.
  Put(home + "sys\\no_touch_atts.txt", "DOC_NO\r\n\r\nTITLE \r\nREV\r\n\r\n");
  Registry({{"08.11", "D:\\Tools\\Corvane\\corvane.dll"}});
  const std::string work = "C:\\Users\\x\\AppData\\Local\\Temp\\corvanne\\";
  Put(work + "old.txt", "old");
  Put(work + "keep\\inner.txt", "inner");

  ASSERT_EQ(Start(win::MapPath(home + "corvane.dll"),
                  {{"TEMP", "C:\\Users\\x\\AppData\\Local\\Temp"}, {"USERNAME", "anna"}, {"COMPUTERNAME", "HOST1"}}),
            0) << output;
  // The harness exits 0 even when the module does not start, so the start itself is proved by this
  // text. rfind at position 0 tests for a prefix.
  EXPECT_EQ(output.rfind("CustomInitialize returned 1 (1: the add-in started)\n"
                         "CustomInitialize again returned 1 (it starts once per load: the second call did nothing)\n",
                         0),
            0u)
      << output;

  std::vector<std::string> names;
  std::string log = Logs(home, &names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("anna_Corvane_", 0), 0u) << names[0];
  EXPECT_EQ(log.rfind("\n\tCorvane  Log of ", 0), 0u) << log;
  EXPECT_NE(log.find("\n\n\tUsername:   \tanna\n\tComputername:\tHOST1\n"
                     "\tHomeDir= D:\\Tools\\Corvane\\\n\tTempDir= " + work + "\n"
                     "\tVersoin= 3.7.5.8\n"),
            std::string::npos) << log;
  // Both entry calls return 1, so the return value cannot show a repeated start-up; a count of one
  // for each log line does.
  EXPECT_EQ(Count(log, "\tMenu laoding\n"), 1u) << log;
  EXPECT_EQ(Count(log, "\tLoaded no touch atts list 3 items\n"), 1u) << log;
  EXPECT_EQ(Count(log, "Log of"), 1u) << log;

  EXPECT_FALSE(win::Exists(work + "old.txt"));
  EXPECT_EQ(Slurp(win::MapPath(work + "keep\\inner.txt")), "inner");
  EXPECT_EQ(Transcript(), "");
}

// The start-up run of the demo gets the session variables the host program gives the module.
TEST_F(StartupTest, SessionVariablesReachTheLogHeader) {
  const std::string home = "D:\\Tools\\Corvane\\";
  Put(home + "corvane.dll", Slurp(CORVANE_DLL));
  Registry({{"08.11", "D:\\Tools\\Corvane\\corvane.dll"}});
  // Start strips USERNAME, COMPUTERNAME and TEMP, so the values expected below have to come from
  // --session, with USER as the given name.
  ASSERT_EQ(Start(win::MapPath(home + "corvane.dll"), {{"USER", "anna"}}, "--session"), 0) << output;
  char host[256] = {};
  // One byte is held back because gethostname need not terminate a truncated name; the zeroed
  // buffer then does.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string computer = host;
  for (char& c : computer) c = win::ToUpper1252(c);
  std::string log = Logs(home);
  EXPECT_NE(log.find("\tUsername:   \tanna\n\tComputername:\t" + computer + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tTempDir= C:\\Users\\anna\\AppData\\Local\\Temp\\corvanne\\\n"), std::string::npos) << log;
}

TEST_F(StartupTest, NoRegistryKeyWarnsAndUsesTheDefault) {
  const std::string home = "c:\\progra~1\\velmor~1\\Corvane\\PW_Cust\\";
  std::filesystem::create_directories(win::MapPath(home));
  Put(home + "temp\\old.txt", "old");
  Put(home + "temp\\keep\\inner.txt", "inner");
  Registry({});
  // No TEMP is passed, so the work folder is expected under the home folder, and its loose files
  // are still deleted while subfolders stay.
  ASSERT_EQ(Start(CORVANE_DLL, {{"USERNAME", "anna"}}), 0) << output;

  std::string log = Logs(home);
  EXPECT_NE(log.find("\tHomeDir= " + home + "\n\tTempDir= " + home + "temp\\\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tERROR Failed to load no touch atts (No such file or directory)\n"), std::string::npos) << log;
  EXPECT_FALSE(win::Exists(home + "temp\\old.txt"));
  EXPECT_TRUE(win::Exists(home + "temp\\keep\\inner.txt"));
  // Comparing the whole transcript also proves that the box appears once, although the harness
  // calls the entry twice.
  EXPECT_EQ(Transcript(),
            "box | caption=Corvane | text=Please change the name of the PW customization in the registry to "
            "Corvane | buttons=OK | press=OK\n");
}

}  // namespace
