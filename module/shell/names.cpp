// Document-name, revision and drawing-number rules, and the plant-area table.
#include "shell/names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/winapi.h"

// Parses and rewrites drawing names by text rules. A name has two forms, a document name with '/'
// before the revision and a file name with '_' there; the functions convert between them, step or
// replace the revision, insert a volume tag, or split a drawing number into its parts. The
// resulting texts come back through reference parameters. The plant-area rows and their count are
// the shared state: LookupPlantArea loads them on first use, and SplitDrawingNo asks it whether a
// long area code is known.
std::vector<PlantAreaRow> PlantAreas;
int PlantAreaCount = 0;

namespace {

constexpr size_t kNameMax = 255;   // names and drawing numbers live in 256-byte buffers

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number of a revision text as atoi reads it, held wide enough that the next and
// previous revision never overflow; false when it is too long to count.
bool RevisionNumber(const std::string& rev, long long& value) {
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would make a good
  // number fail.
  errno = 0;
  value = std::strtoll(rev.c_str(), nullptr, 10);
  // Text without leading digits gives 0 and still returns true; the callers then go on to the
  // letter rules. Keeping the value below LLONG_MAX leaves room for the + 1 in StepRevisionUp.
  return errno != ERANGE && value < LLONG_MAX;
}

// The previous or next revision text; empty when the rule has none.
std::string StepRevisionDown(const std::string& rev) {
  // '~' stands before both series: "0" and "A" step down to it, and nothing comes before it.
  if (rev.empty() || rev[0] == '~') return "";
  long long value;
  if (!RevisionNumber(rev, value)) return "";
  if (rev[0] == '0' && value == 0) return "~";
  if (rev[0] == 'A') return "~";
  // The number is written anew, so leading zeros and trailing text go: "10" gives "9", "07" gives
  // "6".
  if (value >= 1) return std::to_string(value - 1);
  char c = rev[0];
  if ((c >= 'B' && c <= 'Y') || (c >= 'b' && c <= 'y')) {
    std::string out = rev;
    // Just the first letter moves and the rest stays: "C2" gives "B2".
    out[0] = (char)(c - 1);
    return out;
  }
  return "";
}

// Numbers count up whatever `alphabetic` says: "9" gives "10". The switch matters after '~' and
// after a letter: "B" gives "C" with it, and "0" without it, where the number series starts.
std::string StepRevisionUp(const std::string& rev, bool alphabetic) {
  if (rev.empty()) return "";
  if (rev[0] == '~') return alphabetic ? "A" : "0";
  long long value;
  if (!RevisionNumber(rev, value)) return "";
  if (rev[0] == '0' && value == 0) return "1";
  if (value >= 1) return std::to_string(value + 1);
  char c = rev[0];
  if ((c >= 'A' && c <= 'Y') || (c >= 'a' && c <= 'y')) {
    std::string out = rev;
    out[0] = alphabetic ? (char)(c + 1) : '0';
    return out;
  }
  return "";
}

bool ContainsText(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Returns 1 just when a needle was cut out. On 0, both names are empty if there is no '_',
// otherwise both hold the uncut name. `path` must not view either result string, as they are
// cleared before it is read.
int FileNameToDocName(std::string_view path, std::string& nameWithRev, std::string& docName,
                      std::string_view needle) {
  nameWithRev.clear();
  docName.clear();
  std::string base = SplitPath(path).name;
  size_t us = base.rfind('_');
  if (us == std::string::npos) return 0;
  base[us] = '/';
  nameWithRev = base;
  docName = base;
  size_t at = base.find(needle);
  // Only a needle in front of the revision is cut out.
  if (at == std::string::npos || at > us) return 0;
  // Cuts from the needle up to the revision, not the needle alone: "D-10VOL03_2" with needle "VOL"
  // gives "D-10/2".
  docName = base.substr(0, at) + base.substr(us);
  return 1;
}

// Just the last '_' is turned, so "A_1_2.dgn" gives "A_1/2".
int BaseNameToDocName(std::string_view path, std::string& name) {
  name = SplitPath(path).name;
  size_t us = name.rfind('_');
  if (us == std::string::npos) {
    name.clear();
    return 0;
  }
  name[us] = '/';
  return 1;
}

// The way back from BaseNameToDocName: "A-1/2" with "dgn" gives "A-1_2.dgn". The extension is
// given without its dot.
int DocNameToFileName(std::string_view docName, std::string_view extension, std::string& fileName) {
  size_t slash = docName.rfind('/');
  if (slash == std::string_view::npos) {
    fileName.clear();
    return 0;
  }
  fileName = std::string(docName);
  fileName[slash] = '_';
  if (!extension.empty()) fileName += "." + std::string(extension);
  return 1;
}

// Takes what follows the last '/', or else the first '_', up to the next dot: "A-1/2" gives "2".
// On 0 `revision` is left unchanged.
int RevisionOf(std::string_view name, std::string& revision) {
  size_t cut = name.rfind('/');
  if (cut == std::string_view::npos) cut = name.find('_');
  if (cut == std::string_view::npos) return 0;
  revision = std::string(name.substr(cut + 1));
  size_t dot = revision.find('.');
  if (dot != std::string::npos) revision.resize(dot);
  return 1;
}

// Accepts both forms: "A-1_2.dgn" gives "A-1_1.dgn" and "A-1/2" gives "A-1/1". On 0 `out` may hold
// "<Null>" or the unchanged name, so callers have to go by the result.
int PrevRevision(std::string_view name, std::string& out) {
  out = "<Null>";
  PathParts parts = SplitPath(name);
  size_t us = parts.name.rfind('_');
  std::string rev;
  size_t slash = std::string::npos;
  if (us != std::string::npos) {
    rev = parts.name.substr(us + 1);
  } else {
    out = std::string(name);
    slash = out.find('/');
    if (slash == std::string::npos) return 0;
    rev = out.substr(slash + 1);
  }
  std::string prev = StepRevisionDown(rev);
  if (prev.empty()) return 0;
  if (us != std::string::npos)
    out = parts.drive + parts.folder + parts.name.substr(0, us + 1) + prev + parts.ext;
  else
    out = out.substr(0, slash + 1) + prev;
  return 1;
}

// Works on the file form alone. On failure outPath is "<Null>" and `revision` keeps its old value.
// "A-1_B.dgn" becomes "A-1_C.dgn" when alphabetic, else "A-1_0.dgn".
int NextRevision(std::string_view path, int alphabetic, std::string& outPath, std::string& revision) {
  outPath = "<Null>";
  PathParts parts = SplitPath(path);
  size_t us = parts.name.rfind('_');
  if (us == std::string::npos) return 0;
  std::string next = StepRevisionUp(parts.name.substr(us + 1), alphabetic != 0);
  if (next.empty()) return 0;
  revision = next;
  outPath = parts.drive + parts.folder + parts.name.substr(0, us + 1) + next + parts.ext;
  return 1;
}

// Knows three spellings of the tag; others, such as "%VoL%", stay. The number gets no leading
// zero: "X%VOL%" with 3 gives "X3".
void ReplaceVolTag(std::string& text, int n) {
  std::string number = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 5, "%VOL%") == 0 || text.compare(i, 5, "%Vol%") == 0 ||
        text.compare(i, 5, "%vol%") == 0) {
      out += number;
      i += 5;
    } else {
      out += text[i++];
    }
  }
  if (out.size() > kNameMax) out.resize(kNameMax);
  text = std::move(out);
}

