// Level tables, views, references, watermark blocks, scales, enter-data texts, the graphic scan and the
// design-file report.
#include <cctype>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace dgnwalk {

// ---- level tables ----------------------------------------------------------------------------

bool LevelTable::Printable() const {
  // The word at byte 40 of the element copy in `head` hides the table when it is not zero.
  // PrintLevels and the dimension-level search in ScanGraphics ask this; FindLevel and the level
  // list in DumpViews use hidden tables too.
  uint32_t v;
  std::memcpy(&v, head + 40, 4);
  return v == 0;
}

// Entries carry no table id of their own: they belong to the last type 96 element walked. The id
// starts at -1 in each call, so entries ahead of a cache's first table are dropped even when
// `tables` already holds some from another cache.
void ReadLevelTables(const Cache& cache, std::vector<LevelTable>& tables) {
  long lastTableId = -1;
  WalkCache(cache, [&](const Element& e) {
    if (e.hdr.type == 96) {
      // Remembered for tables of other ids as well, so that the entries under them are not added
      // to the last table kept.
      lastTableId = long(e.hdr.level);
      if (lastTableId == 1 || lastTableId == 7) {
        LevelTable t;
        e.bytes.Copy(0, t.head, sizeof t.head);
        tables.push_back(std::move(t));
      }
    } else if (e.hdr.type == 95 && lastTableId == 1 && !tables.empty()) {
      LevelEntry l;
      l.id = long(e.bytes.I32(32));
      l.name = FindStringLinkage(e, 1);
      // Leaves out this entry alone: the return ends the callback, not ReadLevelTables.
      if (l.name.empty()) return;
      l.description = FindStringLinkage(e, 2);
      l.displayed = e.bytes.U8(42) & 0x20;
      l.frozen = e.bytes.U8(43) & 0x40;
      tables.back().levels.push_back(std::move(l));
    }
  });
}

void PrintLevels(Report& r, const std::vector<LevelTable>& tables) {
  for (const LevelTable& t : tables) {
    if (!t.Printable()) continue;
    for (const LevelEntry& l : t.levels) {
      r.Printf("level id=%ld\n", l.id);
      r.Printf("level name=%s\n", OneLine(l.name).c_str());
      r.Printf("level description=%s\n", OneLine(l.description).c_str());
      r.Printf("level displayed=%s\n", l.displayed ? "Yes" : "No");
      r.Printf("level frozen=%s\n", l.frozen ? "Yes" : "No");
    }
  }
}

// ---- views -----------------------------------------------------------------------------------

bool LevelMask::IsOn(long levelId) const {
  // A level below zero or past the end of the mask counts as off, so an empty mask turns every
  // level off.
  if (levelId < 0 || size_t(levelId) / 8 >= bits.size()) return false;
  // One bit per level, lowest bit first: level 10 is bit 2 (0x04) of byte 1.
  return uint8_t(bits[size_t(levelId) / 8]) & (1u << (levelId % 8));
}

ViewRecord ReadViewRecord(const Element& e) {
  // Reads past the element give zero, so a short view element reads as zeros past its end.
  ByteView b = e.bytes;
  // Shortens the local view only, not the element. The last field read below ends at byte 268, so
  // the cap cuts none of them.
  b.n = std::min<size_t>(b.n, 310);
  ViewRecord v;
  v.present = true;
  v.number = long(b.I32(264));
  v.active = b.U8(262) & 1;
  for (int i = 0; i < 9; ++i) v.rotation[i] = b.F64(40 + 8 * i);
  v.activeZ = b.F64(112);
  for (int i = 0; i < 3; ++i) {
    v.origin[i] = b.F64(144 + 8 * i);
    v.delta[i] = b.F64(168 + 8 * i);
  }
  // The cast keeps the sign: a stored 0xFFFF is -1, not 65535.
  for (int i = 0; i < 4; ++i) v.pixelRect[i] = int16_t(b.U16(240 + 2 * i));
  return v;
}

