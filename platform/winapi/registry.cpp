// HKEY_LOCAL_MACHINE read from a text file in the registry export format. The file is read
// on every call, so a change to it shows at once.
#include "winapi.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace win {
namespace {

// One value of a key. isDword tells which member holds the data: dword when true, text when false.
// RegReadString and RegReadDword each refuse the other kind instead of converting it.
struct RegValue {
  std::string name;  // "" for the default value ("@")
  bool isDword = false;
  std::string text;
  uint32_t dword = 0;
};

// The path keeps the spelling of its first mention in the file, since KeyFor matches later
// mentions without regard to case. Load keeps the value names unique in the same way.
struct RegKey {
  std::string path;  // below HKEY_LOCAL_MACHINE, components joined by "\"
  std::vector<RegValue> values;
};

// The file's text as Windows-1252: UTF-16LE (with its mark, as exports are written), UTF-8
// or already 8-bit.
std::string DecodeFile(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::wstring w;
    // Low byte first: 41 00 becomes 0x0041, "A". The bound i + 1 drops an odd last byte.
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      w += static_cast<wchar_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
    return Narrow(w);
  }
  std::string_view body(raw);
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToCp1252(body.substr(3));
  // A lone 8-bit letter such as 0xFC is not valid UTF-8, so such a file passes through unchanged.
  // Pure ASCII comes out the same either way.
  return IsValidUtf8(body) ? Utf8ToCp1252(body) : raw;
}

// Registry lines lose their blanks, tabs and the CR of a CR LF file.
constexpr std::string_view kBlanks = " \t\r";

// Components joined by a single "\"; empty components dropped.
std::string NormalKey(std::string_view path) {
  // "\SOFTWARE\\Tools\" becomes "SOFTWARE\Tools". Load and the lookups both come through here, so
  // extra backslashes in the file or in a caller's path don't spoil a match.
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view comp = path.substr(pos, end - pos);
    if (!comp.empty()) {
      if (!out.empty()) out += '\\';
      out += comp;
    }
    pos = end + 1;
  }
  return out;
}

// A quoted text starting at s[pos] == '"': \\ and \" are escapes, any other backslash stays.
bool ReadQuoted(const std::string& s, size_t& pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    // "C:\\Temp" in the file yields C:\Temp, while the backslash of "\n" stays as a plain
    // character.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else if (s[i] == '"') {
      // Moves past the closing quote, so the caller can go on with what follows. Without a closing
      // quote pos stays where it was and out holds the partial text.
      pos = i + 1;
      return true;
    } else {
      out += s[i];
    }
  }
  return false;
}

// Reads bytes of one or two hex digits; any separator ends a byte. The backslash counts as one,
// because Load joins continued lines without removing it: "01,\02" gives two bytes. Empty input
// succeeds with no bytes.
bool HexBytes(std::string_view s, std::string& bytes) {
  bytes.clear();
  std::string digits;
  for (char c : s) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\\' || c == '\r') {
      if (!digits.empty()) {
        if (digits.size() > 2) return false;
        bytes += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
        digits.clear();
      }
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else {
      return false;
    }
  }
  // The last byte has no separator after it to flush it.
  if (!digits.empty()) {
    if (digits.size() > 2) return false;
    bytes += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
  }
  return true;
}

// Parses the data after "=". False for data this reader does not keep.
bool ParseData(const std::string& data, RegValue& v) {
  if (data.empty()) return false;
  if (data[0] == '"') {
    size_t pos = 0;
    // Only blanks may follow the closing quote; anything else rejects the whole value.
    return ReadQuoted(data, pos, v.text) && Trim(std::string_view(data).substr(pos), kBlanks).empty();
  }
  const std::string lower = Lower(data);
  if (lower.rfind("dword:", 0) == 0) {
    std::string hex = Trim(std::string_view(data).substr(6), kBlanks);
    // Eight digits are the most that fit 32 bits. The digit check comes before strtoul, which by
    // itself would also take a sign or a "0x" prefix.
    if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    v.isDword = true;
    v.dword = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    return true;
  }
  // hex(1) and hex(2) hold UTF-16LE text ending in a zero, hex(4) a little-endian number.
  std::string bytes;
  if (lower.rfind("hex(1):", 0) == 0 || lower.rfind("hex(2):", 0) == 0) {
    if (!HexBytes(std::string_view(data).substr(7), bytes)) return false;
    std::wstring w;
    // Stops at the first zero character, or at the end of the data when there is none; an odd last
    // byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      wchar_t c = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (c == 0) break;
      w += c;
    }
    v.text = Narrow(w);
    return true;
  }
  if (lower.rfind("hex(4):", 0) == 0) {
    if (!HexBytes(std::string_view(data).substr(7), bytes) || bytes.size() != 4) return false;
    v.isDword = true;
    v.dword = 0;
    // Goes from the highest byte down: 10 00 00 00 gives 0x00000010, which is 16.
    for (int i = 3; i >= 0; --i) v.dword = (v.dword << 8) | static_cast<unsigned char>(bytes[i]);
    return true;
  }
  return false;
}

// Finds the key or appends an empty one. The reference points into the vector, so the next call
// that appends may invalidate it.
RegKey& KeyFor(std::vector<RegKey>& keys, const std::string& path) {
  for (RegKey& k : keys)
    if (EqualNoCase(k.path, path)) return k;
  keys.push_back(RegKey{path, {}});
  return keys.back();
}

