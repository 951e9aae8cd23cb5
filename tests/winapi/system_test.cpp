/*
 * Checks the language choice, environment text, the sleep scale and the file version scan. The
 * environment tests change variables of the whole process and expect the next call to see the new
 * value, so each case sets or removes its variables first. The version tests scan a prebuilt
 * program, this program itself and small files made below the temporary prefix.
 */
#include "common/temp_prefix.h"
#include "winapi/winapi.h"

namespace {

// A null value removes the variable, while "" leaves it set but empty; the tables use both as
// separate cases.
void SetOrUnset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(Environment, UserLanguage) {
  struct Case {
    const char* corvaneLang;
    const char* lang;
    bool german;
  };
  const Case cases[] = {
      {nullptr, "de_DE.UTF-8", true}, {nullptr, "de_AT", true},   {nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, false},      {"de", "en_US", true},      {"en", "de_DE", false},
      {"", "de_CH", true},            {nullptr, "dk", false},
  };
  // A non-empty CORVANE_LANG decides before LANG: "en" with "de_DE" is not German. An empty one
  // leaves the choice to LANG, so "" with "de_CH" is.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.corvaneLang ? c.corvaneLang : "-") + " " + (c.lang ? c.lang : "-"));
    SetOrUnset("CORVANE_LANG", c.corvaneLang);
    SetOrUnset("LANG", c.lang);
    EXPECT_EQ(win::UserLanguageIsGerman(), c.german);
  }
  unsetenv("CORVANE_LANG");
}

TEST(Environment, GetEnvGivesWindows1252) {
  std::string v = "untouched";
  unsetenv("WINAPI_TEST_VAR");
  EXPECT_FALSE(win::GetEnv("WINAPI_TEST_VAR", v));
  EXPECT_EQ(v, "untouched");
  setenv("WINAPI_TEST_VAR", "", 1);  // an empty variable does not exist on Windows
  EXPECT_FALSE(win::GetEnv("WINAPI_TEST_VAR", v));
  EXPECT_EQ(v, "untouched");
  setenv("WINAPI_TEST_VAR", "J\xC3\xBCrgen", 1);  // UTF-8 as Linux keeps it
  EXPECT_TRUE(win::GetEnv("WINAPI_TEST_VAR", v));
  EXPECT_EQ(v, "J\xFCrgen");
  unsetenv("WINAPI_TEST_VAR");
}

TEST(Environment, SleepScale) {
  struct Case {
    const char* value;
    double scale;
  };
  // Negative, empty and non-numeric text falls back to 1, but "0" is a valid scale.
  const Case cases[] = {{nullptr, 1}, {"0", 0}, {"0.01", 0.01}, {"2", 2}, {"-1", 1}, {"abc", 1}, {"", 1}, {"nan", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    SetOrUnset("CORVANE_SLEEP_SCALE", c.value);
    EXPECT_DOUBLE_EQ(win::SleepScale(), c.scale);
  }
  unsetenv("CORVANE_SLEEP_SCALE");
}

using FileVersion = corvane_test::TempPrefixTest;

TEST_F(FileVersion, ReadsTheBlockAProgramCarries) {
  uint16_t v[4] = {9, 9, 9, 9};
  ASSERT_TRUE(win::GetFileVersion(VERSION_PROBE, v));
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 300);
  // The largest value a 16-bit part can hold; like 300 above, it would not survive being cut to a
  // byte.
  EXPECT_EQ(v[3], 65535);
}

TEST_F(FileVersion, NoBlockNoVersion) {
  uint16_t v[4] = {};
  // This test program links the scanner (and its constants) but carries no block.
  EXPECT_FALSE(win::GetFileVersion("/proc/self/exe", v));
  EXPECT_FALSE(win::GetFileVersion("C:\\missing.dll", v));
  Touch("drive_c/empty.dll", "");
  EXPECT_FALSE(win::GetFileVersion("C:\\empty.dll", v));
}

TEST_F(FileVersion, WindowsProgramsAndBlockPosition) {
  // Lowest byte first: 0x00030007 becomes 07 00 03 00.
  auto le = [](uint32_t x) { return std::string{char(x), char(x >> 8), char(x >> 16), char(x >> 24)}; };
  // The high half of each version word comes first, so the last two words give 3, 7, 5, 8, which
  // the checks below fold into 3758.
  const std::string bare = le(0xFEEF04BD) + le(0x00010000) + le(0x00030007) + le(0x00050008);
  uint16_t v[4] = {};
  // A Windows program's block needs no closing marker; anything else does.
  Touch("drive_c/win.exe", "MZ" + std::string(2, '\0') + bare);
  ASSERT_TRUE(win::GetFileVersion("C:\\WIN.exe", v));
  EXPECT_EQ(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], 3758);
  Touch("drive_c/other.bin", std::string(4, '\0') + bare);
  EXPECT_FALSE(win::GetFileVersion("C:\\other.bin", v));
  // A block across the scanner's 1 MiB read boundary.
  Touch("drive_c/big.so", std::string((1 << 20) - 8, '\0') + bare + le(0x56435256));
  // The WIN.exe read left 3 here; clearing it means the sum is right only if this call stores the
  // part again.
  v[0] = 0;
  ASSERT_TRUE(win::GetFileVersion("C:\\big.so", v));
  EXPECT_EQ(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], 3758);
}

}  // namespace
