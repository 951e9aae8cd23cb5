// "ADDEQ" and "ADDVALVE" end to end: pwexplorer loads the add-in from a temporary prefix over a
// datasource seeded from the demo seed, the register dialog is answered from a UI script, and the
// entries' attribute values are read back with pwadmin.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "equipment_run.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

const char kPump[] = "Projects\\Equipment\\PU - Pump";
const char kEmbedded[] = "Projects\\Equipment\\PU - Pump\\Embedded";

// A parent entry with a modifier (TAGNO puts it after the sequence id), existing valves of both
// parents, a folder without "Embedded" and a few folder names of other shapes.
const char kExtraSeed[] =
    "document | Projects\\Equipment\\PU - Pump | 123-PU0042BA | file=123-PU0042BA.eqn | app=Equipment (Active)\n"
    "attr | TYPE | PU\nattr | TYPE_MOD | B\nattr | SEQID | 0042\nattr | SUFFIX | A\nattr | SITE | 123\n"
    "attr | TAGNO | 123-PU0042BA\nattr | EQUIPNO | PUB0042A\nattr | DESCR | Pump Booster\nattr | TYPE_COMBINED | PUB\n"
    "document | Projects\\Equipment\\PU - Pump\\Embedded | 123-PU0042BA-VM001 | file=123-PU0042BA-VM001.eqn\n"
    "document | Projects\\Equipment\\PU - Pump\\Embedded | 123-PU0042A-VM001 | file=123-PU0042A-VM001.eqn\n"
    "document | Projects\\Equipment\\PU - Pump\\Embedded | 123-PU0042A-VM002 | file=123-PU0042A-VM002.eqn\n"
    "attr | TAGNO | 123-PU0042A-VM002\n"
    "folder | Projects\\Equipment\\FA - Fan | env=Equipment\n"
    "document | Projects\\Equipment\\FA - Fan | 123-FA0042A | file=123-FA0042A.eqn\n"
    "folder | Projects\\Equipment\\PU | env=Equipment\n"
    "folder | Projects\\Equipment\\Pumps | env=Equipment\n"
    "folder | Projects\\Equipment\\PU - | env=Equipment\n"
    "folder | Pumps | env=Equipment\n";

class EquipmentRun : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = InstallEquipmentHome(base);
    SeedFile(std::string(CORVANE_SOURCE_DIR) + "/platform/pwadmin/demo.seed");
    SeedText(kExtraSeed, "extra.seed");
  }

  // Runs an external command on a folder (--folder) or a document (--docs); pwexplorer's exit code.
  int Run(const std::string& command, const std::string& where, const std::string& script,
          const std::string& extra = "") {
    return RunHost("external " + command + " " + where, script, extra);
  }
  int AddEquipment(const std::string& folder, const std::string& script, const std::string& extra = "") {
    return Run("ADDEQ", "--folder " + Quote(folder), script, extra);
  }
  int AddValve(const std::string& parent, const std::string& script) {
    return Run("ADDVALVE", "--docs " + Quote(parent), script);
  }

  // The entry's attribute values (first record) as name -> value; "" when the entry is missing.
  std::map<std::string, std::string> Attributes(const std::string& document, std::string* shown = nullptr) {
    const std::string out = Show(document);
    if (shown) *shown = out;
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    int records = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("attributes", 0) == 0) ++records;
      if (records != 1 || line.rfind("  ", 0) != 0) continue;
      std::istringstream words(line);
      std::string name, value;
      words >> name;
      std::getline(words, value);
      value.erase(0, value.find_first_not_of(' '));
      values[name] = value;
    }
    return values;
  }
  bool Exists(const std::string& document) {
    std::string shown;
    Attributes(document, &shown);
    return shown.find("name:") != std::string::npos;
  }

};

const char kChoose[] =
    "dialog | title=Equipment Register | Sequence Id Alloc Description=123-042 - Belt | Equipment Suffix=A | press=OK\n";
const char kCreated[] = "box | text=Document successfully created | press=OK\n";

