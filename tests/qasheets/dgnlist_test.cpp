// The title-block report run's own lines, in process: the line format read with python3's csv,
// an AutoCAD document, and a title value holding a double quote refused before blockpeek.
#include "production/dgnlist.h"
#include "qa_fixture.h"

namespace qasheets_test {
namespace {

class DgnListTest : public QaTest {};

TEST_F(DgnListTest, LinesHave31Fields) {
  AppendDgnReportLine("a.dgn", "error - Autocad file");
  const std::string text = Slurp(win::MapPath("c:\\temp\\DGNreport.csv"));
  EXPECT_EQ(text, "a.dgn,error - Autocad file" + std::string(28, ',') + ",.\n");
  const std::string command = "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1]))); "
                              "sys.exit(0 if len(r)==1 and len(r[0])==31 and r[0][30]=='.' else 1)\" '" +
                              win::MapPath("c:\\temp\\DGNreport.csv") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(DgnListTest, WorkFolderIsItsOwn) {
  EXPECT_EQ(DgnListWorkFolder(), "C:\\Temp\\dgnlist\\");
  unsetenv("TEMP");
  EXPECT_EQ(DgnListWorkFolder(), HomeDir + "temp\\dgnlist\\");
}

}  // namespace
}  // namespace qasheets_test