int SetRevision(std::string_view name, int /*flag*/, std::string& out, std::string_view revision) {
  out = std::string(name);
  size_t slash = out.rfind('/');
  if (slash != std::string::npos) {
    // In the document form, everything after the last '/' is replaced.
    out = out.substr(0, slash + 1) + std::string(revision);
  } else {
    size_t us = out.rfind('_');
    if (us == std::string::npos) return 0;
    size_t dot = out.rfind('.');
    // A dot counts as the start of the extension just behind the '_', so a dot in a folder name is
    // not taken for one.
    std::string ext = dot != std::string::npos && dot > us ? out.substr(dot) : "";
    out = out.substr(0, us + 1) + std::string(revision) + ext;
  }
  if (out.size() > kNameMax) out.resize(kNameMax);
  return 1;
}

// Puts the tag in front of the revision separator: volume 3 turns "A-1/2" into "A-1VOLC/2" with
// letters, or "A-1VOL03/2" without. On 0 `out` is the unchanged path.
int QPNvol(std::string_view path, int letters, int volumeNo, std::string& out) {
  out = std::string(path);
  PathParts parts = SplitPath(path);
  if (ContainsText(parts.name, "VOL0")) {
    WriteLog("\tQPNvol returns same, contains VOL0");
    return 0;
  }
  // Joined again because the separator is searched in folder and name together; a '/' wins over a
  // '_'.
  std::string text = parts.folder + parts.name;
  size_t cut = text.rfind('/');
  if (cut == std::string::npos) cut = text.rfind('_');
  if (cut == std::string::npos) {
    WriteLog("\tQPNvol returns same, %s contains no slash", text.c_str());
    return 0;
  }
  std::string tag;
  if (letters) {
    if (volumeNo < 1 || volumeNo > 26) {
      WriteLog("\tQPNvol returns same, volume %d has no letter\n", volumeNo);
      return 0;
    }
    tag = std::string("VOL") + (char)('A' + volumeNo - 1);
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "VOL%02d", volumeNo);
    tag = number;
  }
  out = parts.drive + text.substr(0, cut) + tag + text.substr(cut) + parts.ext;
  if (out.size() > kNameMax) out.resize(kNameMax);
  WriteLog("\tQPNvol returns %s\n", out.c_str());
  return 1;
}

