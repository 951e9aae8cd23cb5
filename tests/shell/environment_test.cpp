// The environment set-up in process: program paths from the registry and the test hook.
#include "shell_fixture.h"

namespace {

// The variable's name contains a space. setenv accepts that, since it refuses only an empty name
// or one with '=' in it.
const char* kHook = "VELMORA_TABULON_DATA TESTINGAAAAAAAAAAAAAAAAAAAAAAAAA";

class EnvironmentTest : public ShellTest {
 protected:
  // Environment variables belong to the whole process. Left set, they would move the home and temp
  // folders that DefaultsWithoutKeys expects at their defaults.
  void TearDown() override {
    unsetenv(kHook);
    unsetenv("VELMORA_TABULON_DATA");
    unsetenv("TEMP");
    ShellTest::TearDown();
  }
};

TEST_F(EnvironmentTest, ProgramPathsFromTheRegistry) {
  // The three 08.11 keys differ on purpose: the first has no WorkspacePath, the second has every
  // value, and the third has no PathName. Backslashes are doubled once for the registry format and
  // again for the C++ literal.
  std::ofstream(root + "/system.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.05\\1]\r\n"
         "\"Pathname\"=\"C:\\\\Program Files\\\\Bentley\\\\Program\\\\MicroStation\\\\ustation.exe\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.11.05.17]\r\n"
         "\"PathName\"=\"C:\\\\A\\\\ustation.exe\"\r\n\"DisplayVersion\"=\"08.11.05.17\"\r\n"
         "\"ProgramPath\"=\"C:\\\\V5\\\\\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.11.09.578]\r\n"
         "\"PathName\"=\"C:\\\\B\\\\ustation.exe\"\r\n\"DisplayVersion\"=\"08.11.09.578\"\r\n"
         "\"ProgramPath\"=\"C:\\\\V9\\\\\"\r\n\"WorkspacePath\"=\"C:\\\\W9\\\\\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.11.10.1]\r\n"
         "\"DisplayVersion\"=\"08.11.10.1\"\r\n\"ProgramPath\"=\"C:\\\\V10\\\\\"\r\n"
         "\"WorkspacePath\"=\"C:\\\\W10\\\\\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\12.0\\Excel\\InstallRoot]\r\n"
         "\"Path\"=\"C:\\\\Office12\\\\\"\r\n";
  std::filesystem::create_directories(win::MapPath("E:\\Data"));
  setenv(kHook, "1", 1);
  setenv("VELMORA_TABULON_DATA", "E:\\Data", 1);
  setenv("TEMP", "C:\\T", 1);
  SetupEnvironment();

  EXPECT_EQ(HomeDir, "E:\\Data\\");
  EXPECT_EQ(SysDir, "E:\\Data\\sys\\");
  // Only E:\Data was created above, so the logs folder has to come from SetupEnvironment.
  EXPECT_TRUE(win::IsFolder("E:\\Data\\logs"));
  EXPECT_EQ(TempDir, "C:\\T\\corvanne\\");
  EXPECT_EQ(UploadDir, TempDir);
  EXPECT_EQ(UstnPath, "C:\\Program Files\\Bentley\\Program\\MicroStation\\ustation.exe");
  // The workspace is derived from the 08.05 path: lower-cased, cut after "bentley", with
  // "workspace\" added. The "Program\MicroStation" part drops out.
  EXPECT_EQ(UstnWorkspace, "c:\\program files\\bentley\\workspace\\");
  // The first 08.11 installation with a workspace path wins over later, higher ones.
  EXPECT_EQ(UstnV8iPath, "C:\\V9\\ustation.exe");
  EXPECT_EQ(UstnV8iWorkspace, "C:\\W9\\");
  // The registry holds only the folder; the program name is added to it.
  EXPECT_EQ(ExcelExe, "C:\\Office12\\EXCEL.EXE");
  EXPECT_EQ(ZipToolExe, "E:\\Data\\sys\\VelmoraZip.exe");
  EXPECT_EQ(UnzipToolExe, "E:\\Data\\sys\\VelmoraUnZip.exe");

  std::string path, subkey;
  EXPECT_EQ(UstnPathName0811(path), 1);
  EXPECT_EQ(path, "C:\\A\\ustation.exe");   // equal numbers: the first one found stays
  EXPECT_EQ(FindNewestSubkeyValue("SOFTWARE\\Bentley\\MicroStation", "09", "PathName", path, 256, subkey), 0);
  // A size of 5 leaves room for four characters and the terminator, so the value is cut to "C:\A".
  // The call still returns 1, so success does not mean the value is whole.
  EXPECT_EQ(ReadHklmString("SOFTWARE\\Bentley\\MicroStation\\08.11.05.17", "PathName", path, 5), 1);
  EXPECT_EQ(path, "C:\\A");
}

TEST_F(EnvironmentTest, DefaultsWithoutKeys) {
  std::ofstream(root + "/system.reg") << "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.05\\1]\r\n\"Pathname\"=\"D:\\\\ustn\\\\u.exe\"\r\n";
  std::filesystem::create_directories(win::MapPath("c:\\progra~1\\velmor~1\\Corvane\\PW_Cust"));
  // The module file is put in the default home before the set-up runs, because the last check
  // expects no warning about it.
  Put("c:\\progra~1\\velmor~1\\Corvane\\PW_Cust\\corvane.dll", "module");
  SetupEnvironment();
  EXPECT_EQ(HomeDir, "c:\\progra~1\\velmor~1\\Corvane\\PW_Cust\\");
  // This test sets no TEMP, so the temp folder falls under the home folder and is created there.
  EXPECT_EQ(TempDir, HomeDir + "temp\\");
  EXPECT_TRUE(win::IsFolder(HomeDir + "temp"));
  EXPECT_EQ(UstnPath, "D:\\ustn\\u.exe");
  EXPECT_EQ(UstnWorkspace, "c:\\progra~1\\bentley\\workspace\\");   // no "bentley" in the value
  EXPECT_EQ(UstnV8iPath, "");
  EXPECT_EQ(ExcelExe, "");
  EXPECT_EQ(Transcript(), "");   // the module file is there: no warning
}

}  // namespace
