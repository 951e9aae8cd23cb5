// The set-up the "Create Legacy Version" end-to-end tests share: the volumes tests' prefix and
// datasource reader, the command listed alone, the stamp text the command reads, and a real PDF
// at <prefix>/pub.pdf for the published sides; a real design file built on request.
#pragma once

#include "volumes/volumes_fixture.h"

namespace volumes_test {

class LegacyTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteText(home / "sys" / "Commands.txt", "docKRLLegacy\n");
    WriteText(home / "sys" / "CancelText.txt", "; stamp\nLEGACY USE ONLY\nNot for new work\nDoc Control\n2026-12-16\n");
    MakePdf(base / "pub.pdf", "PUMP HOUSE");
  }
  // A real design file at <prefix>/native.dgn, built by dgnbuild from its description.
  void BuildNative(const std::string& description) {
    WriteText(base / "native.txt", description);
    int code = 0;
    const std::string bin = fs::path(CORVANE_DLL).parent_path().string();
    const std::string out = Shell(Quote(bin + "/dgnbuild") + " " + Quote((base / "native.txt").string()) + " " +
                                      Quote((base / "native.dgn").string()), code);
    ASSERT_EQ(code, 0) << out;
  }
  std::string LegacyLog() const { return ReadText(home / "sys" / "Legacy.log"); }
};

}  // namespace volumes_test
