// The drawing editor: compound-file tree in, caches inflated, elements changed in place, changed
// caches compressed again, tree written out.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "winapi/winapi.h"

namespace dgnwalk {
namespace {

// Inflates the zlib stream at the start of `in`; `used` receives the compressed bytes it took.
bool InflateOne(std::string_view in, std::string& out, size_t& used) {
  // On a false return `out` can still hold part of the data, so callers must discard it; `Unpack`
  // relies on the `clear` here to start each candidate from nothing.
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
  char chunk[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    size_t got = sizeof chunk - z.avail_out;
    out.append(chunk, got);
    // Checked after each 64 KB chunk, so a small stream that expands enormously stops soon after
    // the limit instead of filling memory.
    if (out.size() >= kInflateLimit) break;
    if (rc == Z_BUF_ERROR) break;
  }
  used = size_t(z.total_in);
  inflateEnd(&z);
  // Success needs the stream's own end mark, which zlib reports after its checksum matched. Input
  // that is cut short runs out, gives Z_BUF_ERROR and counts as a failure, even though the bytes
  // so far were readable.
  return rc == Z_STREAM_END && out.size() < kInflateLimit;
}

// The level whose header matches the stream's own (78 01, 78 5E, 78 9C, 78 DA).
int LevelOf(unsigned char flg) {
  // The top two bits of the second header byte hold the level class: 5E gives 1, 9C gives 2, DA
  // gives 3. Compressing with the level returned here makes zlib write the same header again.
  switch (flg >> 6) {
    case 0: return 1;
    case 1: return 5;
    case 2: return 6;
    default: return 9;
  }
}

// Splits a cache stream into the bytes before its zlib stream, the inflated cache and the bytes
// after, by the reader's rule: the first candidate header that inflates. The cache header alone
// (no elements) is an empty cache whose compressed data, once it has elements, follows the header.
bool Unpack(const std::string& data, EditCache& c) {
  if (IsBareEmptyCache(data)) {
    c.bytes.clear();
    c.before = data;
    c.after.clear();
    return true;
  }
  int tried = 0;
  // `tried` counts candidate headers, not bytes: two ordinary bytes can look like a zlib header by
  // chance, so a failed attempt moves on to the next position until `kMaxCandidates` were tried.
  for (size_t i = 0; i + 1 < data.size() && tried < kMaxCandidates; ++i) {
    if (!IsZlibHeader(uint8_t(data[i]), uint8_t(data[i + 1]))) continue;
    ++tried;
    size_t used = 0;
    if (!InflateOne(std::string_view(data).substr(i), c.bytes, used)) continue;
    c.before = data.substr(0, i);
    c.after = data.substr(i + used);
    c.level = LevelOf(uint8_t(data[i + 1]));
    return true;
  }
  // Drops what the last failed attempt left behind.
  c.bytes.clear();
  return false;
}

// Rebuilds the stream as prefix, fresh zlib data and suffix. An empty result means failure;
// success cannot be empty, since a zlib stream has at least a header and a checksum.
std::string PackCache(const EditCache& c) {
  uLongf n = compressBound(uLong(c.bytes.size()));
  std::string z(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(c.bytes.data()),
                uLong(c.bytes.size()), c.level) != Z_OK)
    return std::string();
  // `compress2` has lowered `n` from the worst-case bound to the real size; without the cut,
  // padding zeros would land between the zlib data and `after`.
  z.resize(n);
  return c.before + z + c.after;
}

// The slot number of a cache stream's name ("\x05" or "$" followed by digits, as writers spell
// it); 0 when it is none.
long SlotOf(const std::u16string& name) {
  if (name.size() < 2 || (name[0] != 0x05 && name[0] != u'$')) return 0;
  long v = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    // The bound is tested before the multiplication, so the largest result is 1,000,000,009, which
    // fits a 32-bit `long`. A name such as "$12" gives 12, while "$1a" gives 0 and `Open` passes
    // it over.
    if (name[i] < u'0' || name[i] > u'9' || v > 100000000) return 0;
    v = v * 10 + (name[i] - u'0');
  }
  return v;
}