// Depends on the order of the elements: a group (97), then its views (98), each followed by its
// level mask (99). The last view is forgotten between calls but viewGroups is not, so a view ahead
// of any group in a later cache joins the last group of an earlier one.
void DesignFileReader::ReadViews(const Cache& cache) {
  bool haveView = false;
  long lastView = 0;
  WalkCache(cache, [&](const Element& e) {
    if (e.hdr.type == 97) {
      ViewGroup g;
      g.name = FindStringLinkage(e, 1);
      g.description = FindStringLinkage(e, 2);
      e.bytes.Copy(0, g.head, sizeof g.head);
      viewGroups.push_back(std::move(g));
    } else if (e.hdr.type == 98) {
      ViewRecord v = ReadViewRecord(e);
      haveView = true;
      lastView = v.number;
      // Numbers 0 to 7 are slots of the current group, and such a view is dropped when no group
      // has come yet. Higher numbers are saved views; a negative number is kept nowhere.
      if (lastView >= 0 && lastView <= 7) {
        if (!viewGroups.empty()) viewGroups.back().views[lastView] = v;
      } else if (lastView > 7) {
        savedViews.push_back({FindStringLinkage(e, 1), FindStringLinkage(e, 2), v});
        // An empty mask holds the place, so that savedViews and savedViewsLevelsMask keep the same
        // index even when no mask element follows.
        savedViewsLevelsMask.emplace_back();
      }
    } else if (e.hdr.type == 99 && e.bytes.U32(40) == 0) {
      // A mask names no view itself; without a view before it in this cache it has no owner.
      if (!haveView) return;
      // Mask bits run from offset 48 to the element's end; a shorter element has none.
      const size_t end = std::min<uint64_t>(uint64_t(e.hdr.elementSize) * 2, e.bytes.n);
      LevelMask m;
      if (end > 48) m.bits.assign(reinterpret_cast<const char*>(e.bytes.p) + 48, end - 48);
      m.length = m.bits.size();
      if (lastView >= 0 && lastView <= 7) {
        if (!viewGroups.empty()) viewGroups.back().viewLevelsMasks[lastView] = std::move(m);
      } else if (lastView > 7 && !savedViewsLevelsMask.empty()) {
        savedViewsLevelsMask.back() = std::move(m);
      }
    }
  });
}

void DesignFileReader::AssignViewGroupModels() {
  // The model number lies at byte 36 of the group element copied by ReadViews. DumpViews chooses
  // groups by it, so this must run after the views are read and before they are dumped.
  for (ViewGroup& g : viewGroups) g.modelNumber = long(ByteView{g.head, sizeof g.head}.I32(36));
}

namespace {
// The first match in table order wins when an id occurs twice. The pointer leads into `tables` and
// is good only until that vector or its levels change.
const LevelEntry* FindLevel(const std::vector<LevelTable>& tables, long id) {
  for (const LevelTable& t : tables)
    for (const LevelEntry& l : t.levels)
      if (l.id == id) return &l;
  return nullptr;
}
}  // namespace

