#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "ds_fixture.h"
#include "revup.h"

namespace {

class ExplorerTest : public HostDatasourceTest {
 protected:
  void SetUp() override {
    HostDatasourceTest::SetUp();
    pwc::CloseDatasource();   // the host program opens it itself
    std::filesystem::create_directories(root + "/drive_c/Corvane/sys");
    std::filesystem::copy_file(CORVANE_DLL, root + "/drive_c/Corvane/corvane.dll");
    Write(root + "/drive_c/Corvane/sys/Commands.txt", "docKRLCheckAtts docKRLCreateVols projVmHelp docVmHelp\n");
    Registry("C:\\\\Corvane\\\\corvane.dll");
    setenv("TEMP", "C:\\Temp", 1);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  void Registry(const std::string& library) {
    Write(root + "/system.reg",
          "Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"
          "\"library\"=\"" + library + "\"\r\n");
  }
  // Runs pwexplorer with the arguments; returns its exit code, output in out.
  int Run(const std::string& args, std::string& out) {
    std::string cmd = std::string(PWEXPLORER) + " --datasource " + root + "/ds " + args + " 2>&1 </dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    out.clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Everything the module logged in its logs folder.
  std::string ModuleLog() {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(root + "/drive_c/Corvane/logs", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
};

TEST_F(ExplorerTest, MenusShowWhatTheModuleAdded) {
  std::string out;
  ASSERT_EQ(Run("menus", out), 0) << out;
  EXPECT_NE(out.find("Folder popup \"Corvane\"\n  1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Help about Reports\"\t\"Help\""), std::string::npos) << out;
  size_t docPopup = out.find("Document popup \"Corvane\"");
  ASSERT_NE(docPopup, std::string::npos) << out;
  size_t check = out.find("\"Check attributes\"", docPopup);
  size_t help = out.find("\"Help about Reports\"", docPopup);
  EXPECT_LT(check, help) << out;
}

TEST_F(ExplorerTest, ModuleGetsTheSelectionTheClientBuilds) {
  // "Create Volumes" takes one document: with two it logs the count it was given and refuses.
  std::string out;
  EXPECT_EQ(Run("run \"Create Volumes\" --docs 'Proj\\060-M-12000/3' 'Proj/060-E-500/A'", out), 255) << out;
  EXPECT_NE(ModuleLog().find("\tcalling Volumes for 2 doc\n"), std::string::npos) << ModuleLog();
  // An unknown label or document is a clear error.
  EXPECT_NE(Run("run \"No such item\" --folder Proj", out), 0);
  EXPECT_NE(out.find("no folder menu item \"No such item\""), std::string::npos) << out;
  EXPECT_NE(Run("run \"Check attributes\" --docs 'Proj\\MISSING/1'", out), 0);
  EXPECT_NE(out.find("no document \"Proj\\MISSING/1\""), std::string::npos) << out;
  EXPECT_EQ(Run("run \"Check attributes\"", out), 2);
  EXPECT_NE(out.find("run needs --folder PATH or --docs PATH..."), std::string::npos) << out;
}

TEST_F(ExplorerTest, ExternalCommandReachesTheModule) {
  // Any name points the work folder at "testing" under TEMP and creates it.
  std::string out;
  EXPECT_EQ(Run("external nothing", out), 0) << out;
  EXPECT_TRUE(std::filesystem::is_directory(root + "/drive_c/Temp/testing"));
  EXPECT_EQ(Run("external Test", out), 0) << out;

  // Without TEMP the host gives the module the Windows session's folder of the user.
  unsetenv("TEMP");
  unsetenv("USERNAME");
  std::string user = getenv("USER") ? getenv("USER") : "";
  setenv("USER", "tester", 1);
  EXPECT_EQ(Run("external nothing", out), 0) << out;
  setenv("USER", user.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/drive_c/Users/tester/AppData/Local/Temp/testing"));
}

TEST_F(ExplorerTest, SearchListsWhatTheSavedSearchFinds) {
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", false, &error)) << error;
  HAADMSBUFFER criteria = aaApi_SQueryCriDataBufferAddCriterion(nullptr, 1, 0x10, nullptr, nullptr,
                                                                6, 11, 0, L"OTHER/1|060-M-12001/0");
  ASSERT_GT(aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), L"From Corvane", L"", criteria), 0);
  aaApi_DmsDataBufferFree(criteria);
  pwc::CloseDatasource();
  std::string out;
  ASSERT_EQ(Run("search \"From Corvane\"", out), 0) << out;
  EXPECT_EQ(out, "Proj\\060-M-12001/0\nProj\\OTHER/1\n");
  EXPECT_EQ(Run("search Nothing", out), 1);
}

TEST_F(ExplorerTest, MissingRegistryValueOrModuleIsAClearError) {
  std::string out;
  Write(root + "/system.reg", "Windows Registry Editor Version 5.00\r\n");
  EXPECT_EQ(Run("menus", out), 2);
  EXPECT_NE(out.find("no module registered: the registry value \"library\""), std::string::npos) << out;
  Registry("C:\\\\Elsewhere\\\\corvane.dll");
  EXPECT_EQ(Run("menus", out), 2);
  EXPECT_NE(out.find("the module \"C:\\Elsewhere\\corvane.dll\""), std::string::npos) << out;
  EXPECT_NE(out.find("does not exist"), std::string::npos) << out;
}

TEST(RevUpNames, LastCharacterAdvances) {
  struct {
    const char* drawingNo;
    bool alphabetic;
    const char* next;
  } rows[] = {
      {"060-M-12000/~", true, "060-M-12000/A"}, {"060-M-12000/B", true, "060-M-12000/C"},
      {"060-M-12000/Z", true, "060-M-12000/Z"}, {"060-M-12000/~", false, "060-M-12000/0"},
      {"060-M-12000/3", false, "060-M-12000/4"}, {"060-M-12000/9", false, "060-M-12000/10"},
  };
  for (auto& r : rows) EXPECT_EQ(explorer::NextRevisionName(r.drawingNo, r.alphabetic), r.next) << r.drawingNo;
}

}  // namespace