// A text element's characters and first field as positions in its cache.
struct FieldSpan {
  size_t textAt = 0, textLength = 0;   // the characters after any lead
  size_t at = 0, length = 0;           // the field's characters (within the text)
  int declared = 0;                    // the field's own length
};

// Finds the first enter-data field and gives its place as cache positions, which is why the caller
// passes the element's own offset. The layout read here is a field count, the characters, then
// records of three bytes whose first two are the field's 1-based start and its length.
bool FirstFieldSpan(const Element& e, size_t elementAt, FieldSpan& span) {
  if (e.hdr.type != 17) return false;
  const ByteView& b = e.bytes;
  const size_t countAt = e.disp.is3d() ? 200 : 168, charsAt = countAt + 2;
  if (charsAt >= b.n) return false;
  // The stored length is cut to the element's end, because the loops below read `chars` directly,
  // without the bounds checks of `ByteView`.
  const size_t length = std::min<size_t>(b.U16(110), b.n - charsAt);
  const uint8_t* chars = b.p + charsAt;
  size_t from = 0, end = length;
  // Two layouts: after the lead FF FE 01 00 the text runs to the first zero byte; otherwise it
  // begins after the last zero byte, so 41 00 42 43 gives "BC".
  if (length >= 4 && chars[0] == 0xFF && chars[1] == 0xFE && chars[2] == 0x01 && chars[3] == 0x00) {
    from = 4;
    end = from;
    while (end < length && chars[end] != 0) ++end;
  } else {
    for (size_t k = 0; k < length; ++k)
      if (chars[k] == 0) from = k + 1;
  }
  // The records follow the full stored length, not `end`, and a count larger than the whole
  // records that fit in the element is not believed.
  const size_t recordsAt = charsAt + length;
  const size_t available = recordsAt < b.n ? (b.n - recordsAt) / 3 : 0;
  if (std::min<size_t>(b.U16(countAt), available) == 0) return false;
  const size_t start = b.U8(recordsAt), fieldLength = b.U8(recordsAt + 1);
  // A start of 0 must be refused before the 1-based start is reduced by one, as the unsigned value
  // would wrap.
  if (start == 0 || fieldLength == 0) return false;
  const size_t textLength = end - from;
  span.textAt = elementAt + charsAt + from;
  span.textLength = textLength;
  span.declared = int(fieldLength);
  // Keeps the span inside the text. With 10 characters, start 8 and length 5, `first` is 7 and
  // `length` is 3, while `declared` stays 5.
  const size_t first = std::min(start - 1, textLength);
  span.at = span.textAt + first;
  span.length = std::min(fieldLength, textLength - first);
  return true;
}

// Trailing blanks are ignored and the version needs a blank before it: "TITLE INFILL v4  " passes,
// "TITLE INFILLv4" does not. The test that `end` is at least 2 keeps `end - 2` from wrapping.
bool IsTitleCellName(const std::string& name) {
  if (name.find("INFILL") == std::string::npos || name.find("TITLE") == std::string::npos) return false;
  size_t end = name.find_last_not_of(' ');
  if (end == std::string::npos || end < 2) return false;
  std::string tail = name.substr(end - 2, 3);
  return tail == " v4" || tail == " V4" || tail == " v5" || tail == " V5";
}

}  // namespace

const char* OpenResultText(OpenResult r) {
  switch (r) {
    case OpenResult::Ok: return "opened";
    case OpenResult::Unreadable: return "cannot be read";
    case OpenResult::NotCompound: return "not a compound file";
    case OpenResult::NotV8: return "not a V8 design file";
    case OpenResult::Damaged: return "damaged (its directory, a stream or a cache cannot be read whole)";
  }
  return "?";
}