void DesignFileReader::DumpViews(Report& r, long modelNumber) const {
  // Stays null for a model that was not loaded; its view groups are still printed, with an extent
  // of zeros.
  const CacheSet* set = nullptr;
  if (!fileInfo.files.empty()) {
    auto it = fileInfo.files[0].caches.find(modelNumber);
    if (it != fileInfo.files[0].caches.end() && it->second.present) set = &it->second;
  }
  auto dumpView = [&](const ViewRecord& v, const LevelMask& mask) {
    r.Printf("   view is %s\n", v.active ? "Active" : "Inactive");
    r.Printf("   view origin=(%lf,%lf,%lf)\n", Finite(v.origin[0]), Finite(v.origin[1]), Finite(v.origin[2]));
    r.Printf("   view delta=(%lf,%lf,%lf)\n", Finite(v.delta[0]), Finite(v.delta[1]), Finite(v.delta[2]));
    r.Printf("   pixel rect=(%ld,%ld,%ld,%ld)\n", long(v.pixelRect[0]), long(v.pixelRect[1]), long(v.pixelRect[2]),
             long(v.pixelRect[3]));
    const double* m = v.rotation;
    r.Printf("   view rotation matrix=(%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf)\n", Finite(m[0]), Finite(m[1]),
             Finite(m[2]), Finite(m[3]), Finite(m[4]), Finite(m[5]), Finite(m[6]), Finite(m[7]), Finite(m[8]));
    r.Printf("   view activez=%lf\n", Finite(v.activeZ));
    // The zeros are only what is printed when no element counts. `any` keeps them out of the
    // minimum and maximum, where they would pull the extent to the origin.
    int64_t ext[6] = {0, 0, 0, 0, 0, 0};
    bool any = false;
    if (set) {
      for (const Cache& c : set->GraphicCaches) {
        WalkCache(c, [&](const Element& e) {
          // An element counts only when it is graphic, lacks property bit 0x80 and lies on a level
          // this view shows.
          if (!e.hdr.isGraphics() || (e.disp.props & 0x80) || !mask.IsOn(long(e.hdr.level))) return;
          const LevelEntry* l = FindLevel(levelTables, long(e.hdr.level));
          // The level's own state counts besides the view's mask; an element on a level found in
          // no table is left out.
          if (!l || !l->displayed || l->frozen) return;
          for (int i = 0; i < 3; ++i) {
            // The first three values are the low corner, the last three the high one: x ranges 5
            // to 9 and 7 to 12 give 5 and 12.
            ext[i] = any ? std::min(ext[i], e.disp.range[i]) : e.disp.range[i];
            ext[i + 3] = any ? std::max(ext[i + 3], e.disp.range[i + 3]) : e.disp.range[i + 3];
          }
          // Set only after all three axes: set inside the loop, it would make y and z of the first
          // element compare with the starting zeros.
          any = true;
        });
      }
    }
    r.Printf("   view extent=%lld,%lld,%lld,%lld,%lld,%lld\n", (long long)ext[0], (long long)ext[1], (long long)ext[2],
             (long long)ext[3], (long long)ext[4], (long long)ext[5]);
    for (const LevelTable& t : levelTables)
      for (const LevelEntry& l : t.levels)
        r.Printf(mask.IsOn(l.id) ? "   level %s is on\n" : "   level %s is off\n", OneLine(l.name).c_str());
  };
  for (const ViewGroup& g : viewGroups) {
    if (g.modelNumber != modelNumber) continue;
    r.Printf(" view group name=%s\n", OneLine(g.name).c_str());
    r.Printf(" view group description=%s\n", OneLine(g.description).c_str());
    for (int k = 0; k < 8; ++k) {
      if (!g.views[k].present) continue;
      r.Printf("  view=%ld\n", long(k));
      dumpView(g.views[k], g.viewLevelsMasks[k]);
    }
  }
  // Saved views are not tied to a model here, so they are printed for whatever modelNumber is
  // asked.
  for (size_t k = 0; k < savedViews.size(); ++k) {
    r.Printf("  saved view name=%s\n", OneLine(savedViews[k].name).c_str());
    r.Printf("  saved view description=%s\n", OneLine(savedViews[k].description).c_str());
    dumpView(savedViews[k].view, k < savedViewsLevelsMask.size() ? savedViewsLevelsMask[k] : LevelMask());
  }
  r.Flush();
}

// ---- watermarks ------------------------------------------------------------------------------
namespace {

// Reads values one after the other, giving zero past `limit`.
struct Cursor {
  // Held by reference: the element's bytes must outlive the cursor.
  const ByteView& b;
  size_t at, limit;
  // The position moves on even when nothing could be read, so once a record is cut short the
  // numbers after the cut are zero too.
  uint16_t U16() { uint16_t v = at + 2 <= limit ? b.U16(at) : 0; at += 2; return v; }
  uint32_t U32() { uint32_t v = at + 4 <= limit ? b.U32(at) : 0; at += 4; return v; }
  // Characters past maxChars are dropped but still stepped over, so the next field is read from
  // its right place: with a limit of 63, a text of 70 characters keeps 63 and moves on by 71
  // bytes.
  std::string Text(size_t maxChars) {
    std::string s;
    while (at < limit && b.U8(at) != 0) {
      if (s.size() < maxChars) s.push_back(char(b.U8(at)));
      ++at;
    }
    ++at;  // the terminating zero
    return s;
  }
};

}  // namespace