TEST_F(EquipmentRun, AddEquipmentComposesAndCreatesTheEntry) {
  ASSERT_EQ(AddEquipment(kPump, kChoose + std::string(kCreated)), 0) << output << Transcript();
  const std::string t = Transcript();
  for (const char* shown : {"Equipment Type=PU", "Type modifier= |", "Description=Pump", "Status=Active",
                            "Asset Group=QMAR", "Site Code=123", "Equipment Number=PU0042A",
                            "Equipment Code=123-PU0042A"})
    EXPECT_NE(t.find(shown), std::string::npos) << shown << "\n" << t;
  std::string shown;
  auto a = Attributes(std::string(kPump) + "\\123-PU0042A", &shown);
  EXPECT_NE(shown.find("file name:    123-PU0042A.eqn"), std::string::npos) << shown;
  EXPECT_NE(shown.find("application:  Equipment (Active)"), std::string::npos) << shown;
  const std::map<std::string, std::string> expected = {
      {"TYPE", "PU"}, {"TAGNO", "123-PU0042A"}, {"EQUIPNO", "PU0042A"}, {"SEQID", "0042"}, {"SUFFIX", "A"},
      {"DESCR", "Pump"}, {"LEGACY", "Pump"}, {"STATUS", "Active"}, {"ASSET_GROUP", "QMAR"}, {"SITE", "123"},
      {"SITEDESC", "North Site Processing Plant"}, {"TYPE_MODDESC", "Belt"}};
  for (auto& [name, value] : expected) EXPECT_EQ(a[name], value) << name << "\n" << shown;
  EXPECT_EQ(a.count("SEQNO"), 0u) << shown;   // nothing of a valve's
  // The lookup lists were refreshed from the datasource's lookup folders.
  EXPECT_NE(ReadText(home / "sys" / "equipmentSeqId.txt").find("123-042"), std::string::npos);

  // The same entry again: refused in the dialog, which stays open, naming the document in the way and
  // what to do should a run that ended have left it half made; Cancel leaves it unchanged.
  ASSERT_EQ(AddEquipment(kPump, kChoose + std::string("box | text~The equipment 123-PU0042A already exists in this "
                                                      "folder\\n\\n | text~123-PU0042A is there already. Should a "
                                                      "run that ended have left it unfinished, check it, or delete it "
                                                      "by hand | press=OK\n"
                                                      "dialog | title=Equipment Register | press=Cancel\n")),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes(std::string(kPump) + "\\123-PU0042A"), a);
}