std::string DrawingEditor::FailureText(OpenResult r) const {
  std::string text = OpenResultText(r);
  if (r == OpenResult::Damaged && !why_.empty()) text += ": " + why_;
  return text;
}

OpenResult DrawingEditor::Open(const std::string& path) {
  tree_.clear();
  graphics_.clear();
  modelStarts_.clear();
  why_.clear();
  std::string bytes;
  {
    std::FILE* f = win::OpenFile(path, "rb");
    if (!f) return OpenResult::Unreadable;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // `fread` returns 0 both at the end and on an error, so the error flag is what tells a short
    // read from a complete file; it must be read before the close.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return OpenResult::Unreadable;
  }
  ole::CompoundFile cf;
  if (!cf.Open(std::move(bytes))) {
    // A design file whose own tables break the format's rules is damaged: written again from
    // what could be read, it would lose storages and streams. Another program's file is no design file.
    why_ = cf.Error();
    if (cf.Refused() != ole::Refusal::Damaged) return OpenResult::NotCompound;
    return RefusedCompoundFile(cf) == kDamaged ? OpenResult::Damaged : OpenResult::NotV8;
  }
  if (const int checked = CheckDesignDirectory(cf, why_); checked != 0)
    return checked == kNotV8 ? OpenResult::NotV8 : OpenResult::Damaged;
  // From here on the model list and each `EditCache::stream` point into `tree_`, so its nodes must
  // not be added, removed or moved while the editor is in use.
  if (!ole::ReadTree(cf, tree_)) {
    why_ = "a stream cannot be read whole: " + cf.Error();
    return OpenResult::Damaged;
  }
  ole::Node* md = ole::FindChild(tree_, u"Dgn-Md");
  if (!md || !md->storage) return OpenResult::NotV8;

  std::vector<ole::Node*> models;
  for (ole::Node& m : md->children)
    if (m.storage && m.name.size() == 7 && m.name[0] == u'#') models.push_back(&m);
  // The digits after "#" are compared as hexadecimal numbers: "#00000a" is 10 and comes before
  // "#000010", which is 16.
  std::sort(models.begin(), models.end(), [](const ole::Node* a, const ole::Node* b) {
    return std::strtol(win::Narrow(std::wstring(a->name.begin() + 1, a->name.end())).c_str(), nullptr, 16) <
           std::strtol(win::Narrow(std::wstring(b->name.begin() + 1, b->name.end())).c_str(), nullptr, 16);
  });
  for (ole::Node* m : models) {
    // Recorded before the graphics are looked for, so a model without any gets an empty range and
    // model indexes still match the sorted list.
    modelStarts_.push_back(graphics_.size());
    ole::Node* g = ole::FindChild(m->children, u"Dgn^G");
    if (!g || !g->storage) continue;
    std::vector<ole::Node*> caches;
    for (ole::Node& s : g->children)
      if (!s.storage && SlotOf(s.name) > 0) caches.push_back(&s);
    // Sorted by number, not by spelling, so "$2" comes before "$10".
    std::sort(caches.begin(), caches.end(),
              [](const ole::Node* a, const ole::Node* b) { return SlotOf(a->name) < SlotOf(b->name); });
    for (ole::Node* s : caches) {
      EditCache c;
      c.stream = s;
      if (!Unpack(s->data, c)) {
        why_ = "a graphic cache does not inflate whole";
        return OpenResult::Damaged;
      }
      graphics_.push_back(std::move(c));
    }
  }
  return OpenResult::Ok;
}