// Walks the linkages after the element's own data. Returns 1 only at a sub-kind 14 record, which
// ends the walk, so the sub-kind 13 details must stand before it to be seen. On 0, `rec` may still
// hold some of the fields.
int ReadWatermarkRecord(const Element& e, WatermarkRecord& rec) {
  rec = WatermarkRecord();
  const size_t area = e.AreaWords(), start = e.AreaStart(), limit = start + 2 * area;
  size_t i = 0;
  // Both the header word and the identifier word must lie inside the area.
  while (i + 1 < area) {
    uint16_t w = e.bytes.U16(start + 2 * i);
    // The header word packs the length as low byte times 2 to the power of bits 8 to 11: 0x1005
    // gives 5 and 0x1203 gives 3 * 4 = 12.
    int d = (w >> 8) & 0xF;
    int64_t step = int64_t(w & 0xFF) * PowerOf2(d);
    size_t base = start + 2 * i;
    uint16_t id = e.bytes.U16(base + 2);
    if (id == 0x4F03) {
      rec.version = base + 6 <= limit ? e.bytes.U16(base + 4) : 0;
    } else if (id == 0x4EFF) {
      uint16_t sub = base + 6 <= limit ? e.bytes.U16(base + 4) : 0;
      if (sub == 13) {
        // Starts behind the header, identifier and sub-kind words. The calls below are the
        // record's layout, so their order and widths must stay; a U32 whose result is dropped
        // steps over four bytes.
        Cursor c{e.bytes, base + 6, limit};
        rec.version = c.U16();
        rec.totalVerified = int32_t(c.U32());
        c.U32();
        rec.timeStamped = int32_t(c.U32());
        rec.user = c.Text(63);
        rec.extraInfo = c.Text(109);
        rec.status = c.U16();
        rec.flags = c.U16();
        rec.numFiles = int16_t(c.U16());
        c.U32();
        rec.computerName = c.Text(31);
        rec.expiry = c.U32();
        c.U32();
        // Must stay the last read: the text is taken only for version 421, and nothing after it
        // depends on the position.
        if (rec.version == 421) rec.excludedCells = c.Text(255);
      } else if (sub == 14) {
        // Begins one word further on than sub-kind 13: the word after the sub-kind is skipped.
        Cursor c{e.bytes, base + 8, limit};
        rec.subKind = 14;
        rec.dictionaries = c.Text(255);
        return 1;
      }
    }
    // With exponent 0 the length leaves out the header word, so 0x1005 moves on 6 words; otherwise
    // it is the whole step, so 0x1203 moves on 12.
    if (d == 0) {
      i += size_t(step) + 1;
    } else {
      // A zero length would keep the walk on the same word for ever.
      if (step == 0) break;
      i += size_t(step);
    }
  }
  return 0;
}

std::string WatermarkTypeText(const WatermarkRecord& rec) {
  std::string s;
  // Bits 0x08 and 0x10 count only together with 0x01: flags 0x19 give "Transient Digital
  // Signature", 0x18 just "Certification Stamp".
  if ((rec.flags & 0x01) && (rec.flags & 0x10)) s = "Transient ";
  s += (rec.flags & 0x01) && (rec.flags & 0x08) ? "Digital Signature" : "Certification Stamp";
  return s;
}

std::string CtimeText(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // A time before 1970, or one that cannot be converted, prints as this text instead of a date.
  if (t < 0 || !localtime_r(&t, &tm)) return "(null)";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3s %.3s %02d %02d:%02d:%02d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return buf;
}

std::string ExpiryText(const WatermarkRecord& rec) {
  return rec.expiry == 0 ? "No Expiry" : CtimeText(std::time_t(rec.expiry));
}

std::string WatermarkStatusText(const WatermarkRecord& rec, std::time_t now) {
  switch (rec.status) {
    case 0: return "Invalid";
    case 1: return "OK";
    // Status 2 covers two cases, told apart by the clock: an expiry of 1000 with `now` at 2000 has
    // expired, while no expiry or a later one means a modified file.
    case 2: return rec.expiry != 0 && uint64_t(rec.expiry) < uint64_t(now) ? "Watermark Expired" : "File Modified";
    case 4: return "Conform Failed";
    default: return "???";
  }
}