// Builds the whole key list in file order. A file that cannot be opened gives an empty list, so
// every lookup then fails as for a missing key.
std::vector<RegKey> Load() {
  std::vector<RegKey> keys;
  std::ifstream in(MapPath(RegistryFile()), std::ios::binary);
  if (!in) return keys;
  std::string text = DecodeFile(std::string(std::istreambuf_iterator<char>(in), {}));

  static const std::string kRoot = "HKEY_LOCAL_MACHINE";
  std::istringstream lines(text);
  std::string line;
  RegKey* current = nullptr;
  std::string currentPath;
  while (std::getline(lines, line)) {
    line = Trim(line, kBlanks);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared before the header is checked, so values below a skipped header are dropped and
      // don't land in the previous key.
      current = nullptr;
      if (line.back() != ']') continue;
      std::string path = line.substr(1, line.size() - 2);
      // "[-key]" deletes a key; a key of another root is of no concern here.
      if (path.size() < kRoot.size() || !EqualNoCase(path.substr(0, kRoot.size()), kRoot)) continue;
      // The root's name must end here, or a longer name that merely begins with it would pass.
      if (path.size() > kRoot.size() && path[kRoot.size()] != '\\') continue;
      currentPath = NormalKey(std::string_view(path).substr(kRoot.size()));
      if (currentPath.empty()) continue;
      // Every parent of a listed key exists too, in the order the file first names it.
      for (size_t cut = currentPath.find('\\'); cut != std::string::npos; cut = currentPath.find('\\', cut + 1))
        KeyFor(keys, currentPath.substr(0, cut));
      // Taken after the parents are added, since adding them can move the vector's elements. No
      // key is added again until the next header.
      current = &KeyFor(keys, currentPath);
      continue;
    }
    RegValue v;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      // Moves pos behind the name, so an "=" inside the quotes is not taken for the separator.
      if (!ReadQuoted(line, pos, v.name)) continue;
    } else {
      continue;
    }
    size_t eq = line.find_first_not_of(" \t", pos);
    if (eq == std::string::npos || line[eq] != '=') continue;
    std::string data = Trim(std::string_view(line).substr(eq + 1), kBlanks);
    // Long hex data goes on over lines ending in a backslash.
    while (!data.empty() && data.back() == '\\' && data.rfind("hex", 0) == 0 && std::getline(lines, line))
      data += Trim(line, kBlanks);
    // Checked only after the continuation lines are consumed, so those of a dropped value are not
    // read as entries of their own.
    if (!current || !ParseData(data, v)) continue;
    // A repeated name overwrites the earlier value in its place: the last one in the file wins.
    bool replaced = false;
    for (RegValue& old : current->values)
      if (EqualNoCase(old.name, v.name)) {
        old = v;
        replaced = true;
      }
    if (!replaced) current->values.push_back(std::move(v));
  }
  return keys;
}

// The result points into keys and lives only as long as that vector. An empty path finds nothing,
// because Load stores no entry for the root itself.
const RegKey* FindKey(const std::vector<RegKey>& keys, std::string_view keyPath) {
  std::string path = NormalKey(keyPath);
  for (const RegKey& k : keys)
    if (EqualNoCase(k.path, path)) return &k;
  return nullptr;
}

// An empty name finds the default value, whose name Load leaves empty.
const RegValue* FindValue(const std::vector<RegKey>& keys, std::string_view keyPath, std::string_view name) {
  const RegKey* k = FindKey(keys, keyPath);
  if (!k) return nullptr;
  for (const RegValue& v : k->values)
    if (EqualNoCase(v.name, name)) return &v;
  return nullptr;
}

}  // namespace

std::string RegistryFile() {
  const char* f = std::getenv("CORVANE_REGISTRY");
  if (f && *f) return f;
  return Prefix() + "/system.reg";
}

bool RegKeyExists(std::string_view keyPath) {
  std::vector<RegKey> keys = Load();
  return FindKey(keys, keyPath) != nullptr;
}

// value is written only on success, so a default the caller put there survives a missing key, a
// missing value or a number.
bool RegReadString(std::string_view keyPath, std::string_view valueName, std::string& value) {
  std::vector<RegKey> keys = Load();
  const RegValue* v = FindValue(keys, keyPath, valueName);
  if (!v || v->isDword) return false;
  value = v->text;
  return true;
}

bool RegReadDword(std::string_view keyPath, std::string_view valueName, uint32_t& value) {
  std::vector<RegKey> keys = Load();
  const RegValue* v = FindValue(keys, keyPath, valueName);
  if (!v || !v->isDword) return false;
  value = v->dword;
  return true;
}

// Gives the direct subkey at a zero-based index, in file order; callers count up until false. Each
// call loads the file again, so an edit between calls can shift the indexes.
bool RegEnumSubkey(std::string_view keyPath, int index, std::string& name) {
  if (index < 0) return false;
  std::vector<RegKey> keys = Load();
  std::string parent = NormalKey(keyPath);
  // An empty parent means the root, which has no entry to look for.
  if (!parent.empty() && !FindKey(keys, parent)) return false;
  int seen = 0;
  for (const RegKey& k : keys) {
    std::string_view p(k.path);
    if (!parent.empty()) {
      // The length check keeps the index in range and ensures a name is left; the backslash check
      // keeps "SOFTWARE2\Tools" from counting as below "SOFTWARE".
      if (p.size() <= parent.size() + 1 || p[parent.size()] != '\\' || !EqualNoCase(p.substr(0, parent.size()), parent))
        continue;
      p.remove_prefix(parent.size() + 1);
    }
    // Below "SOFTWARE", "Tools\Paths" is a deeper level and is skipped. "Tools" is still found,
    // since Load adds every parent as a key of its own.
    if (p.find('\\') != std::string_view::npos) continue;
    if (seen++ == index) {
      name = std::string(p);
      return true;
    }
  }
  return false;
}

}  // namespace win
