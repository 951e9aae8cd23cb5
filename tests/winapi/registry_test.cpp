/*
 * Checks how the registry calls answer from an export kept as a text file. The tests put
 * system.reg below the fixture's temporary prefix, through Write or directly with Touch, and then
 * ask for keys by a path that leaves out the root name. Only keys under HKEY_LOCAL_MACHINE are
 * expected to answer, with key and value names matched in any case. A changed file must show in
 * the very next query, with no reload call in between.
 */
#include "common/temp_prefix.h"
#include "winapi/winapi.h"

namespace {

class Registry : public corvane_test::TempPrefixTest {
 protected:
  void Write(const std::string& body) { Touch("system.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + body); }
};

// Shared by the first two tests, whose expected results depend on its order and spelling. It holds
// the same value name under two roots, a key without values, one value given twice, a hex value
// continued on a second line, and a last header that writes "suite" in lower case.
const char kExport[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Suite\\08.11\\Modules\\Corvane]\r\n"
    "\"library\"=\"D:\\\\Tools\\\\Corvane\\\\corvane.dll\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "\"Count\"=dword:0000abcd\r\n"
    "@=\"default text\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Suite\\08.11\\Other]\r\n"
    "\"library\"=\"wrong root\"\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Suite\\08.09]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Suite\\08.05\\Modules]\r\n"
    "\"Pathname\"=\"C:\\\\old\"\r\n"
    "\"Pathname\"=\"C:\\\\new\"\r\n"
    "\"Expand\"=hex(2):43,00,3a,00,5c,00,\\\r\n"
    "  78,00,00,00\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\suite\\08.11\\Extra]\r\n";

TEST_F(Registry, ReadsValuesWithEscapesAndWithoutRegardToCase) {
  Write(kExport);
  const std::string key = "SOFTWARE\\Maker\\Suite\\08.11\\Modules\\Corvane";
  struct Case {
    std::string key, name;
    bool found;
    std::string value;
  };
  const Case cases[] = {
      {key, "library", true, "D:\\Tools\\Corvane\\corvane.dll"},
      {"software\\maker\\SUITE\\08.11\\modules\\corvane", "LIBRARY", true, "D:\\Tools\\Corvane\\corvane.dll"},
      {key + "\\", "Quoted", true, "say \"hi\""},
      {key, "", true, "default text"},
      {key, "Count", false, ""},  // a number is not a text
      {key, "missing", false, ""},
      {"SOFTWARE\\Maker\\Suite\\08.11\\Other", "library", false, ""},
      {"SOFTWARE\\Maker\\Suite\\08.05\\Modules", "PathName", true, "C:\\new"},  // the later line wins
      {"SOFTWARE\\Maker\\Suite\\08.05\\Modules", "Expand", true, "C:\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.name);
    // Set afresh for each row, so a failed read can be seen to leave the caller's string alone.
    std::string v = "untouched";
    EXPECT_EQ(win::RegReadString(c.key, c.name, v), c.found);
    EXPECT_EQ(v, c.found ? c.value : "untouched");
  }
  uint32_t n = 0;
  EXPECT_TRUE(win::RegReadDword(key, "count", n));
  EXPECT_EQ(n, 0xabcdu);
  EXPECT_FALSE(win::RegReadDword(key, "library", n));
}

TEST_F(Registry, KeysExistAlsoAsParentsAndEnumerateInFileOrder) {
  Write(kExport);
  EXPECT_TRUE(win::RegKeyExists("SOFTWARE"));
  EXPECT_TRUE(win::RegKeyExists("software\\maker\\suite\\08.09"));
  EXPECT_TRUE(win::RegKeyExists("SOFTWARE\\Maker\\Suite\\08.11\\Modules"));  // only a parent
  EXPECT_FALSE(win::RegKeyExists("SOFTWARE\\Maker\\Suite\\08.11\\Other"));
  // "08.1" is only the beginning of the text "08.11", so a key has to match by whole path parts.
  EXPECT_FALSE(win::RegKeyExists("SOFTWARE\\Maker\\Suite\\08.1"));

  auto subkeys = [](const std::string& key) {
    std::vector<std::string> out;
    std::string name;
    // The index rises from 0 until the call returns false, so an unknown key and one without
    // subkeys both give an empty list.
    for (int i = 0; win::RegEnumSubkey(key, i, name); ++i) out.push_back(name);
    return out;
  };
  using V = std::vector<std::string>;
  // "08.11" comes from several headers, one of them below "suite", yet is listed once, at the
  // place where it first appears.
  EXPECT_EQ(subkeys("SOFTWARE\\MAKER\\Suite"), (V{"08.11", "08.09", "08.05"}));
  EXPECT_EQ(subkeys("SOFTWARE\\Maker\\Suite\\08.11"), (V{"Modules", "Extra"}));
  EXPECT_EQ(subkeys("SOFTWARE\\Maker\\Suite\\08.09"), V{});
  EXPECT_EQ(subkeys("SOFTWARE\\None"), V{});
  std::string name;
  EXPECT_FALSE(win::RegEnumSubkey("SOFTWARE", -1, name));
}

TEST_F(Registry, FollowsTheFileAsItChanges) {
  std::string v;
  EXPECT_FALSE(win::RegKeyExists("SOFTWARE"));  // no file yet
  Write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"V\"=\"1\"\r\n");
  EXPECT_TRUE(win::RegReadString("SOFTWARE\\A", "v", v));
  EXPECT_EQ(v, "1");
  // The new value is one character longer, so the file's size changes even if both writes get the
  // same time stamp.
  Write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"V\"=\"22\"\r\n");
  EXPECT_TRUE(win::RegReadString("SOFTWARE\\A", "v", v));
  EXPECT_EQ(v, "22");

  // A UTF-16 export (as the registry editor writes it) with an umlaut reads as 1252.
  std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\r\n\"Name\"=\"M\u00FCller\"\r\n";
  // Each char16_t is two bytes, hence size() * 2. The explicit length also keeps the zero bytes
  // that UTF-16 has in plain ASCII text.
  Touch("system.reg", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  EXPECT_TRUE(win::RegReadString("SOFTWARE\\b", "name", v));
  EXPECT_EQ(v, "M\xFCller");

  // The default file lives under the prefix.
  unsetenv("CORVANE_REGISTRY");
  EXPECT_EQ(win::RegistryFile(), root + "/system.reg");
}

}  // namespace