// Changes the one character three places after the start of the needle, whatever the needle's
// length, so it suits needles like "VOL": "VOL3" gives "VOL2". A '0' or a non-digit becomes '9'.
int PrevVolDigit(std::string_view text, std::string& out, std::string_view needle) {
  out = std::string(text);
  size_t at = out.find(needle);
  if (at == std::string::npos || at + 3 >= out.size()) return 0;
  char& c = out[at + 3];
  c = (c >= '1' && c <= '9') ? (char)(c - 1) : '9';
  return 1;
}

// The old rows are dropped only once the file is open, so a failed open keeps them. The result is
// the row count, 0 also for a file without rows.
int LoadPlantAreas(std::string_view path) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (f == nullptr) return 0;
  PlantAreas.clear();
  std::string line;
  // One rule for every reader of the table: trailing blanks are cut before the split, and at
  // most 1024 rows are kept.
  for (ReadLineBytes(f, line); !line.empty() && PlantAreas.size() < 1024; ReadLineBytes(f, line)) {
    if (line.size() > kNameMax) line.resize(kNameMax);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // A line of blanks alone is skipped, while an empty line from ReadLineBytes ends the loop.
    if (line.empty()) continue;
    PlantAreaRow row;
    // The first blank splits the line: "12 Boiler House" gives code "12" and description "Boiler
    // House". Without a blank the whole line is the code.
    size_t blank = line.find(' ');
    row.code = line.substr(0, blank);
    if (blank != std::string::npos) row.description = line.substr(blank + 1);
    PlantAreas.push_back(std::move(row));
  }
  std::fclose(f);
  return (int)PlantAreas.size();
}

// Returns 1 for a known code, -1 for a known one whose description says "DO NOT USE", and 0 for an
// unknown one or when the table cannot be loaded. After a failed load the count stays 0, so the
// next call tries again.
int LookupPlantArea(std::string_view code, std::string& description) {
  if (PlantAreaCount == 0) {
    PlantAreaCount = LoadPlantAreas(HomeDir + "sys\\plantareas.txt");
    if (PlantAreaCount == 0) {
      WriteLog("\tFAILED TO READ PLANT AREAS\n");
      return 0;
    }
  }
  description.clear();
  if (code.empty()) return 0;
  std::string key(code);
  // One leading '0' or blank is dropped, so "012" finds the row "12".
  if (key[0] == '0' || key[0] == ' ') key.erase(0, 1);
  for (int k = 0; k < 2 && !key.empty() && key.back() == ' '; ++k) key.pop_back();
  int result = 0;
  for (const PlantAreaRow& row : PlantAreas) {
    if (win::EqualNoCase(row.code, key)) {
      description = row.description;
      result = ContainsText(description, "DO NOT USE") ? -1 : 1;
      break;
    }
  }
  if (!description.empty() && description.back() == ' ') description.pop_back();
  return result;
}