void WriteWatermarkBlock(Report& r, const Element& cell, const WatermarkRecord& rec, const std::string& filePath,
                         std::time_t now) {
  r.Printf("Watermark Start\n");
  r.Printf("Watermark Type=%s\n", WatermarkTypeText(rec).c_str());
  r.Printf("Watermark Cell=%s\n", OneLine(FindStringLinkage(cell, 1)).c_str());
  r.Printf("Watermark File Info=%s\n", OneLine(filePath).c_str());
  r.Printf("Watermark Extra Info=%s\n", OneLine(rec.extraInfo).c_str());
  r.Printf("Watermark Stamped By User=%s\n", OneLine(rec.user).c_str());
  r.Printf("Watermark Date Stamped=%s\n", CtimeText(std::time_t(rec.timeStamped)).c_str());
  r.Printf("Watermark Expiry Date=%s\n", ExpiryText(rec).c_str());
  r.Printf("Watermark Computer Name=%s\n", OneLine(rec.computerName).c_str());
  r.Printf("Watermark Total Elements Verified=%ld\n", long(rec.totalVerified));
  r.Printf("Watermark Number OF Files=%d\n", int(rec.numFiles));
  r.Printf("Watermark Excluded Cells=%s\n", OneLine(rec.excludedCells).c_str());
  r.Printf("Watermark Status=%s\n", WatermarkStatusText(rec, now).c_str());
  // The version is held times 100: 421 prints as 4.21 and 405 as 4.05. Without bit 0x01 the stored
  // version is not used.
  if (rec.flags & 0x01)
    r.Printf("Watermark Created By Sheetmeld Server Version=%d.%02d\n", rec.version / 100, rec.version % 100);
  else
    r.Printf("Watermark Created By Sheetmeld Server Version=4.00\n");
  // numFiles counts the master file as well, so 3 files are the master and 2 references.
  if ((rec.flags & 0x02) && rec.numFiles > 1)
    r.Printf("Watermark Certifies The Master Design File And %d References\n", rec.numFiles - 1);
  else
    r.Printf("Watermark Certifies The Master Design File Only\n");
  if (rec.flags & 0x04)
    r.Printf("Watermark Certifies Visible Elements And Graphical Settins\n");
  else
    r.Printf("Watermark Certifies Visible Elements And Not Graphical Settins\n");
  if (!(rec.flags & 0x08)) {
    r.Printf("Watermark Was certified Against The Following Dictionaries=\n");
    r.Printf("%s\n", OneLine(rec.dictionaries).c_str());
  } else if (!rec.extraInfo.empty()) {
    r.Printf("Watermark Digital Signature Reasons=\n");
    r.Printf("%s\n", OneLine(rec.dictionaries).c_str());
  }
  r.Printf("Watermark End\n");
}

// ---- scales and texts ------------------------------------------------------------------------

double DecodeScale(const uint8_t b[4]) {
  // The fraction has 23 bits, from high to low: the low seven of b[0], then b[3], then b[2], above
  // an implied 1. Bytes 80 40 00 00 (hex) give 1.0 and C0 40 00 00 give 1.5.
  double mantissa = 1 + (b[0] & 0x7F) / 128.0 + b[3] / 32768.0 + b[2] / 8388608.0;
  int e = b[1] & 0x7F;
  // Powers of 4 in floating point: an exponent up to 63 does not fit a 32-bit (or 64-bit) integer.
  double factor = e >= 64 ? std::ldexp(1.0, 2 * (e - 64)) : std::ldexp(1.0, 2 * std::max(0, e - 52)) / 16777216.0;
  // The top bit of b[0] is the lowest bit of the binary exponent, b[1] holding the rest as powers
  // of 4. Bytes 00 41 00 00 (hex) give 4 / 2 = 2.
  if (!(b[0] & 0x80)) factor /= 2;
  return mantissa * factor;
}

// Each record is three bytes: the field's first position, counted from 1, its length, and a byte
// not used here. With the record 3, 2 the text "AB12C" becomes "AB<<12>>C".
std::string MarkEnterDataFields(std::string_view text, const uint8_t* records, int fieldCount) {
  auto starts = [&](size_t pos) {
    for (int k = 0; k < fieldCount; ++k) if (records[3 * k] == pos) return true;
    return false;
  };
  auto ends = [&](size_t pos) {
    // Start plus length is the position just after the field, so the closing mark goes in front of
    // that character.
    for (int k = 0; k < fieldCount; ++k) if (size_t(records[3 * k]) + records[3 * k + 1] == pos) return true;
    return false;
  };
  std::string out;
  out.reserve(text.size() * 2 + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // One mark at most per position, and an opening one wins: where a field begins right behind
    // another, only "<<" is written between them.
    if (starts(i + 1)) out += "<<";
    else if (ends(i + 1)) out += ">>";
    out.push_back(text[i]);
  }
  // A field that runs to the end of the text has no character after it, so the loop could not
  // close it.
  if (!starts(text.size() + 1) && ends(text.size() + 1)) out += ">>";
  return out;
}

