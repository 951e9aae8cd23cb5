// The environment, the user's language, the file version block and the scaled sleep.
#include "winapi.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace win {

bool GetEnv(const char* name, std::string& value) {
  const char* v = name ? std::getenv(name) : nullptr;
  // Windows has no empty variables: setting one to nothing removes it.
  if (!v || !*v) return false;
  // Linux keeps the environment in UTF-8; the system's texts are Windows-1252.
  std::string_view raw(v);
  std::string narrow = Utf8ToCp1252(raw);
  bool convertible = IsValidUtf8(raw) && Cp1252ToUtf8(narrow) == raw;
  value = convertible ? narrow : std::string(raw);
  return true;
}

bool UserLanguageIsGerman() {
  const char* lang = std::getenv("CORVANE_LANG");
  if (!lang || !*lang) lang = std::getenv("LANG");
  return lang && (lang[0] == 'd' || lang[0] == 'D') && (lang[1] == 'e' || lang[1] == 'E');
}

namespace {

constexpr uint32_t kSignature = 0xFEEF04BDu;
constexpr uint32_t kStrucVersion = 0x00010000u;
constexpr uint32_t kMarker = 0x56435256u;  // closes the block CORVANE_VERSION_BLOCK emits

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool GetFileVersion(std::string_view path, uint16_t parts[4]) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  // The block is 4-byte aligned in the file. Our own blocks end in the marker; in a Windows
  // program ("MZ") the first block with the signature and structure version counts. The
  // marker keeps the constants of this very scanner (compiled into any program that links
  // it) from passing for a block.
  constexpr size_t kChunk = 1 << 20, kBlock = 20;
  std::vector<unsigned char> buf(kChunk + kBlock);
  size_t have = 0;
  bool first = true, windowsProgram = false, fallback = false;
  uint32_t fbMs = 0, fbLs = 0;
  for (;;) {
    size_t n = std::fread(buf.data() + have, 1, kChunk, f);
    have += n;
    if (first) {
      windowsProgram = have >= 2 && buf[0] == 'M' && buf[1] == 'Z';
      first = false;
    }
    size_t i = 0;
    // Until the end of the file is reached, a candidate needs its marker word in the buffer.
    const size_t need = n == 0 ? 16 : kBlock;
    for (; i + need <= have; i += 4) {
      if (Le32(&buf[i]) != kSignature || Le32(&buf[i + 4]) != kStrucVersion) continue;
      uint32_t ms = Le32(&buf[i + 8]), ls = Le32(&buf[i + 12]);
      if (i + kBlock <= have && Le32(&buf[i + 16]) == kMarker) {
        std::fclose(f);
        parts[0] = static_cast<uint16_t>(ms >> 16), parts[1] = static_cast<uint16_t>(ms & 0xFFFF);
        parts[2] = static_cast<uint16_t>(ls >> 16), parts[3] = static_cast<uint16_t>(ls & 0xFFFF);
        return true;
      }
      if (windowsProgram && !fallback) fallback = true, fbMs = ms, fbLs = ls;
    }
    if (n == 0) break;
    // Keep the unscanned tail (less than one block, still 4-aligned) for the next chunk.
    std::memmove(buf.data(), buf.data() + i, have - i);
    have -= i;
  }
  std::fclose(f);
  if (!fallback) return false;
  parts[0] = static_cast<uint16_t>(fbMs >> 16), parts[1] = static_cast<uint16_t>(fbMs & 0xFFFF);
  parts[2] = static_cast<uint16_t>(fbLs >> 16), parts[3] = static_cast<uint16_t>(fbLs & 0xFFFF);
  return true;
}

namespace {

// A scale factor from the environment: a finite number >= 0, else 1.
double ScaleFrom(const char* name) {
  const char* s = std::getenv(name);
  if (!s || !*s) return 1.0;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || *end != '\0' || !std::isfinite(v) || v < 0) return 1.0;
  return v;
}

}  // namespace

double SleepScale() { return ScaleFrom("CORVANE_SLEEP_SCALE"); }
double TimeoutScale() { return ScaleFrom("CORVANE_TIMEOUT_SCALE"); }

void Sleep(unsigned milliseconds) {
  double ms = milliseconds * SleepScale();
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(std::llround(ms * 1000.0))));
}

}  // namespace win