TEST_F(EquipmentRun, FolderNamesGiveTheDialogsDefaults) {
  struct Case {
    const char* folder;
    const char* shows;   // fragments of the dialog's transcript line, '|' kept
  } cases[] = {
      {"Projects\\Equipment\\AC - Air Conditioner", "Equipment Type=AC | Type modifier= |"},
      {"Projects\\Equipment\\PU", "Equipment Type=PU | Type modifier= |"},
      {"Projects\\Equipment\\Pumps", "Type modifier=m | Type combinations=Pum |"},
      {"Projects\\Equipment\\PU -", "Equipment Type=PU | Type modifier= |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddEquipment(c.folder, "dialog | title=Equipment Register | press=Cancel\n"), 0) << c.folder << output;
    EXPECT_NE(Transcript().find(c.shows), std::string::npos) << c.folder << "\n" << Transcript();
  }
  // No '/' in the path: the command ends before the dialog.
  EXPECT_EQ(AddEquipment("Pumps", ""), 0) << output;
  EXPECT_EQ(Transcript().find("dialog"), std::string::npos) << Transcript();
  EXPECT_NE(Logs().find("\tp1=NULL \n"), std::string::npos);
}

TEST_F(EquipmentRun, AddValveOffersFreeNumbersAndKeepsTheParentsValues) {
  ASSERT_EQ(AddEquipment(kPump, kChoose + std::string(kCreated)), 0) << output << Transcript();
  // The first free number is preselected: 001 and 002 exist.
  ASSERT_EQ(AddValve(std::string(kPump) + "\\123-PU0042A",
                     "dialog | title=Equipment Register | Sequence Id Alloc Description~123-042 - Belt | "
                     "Sequence No=003 | Duty=Raw Water | press=OK\n"
                     "box | text=Entry successfully created in the Embedded folder | press=OK\n"),
            0)
      << output << Transcript();
  std::string shown;
  auto v = Attributes(std::string(kEmbedded) + "\\123-PU0042A-VM003", &shown);
  EXPECT_NE(shown.find("application:  Equipment (Active)"), std::string::npos) << shown;
  const std::map<std::string, std::string> expected = {
      {"TYPE", "PU"}, {"TAGNO", "123-PU0042A-VM003"}, {"EQUIPNO", "PU0042A-VM003"}, {"SEQID", "0042"},
      {"SUFFIX", "A"}, {"SEQNO", "003"}, {"EQUIPVALVE", "VM"}, {"DESCR", "Pump"}, {"STATUS", "Active"},
      {"SITE", "123"}, {"DUTY", "Raw Water"}, {"PARENT_TYPE_MODDESC", "Belt"}, {"ASSET_GROUP", "QMAR"}};
  for (auto& [name, value] : expected) EXPECT_EQ(v[name], value) << name << "\n" << shown;

  // Again: 003 is taken now, so 004 comes first; the first valve stays as it was.
  ASSERT_EQ(AddValve(std::string(kPump) + "\\123-PU0042A",
                     "dialog | title=Equipment Register | Sequence No~004 | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes(std::string(kEmbedded) + "\\123-PU0042A-VM003"), v);
  EXPECT_FALSE(Exists(std::string(kEmbedded) + "\\123-PU0042A-VM004"));

  // A parent with a modifier: the free numbers and the valve follow its TAGNO 123-PU0042BA.
  ASSERT_EQ(AddValve(std::string(kPump) + "\\123-PU0042BA",
                     "dialog | title=Equipment Register | Sequence No~002 | press=OK\n"
                     "box | text=Entry successfully created in the Embedded folder | press=OK\n"),
            0)
      << output << Transcript();
  auto m = Attributes(std::string(kEmbedded) + "\\123-PU0042BA-VM002");
  EXPECT_EQ(m["TAGNO"], "123-PU0042BA-VM002");
  EXPECT_EQ(m["TYPE_MOD"], "B");
  EXPECT_EQ(m["SEQID"], "0042");
}

TEST_F(EquipmentRun, RefusalsCreateNothing) {
  // A selection inside "Embedded".
  EXPECT_EQ(AddValve(std::string(kEmbedded) + "\\123-PU0042A-VM002",
                     "box | text=Please select the parent equipment from the folder above | press=OK\n"),
            0)
      << output << Transcript();
  // A parent folder without "Embedded".
  EXPECT_EQ(AddValve("Projects\\Equipment\\FA - Fan\\123-FA0042A",
                     "box | text=No Embedded Folder, cannot create | press=OK\n"),
            0)
      << output << Transcript();
  // Lists written today but projects.txt missing: no refresh, the dialog ends with its message.
  ASSERT_EQ(AddEquipment(kPump, "dialog | title=Equipment Register | press=Cancel\n"), 0) << output;
  fs::remove(home / "sys" / "projects.txt");
  EXPECT_EQ(AddEquipment(kPump, "box | text=Unable to read projects from system folder | press=OK\n"), 0)
      << output << Transcript();
  EXPECT_EQ(Transcript().find("progress"), std::string::npos) << Transcript();
  EXPECT_FALSE(fs::exists(home / "sys" / "projects.txt"));
  EXPECT_FALSE(Exists(std::string(kPump) + "\\123-PU0042A"));
}

// A creation reported failed that made the entry all the same: the run cannot prove the entry its
// own (the creation gave no id), so it neither takes it on nor deletes it, and names it for the user.
TEST_F(EquipmentRun, CreationReportedFailedButMadeIsLeftAndNamed) {
  ASSERT_EQ(AddEquipment(kPump,
                         kChoose + std::string("box | text~Create equipment failed | press=OK\n"
                                               "box | text=Unable to create equipment record | press=OK\n"
                                               "box | caption=Corvane - documents to check | text~Projects\\Equipment"
                                               "\\PU - Pump\\123-PU0042A may be unfinished: check it | press=OK\n"),
                         " --fault fail@aaApi_CreateDocument+created:1"),
            0)
      << output << Transcript();
  EXPECT_TRUE(Exists(std::string(kPump) + "\\123-PU0042A"));   // as the creation left it
  EXPECT_NE(Logs().find("Projects\\Equipment\\PU - Pump\\123-PU0042A may be unfinished: check it"), std::string::npos)
      << Logs();
}

// An entry the run could not write whole and whose own take-back then cannot delete it is named as
// left; its note stays in the run journal, and the next command deletes it before a new entry is
// made whole.
TEST_F(EquipmentRun, AnEntryItsOwnTakeBackCannotDeleteIsNamedAndTheNextCommandDeletesIt) {
  const std::string label = "Projects\\Equipment\\PU - Pump\\123-PU0042A";
  ASSERT_EQ(AddEquipment(kPump,
                         kChoose + std::string("box | text=Unable to create equipment record | press=OK\n"
                                               "box | caption=Corvane - documents to check | text~") +
                             label + " may be unfinished: check it | press=OK\n",
                         " --fault 'fail@aaApi_FreeDocument:1;fail@aaApi_DeleteDocument:1'"),
            0)
      << output << Transcript();
  EXPECT_NE(Transcript().find(label + " may be unfinished: check it"), std::string::npos) << Transcript();
  EXPECT_TRUE(Exists(label));
  ASSERT_EQ(AddEquipment(kPump, "box | caption=Corvane - work of an ended run | text~deleted " + label +
                                    " (made but not finished) | press=OK\n" + kChoose + kCreated),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes(label)["EQUIPNO"], "PU0042A") << Show(label);
}

}  // namespace