TextContent ExtractText(const Element& e) {
  TextContent t;
  const ByteView& b = e.bytes;
  const bool is3d = e.disp.is3d();
  // The field count lies further on in a 3D text element; the characters follow its two bytes
  // directly.
  const size_t countAt = is3d ? 200 : 168, charsAt = countAt + 2;
  size_t length = b.U16(110);
  if (charsAt >= b.n) return t;
  // The stored length may reach past the element; cut here, it keeps the reads of `chars` below
  // inside the buffer.
  length = std::min(length, b.n - charsAt);
  const uint8_t* chars = b.p + charsAt;
  if (length >= 4 && chars[0] == 0xFF && chars[1] == 0xFE && chars[2] == 0x01 && chars[3] == 0x00) {
    // Lead before 8-bit characters.
    size_t n = 4;
    while (n < length && chars[n] != 0) ++n;
    // The search began at 4, behind the lead, so the length cannot fall below zero even when a
    // zero byte comes at once.
    t.text.assign(reinterpret_cast<const char*>(chars + 4), n - 4);
  } else {
    // Without the lead only what follows the last zero byte is text: 'a', 0, 'b', 'c' gives "bc",
    // and a zero as the last byte gives an empty text.
    size_t from = 0;
    for (size_t k = 0; k < length; ++k)
      if (chars[k] == 0) from = k + 1;
    t.text.assign(reinterpret_cast<const char*>(chars + from), length - from);
  }
  // The records follow the whole stored run of characters, not the part kept in t.text.
  size_t recordsAt = charsAt + length;
  // Only whole records count: 10 bytes left hold 3, whatever larger number the element states.
  size_t available = recordsAt < b.n ? (b.n - recordsAt) / 3 : 0;
  t.fields = int(std::min<size_t>(b.U16(countAt), available));
  // The null pointer goes only with a count of zero, when MarkEnterDataFields reads no record.
  t.marked = MarkEnterDataFields(t.text, t.fields ? b.p + recordsAt : nullptr, t.fields);
  return t;
}

// ---- scanners --------------------------------------------------------------------------------

void DesignFileReader::ReadScales(Report& r, const Cache& cache) {
  WalkCache(cache, [&](const Element& e) {
    if (e.hdr.type == 9) {
      r.Printf("LINESTYLESCALE=%5.2f\n", Finite(e.bytes.F64(304)));
    } else if (e.hdr.type == 66 && e.bytes.U16(32) == 0x4EFF && e.bytes.U8(42) == 1) {
      // Copied as raw bytes because DecodeScale takes them in an order of their own.
      uint8_t v[4];
      e.bytes.Copy(45, v, 4);
      r.Printf("RULEMELD DRAWINGSCALE=%5.2f\n", Finite(DecodeScale(v)));
    }
  });
  r.Flush();
}

namespace {
// Maps an element type to its index in `counters`. WriteElementCounts prints by the same index, so
// a new group needs its name there too; -1 leaves the element out of all counts.
int CounterOf(uint16_t type) {
  switch (type) {
    case 3: case 4: case 22: case 36: return kLine;
    case 11: case 15: case 16: case 21: return kCurv;
    case 2: case 35: return kCell;
    case 7: case 17: return kText;
    case 33: return kDimension;
    case 6: return kShape;
    case 12: case 14: return kComplex;
    case 13: case 18: case 19: case 23: case 24: case 25: case 26: case 27: case 28: return k3d;
    case 87: case 90: return kRast;
    case 5: case 8: case 9: case 10: case 34: case 37: case 38: case 39: case 44: case 66: case 95: case 96:
      return kOther;
    default: return -1;
  }
}
void LowerInPlace(std::string& s) {
  // ASCII letters only, whatever the locale; other bytes stay as they are.
  for (char& c : s) if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}
}  // namespace

void DesignFileReader::FlushEnterDataCount(Report& r, bool closing) {
  // A single field is not worth a line, yet the count is reset below in any case, so it cannot run
  // into the next cell.
  if (edCount > 1) {
    if (nonEdPos != 0 && !closing)
      r.Printf("%d edfields in cell, non-ed-text at pos %d\n", edCount, nonEdPos);
    else
      r.Printf("%d edfields in cell\n", edCount);
  }
  edCount = 0;
  nonEdPos = 0;
}

