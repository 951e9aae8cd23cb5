// The drawing editor (dgnwalk) and the compound-file writer beside the reader: fields rewritten in
// place, caches re-packed, every other stream kept byte for byte (checked with olefile too); the
// document-record reader of the stand-in; the batch parameter text and the runner's final line feed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/bounded_wait.h"
#include "attributes/populateedf.h"
#include "attributes/ustnbatch.h"
#include "common/temp_prefix.h"
#include "docrecord.h"
#include "dgnwalk/dgnwalk.h"
#include "populate_edf_drawings.h"
#include "shell/environment.h"
#include "shell/progress.h"
#include "shell/runner.h"

namespace populateedf {
namespace {

// Fixture for the editor tests: each drawing is written under the temporary root, opened by a
// DrawingEditor, changed and saved under a second name, and the saved file is read again. The
// record, parameter and runner tests below share the file but do not go through the editor, and
// the two that need no folder are plain TESTs.
class EditorTest : public corvane_test::TempPrefixTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = root + "/" + name;
    WriteText(path, bytes);
    return path;
  }
  // Every text's first field after the title cell, as the editor reads it.
  static std::vector<std::string> Fields(dgnwalk::DrawingEditor& e) {
    std::vector<std::string> out;
    for (const dgnwalk::TextRef& t : e.TitleCellTexts()) {
      std::string v;
      // A text without a field still gets an entry, so index n - 1 in the result stays text number
      // n.
      out.push_back(e.FirstField(t, v) ? v : "<none>");
    }
    return out;
  }
};

TEST_F(EditorTest, FieldsAreRewrittenPaddedAndCutAcrossCaches) {
  TitleDrawing d = OldDrawing();
  // BuildTitleDrawing makes 55 graphic elements here: four around the border, the title header, 43
  // texts, the signature header and six texts. At seven a cache that is about eight caches, and
  // the check below asks for more than five.
  d.perCache = 7;   // the title cell's texts run over several caches
  const std::string path = Write("a.dgn", BuildTitleDrawing(d));
  dgnwalk::DrawingEditor e;
  ASSERT_EQ(e.Open(path), dgnwalk::OpenResult::Ok);
  ASSERT_GT(e.GraphicCaches().size(), 5u);
  std::string cell;
  std::vector<dgnwalk::TextRef> texts = e.TitleCellTexts(&cell);
  ASSERT_EQ(texts.size(), 49u);   // 43 title texts, then the signature cell's six
  EXPECT_EQ(cell, d.cellName);

  // Text numbers count from 1. The stored value always has the field's width: text 2 is 24 wide,
  // so nine letters gain 15 blanks; text 6 is one wide, so MECH becomes M and reports a cut; an
  // empty value turns text 9 into five blanks.
  const struct {
    int text;
    std::string value, stored;
    bool cut;
  } cases[] = {
      {2, "NEW TITLE", "NEW TITLE" + std::string(15, ' '), false},
      {1, "660", "660", false},
      {6, "MECH", "M", true},
      {9, "", "     ", false},
      {42, "B", "B ", false},
  };
  for (const auto& c : cases) {
    dgnwalk::FieldChange change;
    // The references were collected before the first change, so they have to stay usable while
    // earlier rounds of this loop rewrite other fields.
    ASSERT_TRUE(e.SetEnterDataField(texts[size_t(c.text) - 1], c.value, change)) << c.text;
    EXPECT_EQ(change.newValue, c.stored) << c.text;
    EXPECT_EQ(change.cut, c.cut) << c.text;
  }
  std::string why;
  ASSERT_TRUE(e.Save(root + "/b.dgn", why)) << why;

  // A second editor reads the saved file, so the values compared come from disk and not from the
  // first editor's memory.
  dgnwalk::DrawingEditor again;
  ASSERT_EQ(again.Open(root + "/b.dgn"), dgnwalk::OpenResult::Ok);
  std::vector<std::string> after = Fields(again);
  ASSERT_EQ(after.size(), 49u);
  for (const auto& c : cases) EXPECT_EQ(after[size_t(c.text) - 1], c.stored);
  // Index 2 is text 3, the direct neighbour of the rewritten text 2; its 13 letters and 11 blanks
  // fill the 24 characters.
  EXPECT_EQ(after[2], "OLD TITLE TWO" + std::string(11, ' '));   // untouched text
  EXPECT_EQ(after[6], "PART" + std::string(20, ' '));
}