// Walks the number from left to right. It returns 0 when one of the two dashes behind area and
// discipline is missing, with the parts found so far left filled. `drawingNo` must not view a
// result string, as they are cleared first.
int SplitDrawingNo(std::string_view drawingNo, std::string& typeCode, std::string& locationPrefix,
                   std::string& plantAreaCode, std::string& disciplineCode,
                   std::string& sheetVolumeNo, std::string& seqNo, std::string& revisionNo) {
  typeCode.clear();
  locationPrefix.clear();
  plantAreaCode.clear();
  disciplineCode.clear();
  sheetVolumeNo.clear();
  seqNo.clear();
  revisionNo.clear();

  const std::string w(drawingNo.substr(0, std::min(drawingNo.size(), kNameMax)));
  const size_t n = w.size();
  // A position outside the text reads as NUL: not a digit, not a separator.
  auto at = [&](size_t i) -> char { return i < n ? w[i] : '\0'; };
  // Clamps both ends to the text, so positions past the end give an empty text where substr would
  // throw.
  auto slice = [&](size_t from, size_t to) {
    from = std::min(from, n);
    to = std::min(std::max(to, from), n);
    return w.substr(from, to - from);
  };

  size_t start = 0;
  if (w.compare(0, 4, "3DM-") == 0 || w.compare(0, 4, "3dm-") == 0) {
    typeCode = "3DM-";
    start = 4;
  }

  // Stops at the first digit, or after nine characters. What was passed is then sorted: "AB-12"
  // gives type "AB-", "AB-X12" type "AB-" and prefix "X", "X12" just prefix "X".
  size_t p = start;
  for (int k = 0; k < 9 && p < n; ++k)
    if (!IsDigit(at(p))) ++p;

  if (p == start) {
    // A number starting with a digit has a prefix only if it has three dashes or more:
    // "1-12-E-0012" gives prefix "1-" and area "12".
    if (typeCode.empty() && std::count(w.begin(), w.end(), '-') >= 3) {
      size_t dash = w.find('-');
      locationPrefix = slice(0, dash + 1);
      p = dash + 1;
    }
  } else if (at(p - 1) == '-') {
    typeCode = slice(start, p);
  } else if (p >= start + 2 && at(p - 2) == '-') {
    locationPrefix = slice(p - 1, p);
    typeCode = slice(start, p - 1);
  } else {
    locationPrefix = slice(start, p);
  }

  size_t dash1 = w.find('-', p);
  if (dash1 == std::string::npos) return 0;
  plantAreaCode = slice(p, dash1);

  // An unknown longer code is split before its last two characters: "112" becomes prefix "1" and
  // area "12". A code in the table stays whole, even one marked "DO NOT USE", and so does "012".
  if (plantAreaCode.size() > 2) {
    std::string description;
    bool threeWithZero = plantAreaCode.size() == 3 && plantAreaCode[0] == '0';
    if (!threeWithZero && locationPrefix.empty() && LookupPlantArea(plantAreaCode, description) == 0) {
      locationPrefix = plantAreaCode.substr(0, plantAreaCode.size() - 2);
      plantAreaCode = plantAreaCode.substr(plantAreaCode.size() - 2);
    }
  }

  size_t dash2 = w.find('-', dash1 + 1);
  if (dash2 == std::string::npos) return 0;
  disciplineCode = slice(dash1 + 1, dash2);

  size_t q = dash2 + 1;
  while (q < n && q < dash2 + 1 + 6 && IsDigit(at(q))) ++q;
  seqNo = slice(dash2 + 1, q);

  if (q + 3 <= n && win::EqualNoCase(w.substr(q, 3), "VOL")) {
    size_t end = w.find('/', q);
    // A file name has no '/', so its last '_' ends the volume: "0012VOL03_1.dgn" gives "VOL03".
    if (end == std::string::npos && w.find('.', q) != std::string::npos) {
      size_t us = w.rfind('_');
      if (us != std::string::npos && us > q) end = us;
    }
    if (end != std::string::npos) {
      sheetVolumeNo = slice(q, end);
      q = end;
    }
    if (q < n) ++q;
  }

  if (at(q) == '_') {
    // A second separator makes the first part a sheet: "0012_03_1.dgn" gives "_03", with its '_',
    // and revision "1". With one separator, as in "0012_1.dgn", the text behind it is the
    // revision.
    size_t end = w.find('_', q + 1);
    if (end == std::string::npos) end = w.find('/', q + 1);
    if (end != std::string::npos &&
        (IsDigit(at(end + 1)) || at(end + 1) == '~' || n - end < 4)) {
      sheetVolumeNo = slice(q, end);
      q = end;
    }
  } else if (q < n) {
    // A single character left, or one followed by a dot, is itself the revision. Stepping back
    // lets the + 1 below land on it.
    if (n - q == 1 || at(q + 1) == '.') {
      --q;
    } else if (at(q) != '/') {
      size_t us = w.find('_', q);
      if (us != std::string::npos) {
        sheetVolumeNo = slice(q, us);
        q = us;
      }
    }
  }

  size_t revStart = std::min(q + 1, n);
  size_t revEnd = w.find('/', revStart);
  if (revEnd == std::string::npos) revEnd = w.find('.', revStart);
  revisionNo = slice(revStart, revEnd == std::string::npos ? n : revEnd);
  return 1;
}