void DesignFileReader::ScanGraphics(Report& r, const Cache& cache) {
  const std::string& path = fileInfo.files.empty() ? std::string() : fileInfo.files[0].path;
  WalkCache(cache, [&](const Element& e) {
    // seen3d is not reset here, so the line comes once, at the first 3D graphic element, and not
    // again for each cache or model scanned.
    if (e.hdr.isGraphics() && !seen3d && e.disp.is3d()) {
      r.Printf("model3d=1\n");
      flag3d = seen3d = true;
    }
    int c = CounterOf(e.hdr.type);
    if (c >= 0) ++counters[c];
    if (!seenInroads && IsInroadsElement(e)) {
      r.Printf("\nINROADS FILE\n");
      seenInroads = true;
    }
    if (e.hdr.type == 2) {
      // The texts of a cell follow its header element, so a new header closes the count of the
      // cell before it.
      FlushEnterDataCount(r);
      r.Printf("CELL name=%s\n", OneLine(FindStringLinkage(e, 1)).c_str());
      WatermarkRecord rec;
      if (ReadWatermarkRecord(e, rec)) WriteWatermarkBlock(r, e, rec, path, now);
    } else if (e.hdr.type == 17) {
      TextContent t = ExtractText(e);
      if (e.hdr.complex()) {
        if (t.fields > 0) {
          r.Printf(", string=%s\n", OneLine(t.marked).c_str());
        } else {
          // The search ignores case, and the line is printed from the lowered text.
          LowerInPlace(t.text);
          if (t.text.find("checked against") != std::string::npos || t.text.find("$$") != std::string::npos)
            r.Printf("CELLSTRING %s\n", OneLine(t.text).c_str());
          // The place this text takes among the fields: after two fields it is 3. A later plain
          // text of the same cell replaces it, and 0 means there was none.
          nonEdPos = edCount + 1;
        }
        edCount += t.fields;
      } else if (edCount > 1) {
        FlushEnterDataCount(r);
      }
      if (e.disp.is3d() && e.bytes.U32(104) > 127) {
        for (const LevelTable& table : levelTables) {
          if (!table.Printable()) continue;
          for (const LevelEntry& l : table.levels)
            if (l.id == long(e.hdr.level) && l.name.find("G-Dimension") != std::string::npos)
              r.Printf("AUTOCAD TEXT ON DIM LEVEL: %s on %s\n", OneLine(t.text).c_str(), OneLine(l.name).c_str());
        }
      }
      // Done after the dimension-level lines, which print the text as it stood until here.
      LowerInPlace(t.text);
      if (t.text.compare(0, 4, "wbs ") == 0) r.Printf("WBSTEXT %s\n", OneLine(t.text).c_str());
    }
  });
}

void WriteReferenceLines(Report& r, const CacheSet& set, StringLookup lookup, bool withDetached) {
  // The two kinds are numbered apart, and the numbers run on through all control caches of the
  // set.
  long design = 0, raster = 0;
  for (const Cache& cache : set.ControlCaches) {
    WalkCache(cache, [&](const Element& e) {
      if (e.hdr.type == 90) {
        r.Printf(" raster reference %ld\n", ++raster);
        r.Printf("  reference description=%s\n", OneLine(lookup(e, 2)).c_str());
        r.Printf("  reference filename=%s\n", OneLine(lookup(e, 3)).c_str());
        r.Printf("  reference logical name=%s\n", OneLine(lookup(e, 4)).c_str());
        r.Printf("  full reference path=%s\n", OneLine(lookup(e, 31)).c_str());
        r.Flush();
      } else if (e.hdr.type == 100) {
        // Returns before the number is taken, so the references listed stay numbered without gaps.
        if (!withDetached && (e.bytes.U32(56) & 0x40)) return;
        r.Printf(" reference %ld\n", ++design);
        r.Printf("  reference description=%s\n", OneLine(lookup(e, 2)).c_str());
        // No line break: the word stands in front of the file name line, as "off  reference
        // filename=...".
        if (!(e.bytes.U32(60) & 0x2)) r.Printf("off");
        r.Printf("  reference filename=%s\n", OneLine(lookup(e, 3)).c_str());
        r.Printf("  reference logical name=%s\n", OneLine(lookup(e, 4)).c_str());
        r.Printf("  reference model name=%s\n", OneLine(lookup(e, 21)).c_str());
        r.Printf("  full reference path=%s\n", OneLine(lookup(e, 31)).c_str());
        r.Printf("  reference Ref Origin=%8.4f, %8.4f, %8.4f\n", Finite(e.bytes.F64(168)), Finite(e.bytes.F64(176)),
                 Finite(e.bytes.F64(184)));
        r.Printf("  reference Master Origin=%8.4f, %8.4f, %8.4f\n", Finite(e.bytes.F64(192)),
                 Finite(e.bytes.F64(200)), Finite(e.bytes.F64(208)));
        r.Printf("  reference Scale=%8.4f\n", Finite(e.bytes.F64(288)));
        r.Printf("  reference Sin and Cos=%8.4f, %8.4f\n", Finite(e.bytes.F64(224)), Finite(e.bytes.F64(216)));
        r.Flush();
      }
    });
  }
}

