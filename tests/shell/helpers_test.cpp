// File, text and folder helpers.
#include <sys/stat.h>

#include <cerrno>

#include <vector>

#include "shell/helpers.h"
#include "shell_fixture.h"

namespace {

// Fields count from 1, and a field past the end gives 0 and an empty text. Quotes are stripped and
// shield commas; an unclosed quote takes the rest of the line, so field 3 of that line does not
// exist. A last field stops at the line end ("x\ny" gives "x"), while one ended by a comma keeps a
// line break inside it ("x\ny,z" gives "x\ny").
TEST(Helpers, GetCsvField) {
  struct Case {
    const char* line;
    int n;
    int result;
    const char* field;
  } cases[] = {
      {"12,\"a,b\",x", 1, 1, "12"},
      {"12,\"a,b\",x", 2, 1, "a,b"},
      {"12,\"a,b\",x", 3, 1, "x"},
      {"12,\"a,b\",x", 4, 0, ""},
      {"a,b,last\r\n", 3, 1, "last"},
      {"a,\"quoted\"\r\n", 2, 1, "quoted"},
      {"a,\"never closed, at all\r\n", 2, 1, "never closed, at all"},
      {"a,\"never closed, at all", 3, 0, ""},
      {"\"", 1, 1, ""},
      {"a,", 2, 1, ""},
      {"", 1, 1, ""},
      {"x\ny", 1, 1, "x"},
      {"x\ny,z", 1, 1, "x\ny"},
  };
  for (const Case& c : cases) {
    // The seed text shows that a failed look-up clears the output instead of leaving it as it was.
    std::string field = "stale";
    EXPECT_EQ(GetCsvField(c.line, c.n, field), c.result) << c.line << " #" << c.n;
    EXPECT_EQ(field, c.field) << c.line << " #" << c.n;
  }
}

// XmlUnescape makes a single pass, so "&amp;amp;" ends as "&amp;" and is not unescaped again;
// "&lt;" is left alone. CommasToSemicolons keeps a piece of 254 characters but drops one of 255,
// leaving just "a;".
TEST(Helpers, TextCleaning) {
  struct Case {
    void (*fn)(std::string&);
    std::string in, out;
  } cases[] = {
      {SanitizeText, "50% A&B, C", "50pc A_B_ C"},
      {SanitizeText, "C@D;'x\"", "CatD__x_"},
      {XmlUnescape, "A &amp; B &amp;amp; C", "A & B &amp; C"},
      {XmlUnescape, "10&#x00b0; and 20&#x00b0; &lt;", "10\xB0 and 20\xB0 &lt;"},
      {CommasToSemicolons, "a,b,,c", "a;b;;c"},
      {CommasToSemicolons, "a," + std::string(255, 'x'), "a;"},
      {CommasToSemicolons, "a," + std::string(254, 'x'), "a;" + std::string(254, 'x')},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    c.fn(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
  // Growing replacements stop at the 511 characters a text holds.
  std::string grown(400, '%');
  SanitizeText(grown);
  std::string expected;
  // 400 percent signs would grow to 800 characters. 256 pairs make 512, one more than fits, so the
  // expected text ends in the middle of a pair, on "p".
  for (int i = 0; i < 256; ++i) expected += "pc";
  EXPECT_EQ(grown, expected.substr(0, 511));
}

// Only a dot in the last path part counts as an extension, so "C:\a.b\file" has none and gets
// ".txt" added. A leading dot does not count either: ".x" becomes ".x.txt". Both slash directions
// separate parts, and a lone "\" survives the stripping of trailing slashes.
TEST(Helpers, PathTexts) {
  struct Case {
    const char* what;
    std::string in;
    const char* arg;
    int result;
    const char* out;
  } cases[] = {
      {"setext", "C:\\a.b\\file", "txt", 1, "C:\\a.b\\file.txt"},
      {"setext", "report.xls", ".csv", 1, "report.csv"},
      {"setext", "C:/a.b/file", "txt", 1, "C:/a.b/file.txt"},
      {"setext", "x", "txt", 0, "x"},
      {"setext", ".x", "txt", 1, ".x.txt"},
      {"name", "C:\\x/y:z", "", 1, "z"},
      {"name", "plain", "", 1, "plain"},
      {"ext", "C:\\a.b\\file.DGN", "", 1, "DGN"},
      {"ext", "C:\\a.b\\file", "", 0, ""},
      {"noslash", "C:\\a\\/\\", "", 1, "C:\\a"},
      {"noslash", "\\", "", 1, "\\"},
      {"slash", "C:\\a", "", 1, "C:\\a\\"},
      {"slash", "", "", 1, ""},
  };
  for (const Case& c : cases) {
    // SetFileExtension edits its text in place, so the output starts as the input. For the other
    // helpers this also shows that they overwrite what was there, as GetFileExtension does with ""
    // when it finds no extension.
    std::string out = c.in;
    int r = 0;
    if (std::string(c.what) == "setext") r = SetFileExtension(out, c.arg);
    if (std::string(c.what) == "name") r = FileNameFromPath(c.in, out);
    if (std::string(c.what) == "ext") r = GetFileExtension(c.in, out);
    // These two helpers return the text itself and have no result code, so r is set to the 1 that
    // their cases expect.
    if (std::string(c.what) == "noslash") out = WithoutSlash(c.in), r = 1;
    if (std::string(c.what) == "slash") out = WithSlash(c.in), r = 1;
    EXPECT_EQ(r, c.result) << c.what << " " << c.in;
    EXPECT_EQ(out, c.out) << c.what << " " << c.in;
  }
}

class HelperFiles : public ShellTest {};

TEST_F(HelperFiles, ReadLineAndStringLists) {
  // The NUL is added as a single character, because inside the literal it would end the C string
  // there and drop the text after it.
  std::string withNul = std::string("first\r\n\r\n\r\nsecond\rthird") + '\0' + "fourth\n" +
                        std::string(600, 'L') + "\nend";
  Put("C:\\t\\lines.txt", withNul);
  std::FILE* f = win::OpenFile("C:\\t\\lines.txt", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::wstring> got;
  // ReadLine runs before each test of the condition. Blank lines in the file are skipped, so an
  // empty text can serve as the end mark.
  for (std::wstring line; ReadLine(f, line), !line.empty();) got.push_back(line);
  std::fclose(f);
  // CR, LF and NUL all end a line, and the 600 letters come back in two parts, 512 and then 88.
  EXPECT_EQ(got, (std::vector<std::wstring>{L"first", L"second", L"third", L"fourth",
                                            std::wstring(512, L'L'), std::wstring(88, L'L'), L"end"}));

  // no_touch_atts.txt: CR LF ends, blank lines, a name with a trailing blank, no end of line.
  Put("C:\\t\\no_touch_atts.txt", "DOC_NO\r\n\r\nTITLE \r\n\r\n  \r\nREV\x01\x02\r\nLAST\xE4");
  // The old entry must vanish: a successful load replaces the list and does not add to it.
  StringList list = {L"old"};
  EXPECT_EQ(LoadStringList("C:\\t\\no_touch_atts.txt", list), 1);
  // Empty lines are dropped, but a line of blanks and a trailing blank are kept. The control
  // characters after REV are gone, and byte E4 becomes the letter with that code.
  EXPECT_EQ(list, (StringList{L"DOC_NO", L"TITLE ", L"  ", L"REV", L"LAST\u00e4"}));
  EXPECT_EQ(IsInStringList("TITLE ", list), 1);
  EXPECT_EQ(IsInStringList("TITLE", list), 0);
  EXPECT_EQ(IsInStringList("doc_no", list), 0);
  // A failed load leaves the list alone, so the five entries read before are still there.
  EXPECT_EQ(LoadStringList("C:\\t\\missing.txt", list), 0);
  EXPECT_EQ(list.size(), 5u);
}

TEST_F(HelperFiles, EmptyFolderKeepsSubFolders) {
  Put("C:\\work\\a.txt", "a");
  Put("C:\\work\\noext", "b");
  Put("C:\\work\\ro.txt", "c");
  Put("C:\\work\\sub\\inner.txt", "d");
  // A read-only file must be deleted as well; the *.txt check below would find it if it stayed.
  ASSERT_TRUE(win::SetReadOnly("C:\\work\\ro.txt", true));
  EXPECT_EQ(EmptyFolder("C:\\work"), 1);
  EXPECT_EQ(FileExists("C:\\work\\*.*"), 1);   // the sub-folder
  EXPECT_EQ(FileExists("C:\\work\\*.txt"), 0);
  EXPECT_EQ(FileExists("C:\\work\\noext"), 0);
  // The file inside the sub-folder survives, and the look-up ignores upper and lower case.
  EXPECT_EQ(FileExists("C:\\WORK\\SUB\\INNER.TXT"), 1);
  EXPECT_EQ(EmptyFolder(""), 0);
}

TEST_F(HelperFiles, CopyAndAppend) {
  Put("C:\\a\\src.txt", std::string(1300, 's'));
  Put("C:\\a\\dst.txt", "head");
  EXPECT_EQ(AppendFile("C:\\a\\src.txt", "C:\\a\\dst.txt"), 1);
  EXPECT_EQ(Slurp(win::MapPath("C:\\a\\dst.txt")), "head" + std::string(1300, 's'));
  EXPECT_EQ(AppendFile("C:\\a\\missing.txt", "C:\\a\\dst.txt"), 0);
  // With 1 as the last argument an existing target is refused, so the first copy works and the
  // same call repeated fails.
  EXPECT_EQ(CopyFileAndWait("C:\\a\\src.txt", "C:\\a\\copy.txt", 1), 1);
  EXPECT_EQ(CopyFileAndWait("C:\\a\\src.txt", "C:\\a\\copy.txt", 1), 0);   // exists
  EXPECT_EQ(CopyFileAndWait("C:\\a\\src.txt", "C:\\a\\none\\copy.txt", 0), 0);
  // The log says why, in the system's words.
  const std::string log = Slurp(root + "/test.log");
  EXPECT_NE(log.find("\tcant copyfileA C:\\a\\src.txt to C:\\a\\copy.txt: File exists\n"), std::string::npos) << log;
  EXPECT_NE(log.find("C:\\a\\none\\copy.txt: No such file or directory\n"), std::string::npos) << log;
  EXPECT_EQ(RenameFile("C:\\a\\copy.txt", "C:\\a\\moved.txt"), 1);
  EXPECT_EQ(FileExists("C:\\a\\moved.txt"), 1);
}

// A refused file call leaves the system's reason for its log line, also where the refusal is the
// stand-in's own (a folder where a file is asked for, a name taken); before each call the reason
// is cleared, so that a call that leaves none shows "reason unknown".
TEST_F(HelperFiles, ARefusedFileCallLeavesItsReason) {
  Put("C:\\r\\file.txt", "f");
  Put("C:\\r\\other.txt", "o");
  // This file keeps the folder from being empty, which is what gives its removal the reason
  // "Directory not empty".
  Put("C:\\r\\full\\inner.txt", "i");
  // The calls are plain function pointers, which a lambda converts to only when it captures
  // nothing; the paths are therefore written out in each case.
  struct Case {
    const char* what;
    bool (*call)();
    const char* reason;
  } cases[] = {
      {"delete a folder", [] { return win::DeleteFile("C:\\r\\full"); }, "Is a directory"},
      {"move onto another file", [] { return win::MoveFile("C:\\r\\file.txt", "C:\\r\\other.txt"); },
       "File exists"},
      {"folder tree where a file is", [] { return win::CreateFolderTree("C:\\r\\file.txt\\sub"); },
       "Not a directory"},
      {"folder where a file is", [] { return win::CreateFolder("C:\\r\\file.txt"); }, "File exists"},
      {"write into a missing folder",
       [] {
         // The file is closed if the open succeeds after all, so a failing case does not leave it
         // open for the cases after it.
         std::FILE* f = win::OpenFile("C:\\r\\none\\new.txt", "wb");
         if (f) std::fclose(f);
         return f != nullptr;
       },
       "No such file or directory"},
      {"open a folder as a file",
       [] {
         std::FILE* f = win::OpenFile("C:\\r\\full", "rb");
         if (f) std::fclose(f);
         return f != nullptr;
       },
       "Is a directory"},
      {"remove a folder with files", [] { return win::RemoveFolder("C:\\r\\full"); }, "Directory not empty"},
      {"read-only a missing file", [] { return win::SetReadOnly("C:\\r\\none.txt", true); },
       "No such file or directory"},
      {"copy onto a folder", [] { return win::CopyFile("C:\\r\\file.txt", "C:\\r\\full", false); },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(FileErrorText(), c.reason) << c.what;
  }
  errno = 0;
  EXPECT_EQ(FileErrorText(), "reason unknown");
}

TEST_F(HelperFiles, BrowseForFolder) {
  // The script holds one line for each dialog, in the order they are shown: the first picks a path
  // of 312 characters, the second presses Cancel.
  std::ofstream(root + "/ui.txt") << "folder | title=Pick the folder | path=D:\\Drawings\\" << std::string(300, 'x')
                                  << "\nfolder | title=Pick the folder | press=Cancel\n";
  setenv("CORVANE_UI_SCRIPT", (root + "/ui.txt").c_str(), 1);
  std::string path = "stale";
  EXPECT_EQ(BrowseForFolder(path, "C:\\ignored", "Pick the folder"), 1);
  // The path is cut to 255 characters: 12 for "D:\Drawings\" and 243 of the 300 that follow.
  EXPECT_EQ(path, "D:\\Drawings\\" + std::string(243, 'x'));   // 255 characters
  // Seeded again so that the cancelled dialog can be seen to leave the path untouched.
  path = "stale";
  EXPECT_EQ(BrowseForFolder(path, "", "Pick the folder"), 0);
  EXPECT_EQ(path, "stale");
  // Environment variables outlast a test within the process, so the script must not stay set for
  // the tests that follow.
  unsetenv("CORVANE_UI_SCRIPT");
}

}  // namespace