// The offsets returned stay valid across `SetEnterDataField`, which keeps lengths, but go stale
// once `InsertAtModelStart` or `RemoveCells` shifts a cache's bytes; ask for them again after
// those calls.
std::vector<TextRef> DrawingEditor::TitleCellTexts(std::string* cellName) {
  std::vector<TextRef> texts;
  for (size_t m = 0; m < modelStarts_.size(); ++m) {
    const size_t end = m + 1 < modelStarts_.size() ? modelStarts_[m + 1] : graphics_.size();
    // Set outside the cache loop, so texts in a model's later caches still count once the header
    // was met, while the next model starts afresh.
    bool inCell = false;
    for (size_t c = modelStarts_[m]; c < end; ++c) {
      Cache cache{graphics_[c].bytes};
      const uint8_t* base = reinterpret_cast<const uint8_t*>(cache.bytes.data());
      WalkCache(cache, [&](const Element& e) {
        if (!inCell && e.hdr.type == 2) {
          std::string name = FindStringLinkage(e, 1);
          if (IsTitleCellName(name)) {
            inCell = true;
            if (cellName) *cellName = name;
          }
        } else if (inCell && e.hdr.type == 17) {
          // The walk runs over a copy of the cache, so the position is kept as a distance from the
          // copy's start, which is the same in the original.
          texts.push_back({c, size_t(e.bytes.p - base)});
        }
      });
    }
    if (inCell) return texts;
  }
  return texts;
}

namespace {
// Bounds the element as its stored size says, but to at least 32 bytes and at most the rest of the
// cache: 100 words give 200 bytes, 3 words give 32. An offset too near the end gives a default
// element of type 0, which `FirstFieldSpan` refuses.
Element ElementAt(const EditCache& c, size_t offset) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(c.bytes.data());
  if (offset + 32 > c.bytes.size()) return Element{};
  uint32_t words;
  std::memcpy(&words, base + offset + 4, 4);
  size_t length = std::min<uint64_t>(std::max<uint64_t>(uint64_t(words) * 2, 32), c.bytes.size() - offset);
  return DecodeElement(ByteView{base + offset, length});
}
}  // namespace

bool DrawingEditor::FirstField(const TextRef& text, std::string& fieldValue) const {
  if (text.cache >= graphics_.size()) return false;
  const EditCache& c = graphics_[text.cache];
  FieldSpan span;
  if (!FirstFieldSpan(ElementAt(c, text.offset), text.offset, span)) return false;
  // Padding blanks belong to the field and are returned with it.
  fieldValue = c.bytes.substr(span.at, span.length);
  return true;
}

bool DrawingEditor::SetEnterDataField(const TextRef& text, std::string_view value, FieldChange& change) {
  if (text.cache >= graphics_.size()) return false;
  EditCache& c = graphics_[text.cache];
  FieldSpan span;
  if (!FirstFieldSpan(ElementAt(c, text.offset), text.offset, span)) return false;
  change.oldValue = c.bytes.substr(span.at, span.length);
  change.length = span.declared;
  // Measured against the characters really present, which can be fewer than the declared length
  // reported in `change.length`.
  change.cut = value.size() > span.length;
  std::string v(value.substr(0, span.length));
  // The new value takes exactly the old one's place, so no element size or later offset changes.
  // In a field of 5, "A" becomes "A" with four blanks and "ABCDEFG" becomes "ABCDE".
  v.resize(span.length, ' ');
  change.newValue = v;
  // Writing the value already there leaves the cache unmarked, so `Pack` keeps its stream's
  // original bytes.
  if (v != change.oldValue) {
    std::memcpy(c.bytes.data() + span.at, v.data(), v.size());
    c.dirty = true;
  }
  return true;
}

namespace {

// Where the walk finds each element of a cache: its first byte and its length.
struct Span {
  size_t at = 0, length = 0;
  bool component = false;
};
std::vector<Span> Spans(const EditCache& c) {
  std::vector<Span> spans;
  Cache cache{c.bytes};
  const uint8_t* base = reinterpret_cast<const uint8_t*>(cache.bytes.data());
  WalkCache(cache, [&](const Element& e) { spans.push_back({size_t(e.bytes.p - base), e.bytes.n, e.hdr.complex()}); });
  return spans;
}

// The stream's prefix counts the cache's elements (its first and fourth 32-bit words); a count
// that matched before the edit is set to the new one.
void Recount(EditCache& c, size_t before, size_t after) {
  for (size_t at : {size_t(0), size_t(12)}) {
    if (c.before.size() < at + 4) continue;
    uint32_t v;
    std::memcpy(&v, c.before.data() + at, 4);
    // Going from 10 elements to 12, a word holding 10 becomes 12, while one holding 7 is taken for
    // something else and stays.
    if (v != before) continue;
    v = uint32_t(after);
    std::memcpy(c.before.data() + at, &v, 4);
  }
}

}  // namespace

