// stampfind, the watermark lister's stand-in, run as a program on built drawings.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "common/bounded_wait.h"
#include "cad_fixture.h"
#include "shell/runner.h"

namespace cadchecks_test {
namespace {

// Runs the program through the shell on drawings built for the test and compares the bytes of the
// listing it writes, its exit code and its error output.
class StampfindTest : public CadTest {
 protected:
  // Runs stampfind on Linux paths; the exit code as the runner sees it (sign-extended).
  int Stampfind(const std::string& design, const std::string& listing) {
    // Single quotes pass spaces and backslashes through the shell unchanged, which the Windows
    // paths below need. The error output file starts anew with each run.
    const std::string command = std::string("'") + STAMPFIND + "' '" + design + "' '" + listing + "' 2>'" + root +
                                "/stderr.txt'";
    const int status = corvane_test::RunShell(command.c_str());
    // Exit code 254 comes back as -2. A run that did not exit normally, or RunShell's own -1,
    // gives -1000, which lies outside int8_t and so cannot be taken for an exit code.
    return WIFEXITED(status) ? int(int8_t(WEXITSTATUS(status))) : -1000;
  }
  std::string Built(const std::string& name, const std::vector<dgnbuild::ModelSpec>& models) {
    return win::MapPath(Drawing(name, models));
  }
  // The lines from the first "Watermark Start" on.
  static std::string Blocks(const std::string& text) {
    std::string blocks;
    size_t at = 0;
    while ((at = text.find("Watermark Start", at)) != std::string::npos) {
      // 15 is the length of "Watermark End\r\n", 13 characters and the two of the line end, so the
      // End line is kept whole. Each Start needs its End after it; text between blocks is left
      // out.
      const size_t end = text.find("Watermark End\r\n", at) + 15;
      blocks += text.substr(at, end - at);
      at = end;
    }
    return blocks;
  }
};

TEST_F(StampfindTest, ListsEveryModelsBlocksAsTheReportDoes) {
  dgnbuild::ModelSpec second = Model({Watermark(4, "Dict A\\cfg")});
  second.number = 1;
  second.name = "Second";
  // The TITLE cell is no watermark, so the count is to be 2, one from each model.
  const std::string design = Built("two.dgn", {Model({dgnbuild::CellHeader("TITLE"), Watermark(1)}), second});
  const std::string listing = root + "/two.txt";
  ASSERT_EQ(Stampfind(design, listing), 0);
  const std::string text = Slurp(listing);
  // Compares all that stands before the first block: the file name without its folder, then the
  // count.
  EXPECT_EQ(text.substr(0, text.find("Watermark Start")), "two.dgn\r\nWatermarks=2\r\n");
  EXPECT_NE(text.find("Watermark Status=OK\r\n"), std::string::npos);
  EXPECT_NE(text.find("Watermark Status=Conform Failed\r\n"), std::string::npos);
  // The same blocks as sheetprobe's report of the file.
  const std::string report = root + "/two_report.txt";
  const std::string command = std::string("'") + SHEETPROBE + "' '" + design + "' -1 0 0 0 '" + report + "'";
  ASSERT_EQ(corvane_test::RunShell(command.c_str()), 0);
  // Only the blocks are compared, in their order, so other text in the report does not matter.
  EXPECT_EQ(Blocks(text), Blocks(Slurp(report)));
  const std::string blocks = Blocks(text);
  // Just two lines more than the blocks hold, the name and the count, so no line can stand between
  // or after the blocks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(blocks.begin(), blocks.end(), '\n') + 2);
}

TEST_F(StampfindTest, StatusWordsNoWatermarkAndFailures) {
  const struct {
    uint16_t status;
    uint32_t expiry;
    const char* word;
  } cases[] = {{1, 0, "OK"}, {0, 0, "Invalid"}, {2, 0, "File Modified"}, {2, 1000, "Watermark Expired"},
               {4, 0, "Conform Failed"}, {7, 0, "???"}};
  for (const auto& c : cases) {
    const std::string listing = root + "/wm.txt";
    ASSERT_EQ(Stampfind(Built("wm.dgn", {Model({Watermark(c.status, "d", c.expiry)})}), listing), 0);
    const std::string text = Slurp(listing);
    // rfind from position 0 can match only at the start, so this pins the first three lines.
    EXPECT_EQ(text.rfind("wm.dgn\r\nWatermarks=1\r\nWatermark Start\r\n", 0), 0u) << c.word;
    EXPECT_NE(text.find(std::string("\r\nWatermark Status=") + c.word + "\r\n"), std::string::npos) << c.word;
  }
  // A drawing without a watermark is no failure: the listing is still written, with a count of 0
  // and no block.
  ASSERT_EQ(Stampfind(Built("none.dgn", {Model({dgnbuild::CellHeader("TITLE")})}), root + "/none.txt"), 0);
  EXPECT_EQ(Slurp(root + "/none.txt"), "none.dgn\r\nWatermarks=0\r\n");

  Put("C:\\Temp\\v7.dgn", "an old design file");
  // Here the listing is written although the run fails, with one line in place of name and count.
  EXPECT_EQ(Stampfind(win::MapPath("C:\\Temp\\v7.dgn"), root + "/v7.txt"), -2);
  EXPECT_EQ(Slurp(root + "/v7.txt"), "NOT A v8 DGN\r\n");

  // An input that does not exist gives another code and no listing; the reason goes to the error
  // output.
  EXPECT_EQ(Stampfind(root + "/missing.dgn", root + "/missing.txt"), 1);
  EXPECT_FALSE(std::filesystem::exists(root + "/missing.txt"));
  EXPECT_NE(Slurp(root + "/stderr.txt").find("cannot read"), std::string::npos);
  // Only its own run folder was used under TEMP, and it is gone.
  for (const auto& e : std::filesystem::directory_iterator(root + "/drive_c/Temp"))
    EXPECT_EQ(e.path().filename().string().rfind("stampfind.", 0), std::string::npos) << e.path();
}

TEST_F(StampfindTest, WindowsPathsGoThroughTheMapping) {
  Drawing("Mapped.dgn", Model({Watermark(1)}));
  // Folder and file name differ in case from the drawing made above and are still to be found.
  ASSERT_EQ(Stampfind("c:\\TEMP\\mapped.DGN", "C:\\Temp\\mapped_wms.txt"), 0);
  // The listing repeats the name as it was given, mapped.DGN, not as the drawing was made.
  EXPECT_EQ(Slurp(win::MapPath("C:\\Temp\\mapped_wms.txt")).rfind("mapped.DGN\r\nWatermarks=1\r\n", 0), 0u);
}

TEST_F(StampfindTest, BothSpellingsOfItsPathReachIt) {
  // The CAD checks' spelling, then the attribute sheet's, as the module starts it.
  Drawing("Spelled.dgn", Model({Watermark(1)}));
  for (const char* program : {"..\\submittal\\System\\stampfind.exe", "..\\Submittal\\system\\stampfind.exe"}) {
    // Without this the listing left by the first spelling would satisfy the file check of the
    // second.
    win::DeleteFile("C:\\Temp\\out_0000_w.txt");
    // Starts as a failure, so the 0 expected below has to come from the run.
    int32_t status = 1;
    EXPECT_EQ(RunAndWaitA((HomeDir + program).c_str(), "\"C:\\Temp\\Spelled.dgn\" \"C:\\Temp\\out_0000_w.txt\"", &status, 200),
              0)
        << program;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(win::IsFile("C:\\Temp\\out_0000_w.txt")) << program;
  }
}

}  // namespace
}  // namespace cadchecks_test
