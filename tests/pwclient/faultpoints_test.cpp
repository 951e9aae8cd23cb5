// The client library's fault list is kept by hand beside its write calls: every point a write call
// passes (TakeInjectedFailure with the call's name, in platform/pwclient/*.cpp) must be a point
// $CORVANE_DS_FAULT may name, and the list must name no point that no call passes (a fault there
// would never strike, and a sweep would take it for a run without faults).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = fs::path(CORVANE_SOURCE_DIR) / "platform" / "pwclient";

// The names the library's sources pass their fault point with. A call that passes anything but
// one quoted name comes back as "<not a name: ...>", so that the test says where it cannot tell.
std::set<std::string> PassedPoints() {
  std::set<std::string> names;
  const std::regex call(R"(TakeInjectedFailure\(([^)]*)\))"), name(R"re(^"([^"]+)"$)re");
  for (const auto& entry : fs::directory_iterator(kLibrary)) {
    if (entry.path().extension() != ".cpp" || entry.path().filename() == "faults.cpp") continue;
    const std::string text = ReadAll(entry.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      std::smatch quoted;
      const std::string argument = (*it)[1].str();
      if (std::regex_match(argument, quoted, name)) names.insert(quoted[1].str());
      else names.insert("<not a name: " + argument + " in " + entry.path().filename().string() + ">");
    }
  }
  return names;
}

// The names of the fault list (kWriteCalls in faults.cpp).
std::set<std::string> ListedPoints() {
  const std::string text = ReadAll((kLibrary / "faults.cpp").string());
  const size_t from = text.find("kWriteCalls = {");
  const size_t to = text.find("};", from);
  std::set<std::string> names;
  if (from == std::string::npos || to == std::string::npos) return names;
  const std::string list = text.substr(from, to - from);
  const std::regex quoted(R"re("([^"]+)")re");
  for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it) names.insert((*it)[1].str());
  return names;
}

using FaultPoints = DatasourceTest;

TEST_F(FaultPoints, TheFaultListNamesExactlyThePointsTheWriteCallsPass) {
  const std::set<std::string> passed = PassedPoints(), listed = ListedPoints();
  ASSERT_FALSE(passed.empty()) << "no fault point found in " << kLibrary;
  ASSERT_FALSE(listed.empty()) << "no kWriteCalls list found in " << (kLibrary / "faults.cpp");
  for (const std::string& n : passed) EXPECT_TRUE(listed.count(n)) << n << ": a write call's point the fault list lacks";
  for (const std::string& n : listed) EXPECT_TRUE(passed.count(n)) << n << ": listed, but no write call passes it";
  // The library takes a fault at each point a call passes.
  pwc::CloseDatasource();
  for (const std::string& n : passed) {
    setenv("CORVANE_DS_FAULT", ("fail@" + n + ":1").c_str(), 1);
    std::string error;
    EXPECT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << n << ": " << error;
    pwc::CloseDatasource();
  }
  unsetenv("CORVANE_DS_FAULT");
}

}  // namespace