// Returns an index into the sorted models, not a model number. With starts 0, 0, 2 and three
// caches, model 0 covers no cache and the result is 1.
int DrawingEditor::FirstModelWithGraphics() const {
  for (size_t m = 0; m < modelStarts_.size(); ++m) {
    const size_t end = m + 1 < modelStarts_.size() ? modelStarts_[m + 1] : graphics_.size();
    if (modelStarts_[m] < end) return int(m);
  }
  return -1;
}

bool DrawingEditor::ModelIs3d(size_t model) const {
  if (model >= modelStarts_.size()) return false;
  const size_t end = model + 1 < modelStarts_.size() ? modelStarts_[model + 1] : graphics_.size();
  for (size_t c = modelStarts_[model]; c < end; ++c) {
    bool found = false, is3d = false;
    Cache cache{graphics_[c].bytes};
    WalkCache(cache, [&](const Element& e) {
      // The walk cannot be stopped from the scanner, so `found` makes it pass over everything
      // after the first graphic element.
      if (found || !e.hdr.isGraphics()) return;
      found = true;
      is3d = e.disp.is3d();
    });
    if (found) return is3d;
  }
  return false;
}

bool DrawingEditor::GraphicExtent(size_t model, int64_t range[6]) const {
  if (model >= modelStarts_.size()) return false;
  const size_t end = model + 1 < modelStarts_.size() ? modelStarts_[model + 1] : graphics_.size();
  bool any = false;
  for (size_t c = modelStarts_[model]; c < end; ++c) {
    Cache cache{graphics_[c].bytes};
    WalkCache(cache, [&](const Element& e) {
      if (!e.hdr.isGraphics() || e.hdr.deleted()) return;
      for (int i = 0; i < 3; ++i) {
        // The first element sets the range instead of being merged with it, so the caller's array
        // needs no starting values; it is left untouched when the result is false.
        range[i] = any ? std::min(range[i], e.disp.range[i]) : e.disp.range[i];
        range[i + 3] = any ? std::max(range[i + 3], e.disp.range[i + 3]) : e.disp.range[i + 3];
      }
      any = true;
    });
  }
  return any;
}

// Covers the caches of all models, deleted elements included, and gives 1 when there are none. A
// caller building several elements must count up itself, since an id is seen here only after its
// element was inserted.
int64_t DrawingEditor::NextUniqueId() const {
  int64_t highest = 0;
  for (const EditCache& c : graphics_) {
    Cache cache{c.bytes};
    WalkCache(cache, [&](const Element& e) { highest = std::max(highest, e.hdr.uniqueID); });
  }
  return highest < INT64_MAX ? highest + 1 : highest;
}