void DesignFileReader::ListReferences(Report& r, long modelNumber) {
  if (fileInfo.files.empty()) return;
  // Looked up with find, since operator[] would add an empty set for an unknown model number.
  auto it = fileInfo.files[0].caches.find(modelNumber);
  if (it == fileInfo.files[0].caches.end() || !it->second.present) return;
  WriteReferenceLines(r, it->second, FindStringLinkage, false);
}

// ---- the report ------------------------------------------------------------------------------

void DesignFileReader::WriteDesignFileReport(Report& r) {
  levelTables.clear();
  if (fileInfo.files.empty()) return;
  FileRecord& file = fileInfo.files[0];
  if (file.caches.empty()) return;
  // LoadDesignFile gives every model a copy of the same non-model caches, so the first set is
  // enough and the levels and views are read once.
  const CacheSet& first = file.caches.begin()->second;
  for (const Cache& c : first.NonModelCaches) {
    ReadScales(r, c);
    ReadLevelTables(c, levelTables);
  }
  // All these caches must be walked before AssignViewGroupModels, which sees only the groups
  // gathered so far.
  for (const Cache& c : first.NonModelCaches) ReadViews(c);
  AssignViewGroupModels();
  for (auto& [number, set] : file.caches) {
    if (!set.present) continue;
    // Also writes the model's side file in the work folder, which CleanUp removes.
    ModelRecord m = ReadModelHeader(set, number);
    file.models[number] = m;
    r.Printf("model name=%s\n", OneLine(m.name).c_str());
    r.Printf("model description=%s\n", OneLine(m.description).c_str());
    r.Printf("master unit label=%s\n", OneLine(m.masterUnitLabel).c_str());
    // 3048 / 10000 = 0.3048 is a foot. 12000 / 39370 is about 0.3048006 and equals neither
    // constant below, so the survey foot is also known by its numerator. Other units print in
    // feet: 1 / 1 gives 3.3.
    const double ratio = m.muDenominator / m.muNumerator;
    if (m.muNumerator == 39370.0 || ratio == 0.304801)
      r.Printf("one master unit=one survey foot\n");
    else if (m.muDenominator == 3048.0 || ratio == 0.3048)
      r.Printf("one master unit=one foot\n");
    else
      r.Printf("one master unit=%3.1f feet\n", Finite(ratio / 0.3048));
    r.Printf("uors per master=%lf\n", Finite(m.uorsPerMaster));
    r.Printf("sub unit label=%s\n", OneLine(m.subUnitLabel).c_str());
    r.Printf("global origin=(%lf, %lf, %lf)\n", Finite(m.globalOrigin[0]), Finite(m.globalOrigin[1]),
             Finite(m.globalOrigin[2]));
    r.Printf("model id=%ld\n", number);
    r.Printf("lastmodified=%9.0f\n", Finite(m.lastModified));
    static const char* const kTypes[] = {"normal", "sheet", "extraction"};
    // A type past the end of the table prints no line.
    if (m.modelType <= 2) r.Printf("model type=%s\n", kTypes[m.modelType]);
    PrintLevels(r, levelTables);
    ListReferences(r, number);
    r.Printf(" extent=%lld,%lld,%lld,%lld,%lld,%lld\n", (long long)m.range[0], (long long)m.range[1],
             (long long)m.range[2], (long long)m.range[3], (long long)m.range[4], (long long)m.range[5]);
    for (const Cache& c : set.ControlCaches) ReadScales(r, c);
    if (number == 0 && set.GraphicCaches.empty()) r.Printf("\nNO graphic elements\n\n");
    for (const Cache& c : set.GraphicCaches) ScanGraphics(r, c);
    // Ends the count with the model, so that fields of its last cell are not added to the next
    // model's first one.
    FlushEnterDataCount(r, true);
  }
}

void DesignFileReader::WriteElementCounts(Report& r) const {
  // In the order of the indexes CounterOf returns; the line of totals below also lists each index
  // by hand, so all three change together.
  static const char* const kNames[kCounters] = {"Line",     "Curv", "Cell", "Text",  "Dimension",
                                                "nShape",   "nComplex", "n3d", "nRast", "nOther"};
  for (int i = 0; i < kCounters; ++i) r.Printf("%ld %s #ELMS\n", counters[i], kNames[i]);
  r.Printf("#ALLELMS %ld;%ld;%ld;%ld;%ld;%ld;%ld;%ld;%ld;%ld\n", counters[0], counters[1], counters[2], counters[3],
           counters[4], counters[5], counters[6], counters[7], counters[8], counters[9]);
}

}  // namespace dgnwalk
