// "Bulk Attribute Update" end to end through pwexplorer: the rows come from the list file in its
// order, the client's edit fields appear under their row labels, and OK writes every ticked
// value into every selected document.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace attchecks {
namespace {

const char kFolder[] = "Projects\\Plant\\Drawings";

class BulkRun : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // The list names TITLE1 before DESCRIPTION, the table has them the other way round; a name
    // that is no column is passed over, and so is the empty line at the end.
    WriteText(home / "sys" / "bulk_attributes.txt", "TITLE1\r\ndescription\r\nNO_SUCH_COLUMN\nDRAWING_NO\nREVISION_STATUS\n");
    WriteText(home / "sys" / "no_touch_atts.txt", "REVISION_STATUS\n");
    std::string seed = "folder | " + std::string(kFolder) + "\nfolder | Projects\\Plant\\Other\n";
    for (const char* name : {"660-M-20001/A", "660-M-20002/A", "660-M-20003/A"})
      seed += SeedDoc(kFolder, name,
                      {{"DRAWING_NO", name}, {"TITLE1", std::string("TITLE OF ") + name}, {"DESCRIPTION", "OLD"},
                       {"REVISION_STATUS", "APPROVED"}});
    seed += SeedDoc("Projects\\Plant\\Other", "660-M-20009/A", {{"DRAWING_NO", "660-M-20009/A"}, {"TITLE1", "ELSEWHERE"}});
    Seed(seed);
  }
  std::vector<std::string> Docs() const {
    std::vector<std::string> docs;
    for (const char* name : {"660-M-20001/A", "660-M-20002/A", "660-M-20003/A"})
      docs.push_back(std::string(kFolder) + "\\" + name);
    return docs;
  }
};

TEST_F(BulkRun, TickedValuesGoIntoEveryDocumentInListOrder) {
  // DESCRIPTION is ticked and set; TITLE1 is ticked twice (so left alone) after a new text was
  // typed while it was writable.
  const std::string script =
      "dialog | title=Attributes | Title 1 tick=1 | Title 1=TYPED | Title 1 tick=0 | Description tick=1 | "
      "Description=NEW TEXT | press=OK\n";
  ASSERT_EQ(Run("Bulk Attribute Update", Docs(), script), 0) << output << Transcript();
  for (const std::string& doc : Docs()) {
    Atts atts = Attributes(doc);
    EXPECT_EQ(atts["DESCRIPTION"], "NEW TEXT") << doc;
    EXPECT_EQ(atts["TITLE1"], "TITLE OF " + doc.substr(doc.rfind('\\') + 1)) << doc;
    EXPECT_EQ(atts["REVISION_STATUS"], "APPROVED") << doc;
  }
  // Rows in list order, the first document's values, no tick box for the protected attribute
  // nor for the one whose definition says it may not be changed.
  const std::string t = Transcript();
  EXPECT_NE(t.find("dialog | title=Attributes | 65535=Title 1 | Title 1 tick=0 | Title 1=TYPED | "
                   "65535=Description | Description tick=1 | Description=NEW TEXT | 65535=Drawing number | "
                   "Drawing number=660-M-20001/A | 65535=REVISION_STATUS | REVISION_STATUS=APPROVED | press=OK"),
            std::string::npos)
      << t;
  EXPECT_NE(Logs().find("\tAttrToModify Read NO_SUCH_COLUMN\n"), std::string::npos);
}

TEST_F(BulkRun, FieldsAreSettableOnlyWhileTicked) {
  ASSERT_EQ(Run("Bulk Attribute Update", Docs(), "dialog | title=Attributes | Description=SNEAKY | press=OK\n"), 3)
      << output;
  EXPECT_NE(Transcript().find("control \"Description\" is read-only"), std::string::npos) << Transcript();
  EXPECT_EQ(Attributes(Docs()[0])["DESCRIPTION"], "OLD");
}

TEST_F(BulkRun, WrongSelectionOrMissingListChangesNothing) {
  std::vector<std::string> mixed = Docs();
  mixed.push_back("Projects\\Plant\\Other\\660-M-20009/A");
  ASSERT_EQ(Run("Bulk Attribute Update", mixed,
                "box | caption=Corvane | text=Only documents selected from the same folder can be bulk modified. | "
                "press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Transcript().find("dialog |"), std::string::npos);

  std::filesystem::remove(home / "sys" / "bulk_attributes.txt");
  ASSERT_EQ(Run("Bulk Attribute Update", Docs(),
                "box | caption=Corvane | text=Bulk attribute update list file could not be opened for reading. | "
                "press=OK\n"),
            0)
      << output << Transcript();
  for (const std::string& doc : mixed) EXPECT_NE(Attributes(doc)["DESCRIPTION"], "NEW TEXT");
}

TEST_F(BulkRun, CancelWritesNothing) {
  ASSERT_EQ(Run("Bulk Attribute Update", Docs(),
                "dialog | title=Attributes | Description tick=1 | Description=NOPE | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes(Docs()[1])["DESCRIPTION"], "OLD");
}

}  // namespace
}  // namespace attchecks