// Only the changed cache differs; every other stream has its bytes, and the changed cache inflates
// to the old elements with only the field's characters different.
TEST_F(EditorTest, OtherStreamsStayByteForByteAsOlefileReadsThem) {
  if (corvane_test::RunShell("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-olefile not installed";
  TitleDrawing d = OldDrawing();
  // Text 2 is the seventh graphic element, after four others, the title header and text 1. With 20
  // to a cache it falls in the first one, which is why a single stream name is expected below.
  d.perCache = 20;
  const std::string before = Write("a.dgn", BuildTitleDrawing(d));
  dgnwalk::DrawingEditor e;
  ASSERT_EQ(e.Open(before), dgnwalk::OpenResult::Ok);
  std::vector<dgnwalk::TextRef> texts = e.TitleCellTexts();
  dgnwalk::FieldChange change;
  ASSERT_TRUE(e.SetEnterDataField(texts[1], "CHANGED", change));
  std::string why;
  ASSERT_TRUE(e.Save(root + "/b.dgn", why)) << why;
  // Equal streams are skipped. For one that differs, the script steps over the 16 bytes ahead of
  // the zlib data, inflates both sides and prints the name, whether the inflated lengths and those
  // 16 bytes match, and the new bytes from the first difference to the last.
  const std::string script = Write("cmp.py",
                                   "import olefile,zlib,sys\n"
                                   "a=olefile.OleFileIO(sys.argv[1]); b=olefile.OleFileIO(sys.argv[2])\n"
                                   "sa=sorted('/'.join(p) for p in a.listdir()); sb=sorted('/'.join(p) for p in b.listdir())\n"
                                   "assert sa==sb,(sa,sb)\n"
                                   "for s in sa:\n"
                                   "  x=a.openstream(s).read(); y=b.openstream(s).read()\n"
                                   "  if x==y: continue\n"
                                   "  ux=zlib.decompress(x[16:]); uy=zlib.decompress(y[16:])\n"
                                   "  diff=[i for i in range(len(ux)) if ux[i]!=uy[i]]\n"
                                   "  print(repr(s), len(ux)==len(uy), x[:16]==y[:16], uy[diff[0]:diff[-1]+1])\n");
  int code = 0;
  std::string out = Shell("/usr/bin/python3 " + Quote(script) + " " + Quote(before) + " " + Quote(root + "/b.dgn"), code);
  ASSERT_EQ(code, 0) << out;
  // The old value OLD TITLE ONE has 13 letters and the new one seven, so the differing span is
  // CHANGED and six blanks. The blanks after that were there before and do not show.
  EXPECT_EQ(out, "'Dgn-Md/#000000/Dgn^G/\\x051' True True b'CHANGED      '\n");
}

TEST_F(EditorTest, RefusedFilesAndDrawingsWithoutTitleCell) {
  // A well-formed compound file without the design storages, so it must be told apart from bytes
  // that are no compound file at all.
  std::string notV8 = dgnbuild::WriteCompoundFile({dgnbuild::StreamNode(u"Contents", "abc")});
  std::string good = BuildTitleDrawing(OldDrawing());
  // A graphic cache whose compressed bytes do not inflate.
  dgnbuild::Node graphics = dgnbuild::StorageNode(u"Dgn^G");
  // The literal is split after \x05 because a hex escape takes every hex digit that follows and
  // would swallow the 1. The data has 16 leading bytes and a valid zlib header, so the failure
  // comes from the compressed body.
  graphics.children.push_back(dgnbuild::StreamNode(u"\x05" u"1", std::string(16, '\0') + "\x78\x9C" + std::string(40, 'x')));
  dgnbuild::Node model = dgnbuild::StorageNode(u"#000000");
  model.children.push_back(graphics);
  // The nesting gives Dgn-Md/#000000/Dgn^G, the path at which the olefile test finds a real
  // graphic cache, so the editor reaches the bad stream.
  dgnbuild::Node md = dgnbuild::StorageNode(u"Dgn-Md");
  md.children.push_back(model);
  std::string badCache = dgnbuild::WriteCompoundFile({md});
  // The cut case keeps 300 bytes, less than the 512-byte header of a compound file, so it counts
  // as no compound file although its first bytes are right.
  const struct {
    const char* name;
    std::string bytes;
    dgnwalk::OpenResult result;
  } cases[] = {
      {"text.dgn", "this is not a design file\n", dgnwalk::OpenResult::NotCompound},
      {"other.dgn", notV8, dgnwalk::OpenResult::NotV8},
      {"cut.dgn", good.substr(0, 300), dgnwalk::OpenResult::NotCompound},
      {"cache.dgn", badCache, dgnwalk::OpenResult::Damaged},
  };
  for (const auto& c : cases) {
    dgnwalk::DrawingEditor e;
    EXPECT_EQ(e.Open(Write(c.name, c.bytes)), c.result) << c.name;
  }
  dgnwalk::DrawingEditor missing;
  EXPECT_EQ(missing.Open(root + "/none.dgn"), dgnwalk::OpenResult::Unreadable);

  // Title cells by name: v4 and v5 count, an older one or none gives no texts.
  const struct {
    // The name matters only when the title flag is set; without it the builder writes no title
    // header, and the 43 texts follow the border cell.
    std::string name;
    bool title;
    size_t texts;
  } cells[] = {{"G-A1 TITLE DATA INFILL (5 DIGITS) v4", true, 49},
               {"G-B1 TITLE DATA INFILL (5 DIGITS) v5", true, 49},
               {"G-A1 TITLE DATA INFILL (5 DIGITS) v3", true, 0},
               {"anything", false, 0}};
  for (const auto& c : cells) {
    TitleDrawing d = OldDrawing();
    d.cellName = c.name;
    d.titleCell = c.title;
    dgnwalk::DrawingEditor e;
    ASSERT_EQ(e.Open(Write("t.dgn", BuildTitleDrawing(d))), dgnwalk::OpenResult::Ok);
    // The zero cases still contain the 43 texts and the six signature texts, so the signature cell
    // alone must not yield any.
    EXPECT_EQ(e.TitleCellTexts().size(), c.texts) << c.name;
  }
}

TEST_F(EditorTest, TextWithoutFieldIsLeft) {
  dgnbuild::ModelSpec m;
  dgnbuild::TextSpec plain;
  plain.text = "NO FIELD";
  // FieldText sets the same flag for the title texts; the only difference here is that no field is
  // given.
  plain.component = true;
  m.graphics = {dgnbuild::CellHeader("G-A1 TITLE DATA INFILL (5 DIGITS) v4"), dgnbuild::Text(plain)};
  dgnbuild::DesignSpec spec;
  spec.models.push_back(m);
  dgnwalk::DrawingEditor e;
  ASSERT_EQ(e.Open(Write("p.dgn", dgnbuild::BuildDesignFile(spec))), dgnwalk::OpenResult::Ok);
  std::vector<dgnwalk::TextRef> texts = e.TitleCellTexts();
  // The text is listed even without a field; the refusal comes from SetEnterDataField, which must
  // also leave the editor unchanged.
  ASSERT_EQ(texts.size(), 1u);
  dgnwalk::FieldChange change;
  EXPECT_FALSE(e.SetEnterDataField(texts[0], "X", change));
  EXPECT_FALSE(e.Changed());
}

TEST(DocRecord, ElementsAreReadBoundedAndDecoded) {
  std::map<std::string, std::string> v;
  // Names are matched without regard to case and stored in capitals, and the first of two equal
  // names wins, so TITLE1 keeps the value of title1. An element without its end tag is dropped,
  // and so is whatever follows the closing dmsDocRecord.
  ASSERT_TRUE(ustation::ParseDocRecord("<?xml version=\"1.0\"?>\r\n<dmsDocRecord>\r\n"
                                       "\t<filename>a.dgn</filename>\r\n"
                                       "\t<title1>A &#38; B &lt;1&gt;; C&#44; D</title1>\r\n"
                                       "\t<SCALE></SCALE>\r\n"
                                       "\t<TITLE1>second</TITLE1>\r\n"
                                       "\t<broken>no end tag\r\n"
                                       "\t<TITLE2>" + std::string(300, 'x') + "</TITLE2>\r\n"
                                       "</dmsDocRecord>\r\n\t<TITLE3>after</TITLE3>\r\n",
                                       v));
  EXPECT_EQ(v["TITLE1"], "A & B <1>; C, D");   // the writer's comma reference too
  // The count comes before the lookup because operator[] on a map inserts a missing key and would
  // make this check pass by itself.
  EXPECT_EQ(v.count("SCALE"), 1u);
  EXPECT_EQ(v["SCALE"], "");
  // 300 characters go in and 255 are kept.
  EXPECT_EQ(v["TITLE2"].size(), 255u);
  EXPECT_EQ(v.count("BROKEN"), 0u);
  EXPECT_EQ(v.count("TITLE3"), 0u);
  EXPECT_FALSE(ustation::ParseDocRecord("<TITLE1>x</TITLE1>\n", v));
  // A letter outside the code page comes as its reference: the 8-bit text has '?' for it.
  ASSERT_TRUE(ustation::ParseDocRecord("<dmsDocRecord>\n<TITLE3>&#321;\xF3" "d&#378; &#10;&#9999999999;</TITLE3>\n</dmsDocRecord>\n", v));
  // References 321 and 378 become question marks and the raw byte passes through. The line feed
  // reference and the number too large for 32 bits stay as they were written.
  EXPECT_EQ(v["TITLE3"], "?\xF3" "d? &#10;&#9999999999;");
}

TEST(UstnParameters, TextsOfTheThreeRuns) {
  // The second argument of Application decides whether its part is quoted, and Text(true) ends the
  // line with a line feed.
  EXPECT_EQ(UstnParameters()
                .Workspace("c:\\ws\\")
                .Application("C:\\t\\populate.ma", true)
                .Input('S', "C:\\t\\populate.cmd")
                .Input('L', "C:\\t\\pop.log")
                .Input('D', "C:\\t\\a.dgn")
                .Text(true),
            "-wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1 \"-wrc:\\ws\\\" \"-waC:\\t\\populate.ma\" "
            "\"-iSC:\\t\\populate.cmd\" \"-iLC:\\t\\pop.log\" \"-iDC:\\t\\a.dgn\"\n");
  // Passing true to the constructor swaps the two leading -ws settings; a Flag is written without
  // quotes, unlike an Input.
  EXPECT_EQ(UstnParameters(true).Application("RULEMELD", false).Input('J', "C:\\j.txt").Flag("CERTIFY").Text(true),
            "-wsPW_DISABLE_INTEGRATION=1 -wsMS_OTWREG_NOCHECK=1 -waRULEMELD \"-iJC:\\j.txt\" -iCERTIFY\n");
  EXPECT_EQ(UstnParameters().Application("REVQUASH", true).Input('K', "Title").Text(false),
            "-wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1 \"-waREVQUASH\" \"-iKTitle\"");
}

// A parameter text ending in one line feed runs without it; a line feed inside is still refused.
TEST_F(EditorTest, RunnerDropsTheFinalLineFeed) {
  const std::string record = root + "/record";
  setenv("CORVANE_USTATION_RECORD", record.c_str(), 1);
  // Starts at 7 so that the zero checked below must have been written by the run.
  int32_t status = 7;
  EXPECT_EQ(RunAndWaitA(USTATION, "-wsA=1 \"-waNOSUCH\" \"-iL/dev/null\"\n", &status, 0), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(record + "/run1.args"), "-wsA=1\n-waNOSUCH\n-iL/dev/null\n");
  EXPECT_EQ(RunAndWaitA(USTATION, "-waNOSUCH\n\"-iL/dev/null\"\n", &status, 0), -1);
  // No second record means the refused text never started the program.
  EXPECT_FALSE(std::filesystem::exists(record + "/run2.args"));
  unsetenv("CORVANE_USTATION_RECORD");
}

// A command script that cannot be created stops the command with its box, and the progress window
// goes with it.
TEST_F(EditorTest, StopAtTheScriptClosesTheProgressWindow) {
  setenv("TEMP", "C:\\Temp", 1);
  // A folder standing where the script file belongs makes its creation fail.
  std::filesystem::create_directories(root + "/drive_c/Temp/FieldFill/populate.cmd");
  // Without this default-user file the command would stop earlier, at its missing default user
  // box.
  WriteText(root + "/drive_c/ws/users/untitled.ucf", "default user");
  UstnWorkspace = "C:\\ws\\";
  // The boxes are answered in order: the confirmation first, then the fatal error that ends the
  // command.
  WriteText(root + "/ui.script",
            "box | text~Populate this? | press=OK\nbox | caption=Corvane FieldFill | text~Fatal error on cmdfile | press=OK\n");
  setenv("CORVANE_UI_SCRIPT", (root + "/ui.script").c_str(), 1);
  setenv("CORVANE_UI_TRANSCRIPT", (root + "/transcript.txt").c_str(), 1);
  const uint32_t projects[] = {2}, documents[] = {1}, records[] = {0};
  PopulateDrawingEDFs(projects, documents, records, 1);
  EXPECT_NE(ReadText(root + "/transcript.txt").find("Fatal error on cmdfile"), std::string::npos);
  EXPECT_EQ(SharedProgressDialog.GetSafeHwnd(), nullptr);
  EXPECT_EQ(UstnWorkspace, "C:\\ws");   // the default-user check keeps it without its backslash
  unsetenv("TEMP");
}

}  // namespace
}  // namespace populateedf