bool DrawingEditor::InsertAtModelStart(size_t model, const std::vector<std::string>& elements, std::string& why) {
  const size_t end = model + 1 < modelStarts_.size() ? modelStarts_[model + 1] : graphics_.size();
  if (model >= modelStarts_.size() || modelStarts_[model] >= end) {
    why = "the model has no graphic cache";
    return false;
  }
  // Each element as the walk reads it: at least 32 bytes, its elementSize its length in words.
  std::string run;
  // All elements are checked before the cache is touched, so a refusal leaves the drawing as it
  // was.
  for (const std::string& e : elements) {
    uint32_t words = 0;
    if (e.size() >= 8) std::memcpy(&words, e.data() + 4, 4);
    if (e.size() < 32 || e.size() > kMaxElementBytes || e.size() % 2 || size_t(words) * 2 != e.size()) {
      why = "an element to place is not whole";
      return false;
    }
    run += e + std::string(4, '\0');   // the word that comes before the next element
  }
  if (run.empty()) return true;
  EditCache& c = graphics_[modelStarts_[model]];
  const size_t before = Spans(c).size();
  if (before == 0 && c.bytes.size() <= 4) {   // an empty cache: no word after the last element
    c.bytes.resize(4, '\0');
    c.bytes += run.substr(0, run.size() - 4);
  } else {
    // The cache's first 4 bytes stay in front. Two elements of 200 and 100 bytes make a run of
    // 308, and the old first element moves from 4 to 312.
    c.bytes.insert(4, run);
  }
  Recount(c, before, Spans(c).size());
  c.dirty = true;
  return true;
}

int DrawingEditor::RemoveCells(const std::function<bool(const Element&)>& match) {
  int removed = 0;
  for (EditCache& c : graphics_) {
    const std::vector<Span> spans = Spans(c);
    std::vector<std::pair<size_t, size_t>> cuts;   // [from, to) of the cache's bytes
    for (size_t k = 0; k < spans.size(); ++k) {
      const uint8_t* base = reinterpret_cast<const uint8_t*>(c.bytes.data());
      // Decoded again from the cache itself, because the copy that `Spans` walked is gone;
      // `c.bytes` must therefore stay unchanged until the cuts are collected.
      const Element e = DecodeElement(ByteView{base + spans[k].at, spans[k].length});
      if (e.hdr.type != 2 || !match(e)) continue;
      size_t last = k;
      while (last + 1 < spans.size() && spans[last + 1].component) ++last;
      // The element and the word before the next one; at the cache's end, the word before it.
      size_t from = last + 1 < spans.size() ? spans[k].at : spans[k].at - 4;
      // A 100-byte cell at 104 with the next element at 208 is cut as 104 to 208. If it is the
      // last element, the cut is 100 to 204, so the element before it ends the cache.
      const size_t to = last + 1 < spans.size() ? spans[last + 1].at : spans[last].at + spans[last].length;
      if (!cuts.empty() && from < cuts.back().second) {   // joins the cut of the cell just before
        from = cuts.back().first;
        cuts.pop_back();
      }
      cuts.push_back({from, to});
      ++removed;
      k = last;
    }
    if (cuts.empty()) continue;
    // Erased from the back, so the positions of the cuts still to come remain right.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) c.bytes.erase(it->first, it->second - it->first);
    Recount(c, spans.size(), Spans(c).size());
    c.dirty = true;
  }
  return removed;
}

// Goes by marks that `Pack` clears, so it tells of edits not yet packed.
bool DrawingEditor::Changed() const {
  for (const EditCache& c : graphics_)
    if (c.dirty) return true;
  return false;
}

bool DrawingEditor::Pack(std::string& bytes, std::string& why) {
  for (EditCache& c : graphics_) {
    if (!c.dirty) continue;
    std::string packed = PackCache(c);
    if (packed.empty()) {
      why = "a cache could not be compressed";
      return false;
    }
    // The packed stream goes into the tree, so a later `Pack` writes it again without compressing.
    // If a later cache fails, those done before it are already stored and the failed one stays
    // marked.
    c.stream->data = std::move(packed);
    c.dirty = false;
  }
  bytes = ole::WriteCompoundFile(tree_);
  return true;
}

bool DrawingEditor::Save(const std::string& path, std::string& why) {
  std::string bytes;
  // Packing comes before the file is opened, because "wb" empties an existing file at once; a
  // cache that fails to compress thus leaves the old file alone.
  if (!Pack(bytes, why)) return false;
  std::FILE* f = win::OpenFile(path, "wb");
  if (!f) {
    why = "cannot be created";
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so its result counts too; it stands first
  // in the condition so that the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) why = "cannot be written whole";
  return ok;
}

}  // namespace dgnwalk
