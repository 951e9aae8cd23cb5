// dgnbuild: writes a design file from a description, one directive a line ("#" starts a comment;
// double quotes group a value with blanks):
//   option zlib=5 utf16=0 per-cache=5000 thumbnail=16x8
//   header linestylescale=1.5 [control]          design-file header element
//   scale 80 40 00 00 [control]                   checker drawing-scale element (four hex bytes)
//   leveltable 1 [printable=0]                    level table (non-model cache)
//   level 64 name=Default desc="" [hidden] [frozen]
//   model 0 name=Sheet desc=... master=m sub=mm mu=1/1 su=1000/1 st=1/1 uors=1000 type=0
//         origin=0,0,0 range=0,0,0,1,1,1 lastmodified=0 [nographics] [emptycache]
//         (emptycache: no graphics, stored as the bare 16-byte cache header the CAD program writes)
//   cell NAME [3d]                                cell header in the current model's graphics
//   text "ABC DEF" [fields=1:3,5:3] [component] [3d] [lead] [level=64] [font=0]
//   node [component]                              text node
//   element TYPE [3d] [component] [level=64]      any other element
//   watermark NAME version=501 user=.. info=.. computer=.. excluded=.. dict=.. status=1 flags=1
//             files=1 stamped=0 expiry=0 verified=0
//   reference desc=.. file=.. logical=.. model=.. path=.. [off] [skip] scale=1 origin=x,y,z master=x,y,z
//   raster desc=.. file=.. logical=.. path=..
//   inroads
//   fill COUNT                                    COUNT mixed graphic elements (for benchmarks)
// Usage: dgnbuild DESCRIPTION|- OUT.dgn
//        dgnbuild edit IN.dgn OUT.dgn N=VALUE...   rewrites the first enter-data field of title-cell
//                                                   text N (as the title-block checker numbers them)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "dgnbuild.h"
#include "dgnwalk/dgnwalk.h"

using namespace dgnbuild;

namespace {

struct Line {
  std::vector<std::string> words;          // positional words
  std::map<std::string, std::string> keys; // key=value
  bool Has(const std::string& w) const {
    for (const auto& x : words) if (x == w) return true;
    return false;
  }
  std::string Get(const std::string& k, const std::string& def = "") const {
    auto it = keys.find(k);
    return it == keys.end() ? def : it->second;
  }
  double Num(const std::string& k, double def) const {
    auto it = keys.find(k);
    return it == keys.end() ? def : std::strtod(it->second.c_str(), nullptr);
  }
};

Line Split(const std::string& text) {
  Line l;
  std::vector<std::string> tokens;
  std::string cur;
  bool inQuote = false, any = false;
  for (char c : text) {
    if (c == '"') { inQuote = !inQuote; any = true; continue; }
    if (!inQuote && (c == ' ' || c == '\t')) {
      if (any) tokens.push_back(cur);
      cur.clear();
      any = false;
      continue;
    }
    cur.push_back(c);
    any = true;
  }
  if (any) tokens.push_back(cur);
  for (size_t i = 0; i < tokens.size(); ++i) {
    size_t eq = tokens[i].find('=');
    if (i > 0 && eq != std::string::npos && eq > 0)
      l.keys[tokens[i].substr(0, eq)] = tokens[i].substr(eq + 1);
    else
      l.words.push_back(tokens[i]);
  }
  return l;
}

void Ratio(const std::string& v, double& num, double& den) {
  if (v.empty()) return;
  size_t slash = v.find('/');
  num = std::strtod(v.substr(0, slash).c_str(), nullptr);
  if (slash != std::string::npos) den = std::strtod(v.substr(slash + 1).c_str(), nullptr);
}

template <class T> void List(const std::string& v, T* out, int n) {
  std::stringstream ss(v);
  std::string item;
  for (int i = 0; i < n && std::getline(ss, item, ','); ++i) out[i] = T(std::strtod(item.c_str(), nullptr));
}

// Mixed graphic elements for size and speed runs: lines, line strings, shapes, arcs, free texts
// and title cells with enter-data texts, with bodies the size of real ones (points as doubles).
std::string Sized(uint16_t type, size_t bodyBytes, long seed) {
  ElementSpec s;
  s.type = type;
  for (size_t k = 0; k + 8 <= bodyBytes; k += 8) {
    double coordinate = double(seed % 100000) * 0.25 + double(k);
    s.body.append(reinterpret_cast<const char*>(&coordinate), 8);
  }
  s.body.resize(bodyBytes, '\0');
  return Element(s);
}

void Fill(std::vector<std::string>& out, long count) {
  long made = 0;
  for (long i = 0; made < count; ++i) {
    switch (i % 8) {
      case 0: case 1: out.push_back(Sized(3, 48, i)); ++made; break;
      case 2: out.push_back(Sized(6, 8 * 24 + 8, i)); ++made; break;
      case 3: out.push_back(Sized(16, 112, i)); ++made; break;
      case 4: {
        TextSpec t;
        t.text = "FREE TEXT " + std::to_string(i);
        out.push_back(Text(t));
        ++made;
        break;
      }
      case 5: out.push_back(Sized(4, 24 * 24 + 8, i)); ++made; break;
      default:
        out.push_back(CellHeader("CELL" + std::to_string(i % 100)));
        ++made;
        for (int n = 0; n < 3 && made < count; ++n, ++made) {
          TextSpec t;
          t.text = "VALUE " + std::to_string(i) + "-" + std::to_string(n);
          t.fields = {{1, 5}};
          t.component = true;
          out.push_back(Text(t));
        }
    }
  }
}

}  // namespace

// An existing drawing with some title-cell fields rewritten (through the dgnwalk drawing editor).
int Edit(int argc, char** argv) {
  dgnwalk::DrawingEditor editor;
  dgnwalk::OpenResult r = editor.Open(argv[2]);
  if (r != dgnwalk::OpenResult::Ok) {
    std::fprintf(stderr, "dgnbuild: %s: %s\n", argv[2], dgnwalk::OpenResultText(r));
    return 1;
  }
  std::vector<dgnwalk::TextRef> texts = editor.TitleCellTexts();
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    long n = eq == std::string::npos ? 0 : std::strtol(a.c_str(), nullptr, 10);
    dgnwalk::FieldChange change;
    if (n < 1 || size_t(n) > texts.size() || !editor.SetEnterDataField(texts[size_t(n) - 1], a.substr(eq + 1), change)) {
      std::fprintf(stderr, "dgnbuild: no enter-data field for %s\n", a.c_str());
      return 1;
    }
  }
  std::string why;
  if (!editor.Save(argv[3], why)) {
    std::fprintf(stderr, "dgnbuild: %s: %s\n", argv[3], why.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "edit") return Edit(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: dgnbuild DESCRIPTION|- OUT.dgn\n       dgnbuild edit IN.dgn OUT.dgn N=VALUE...\n");
    return 2;
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  if (std::string(argv[1]) != "-") {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "dgnbuild: cannot read %s\n", argv[1]);
      return 2;
    }
    in = &file;
  }
  DesignSpec spec;
  std::string text;
  int lineNo = 0;
  auto model = [&]() -> ModelSpec& {
    if (spec.models.empty()) spec.models.emplace_back();
    return spec.models.back();
  };
  while (std::getline(*in, text)) {
    ++lineNo;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t hash = text.find_first_not_of(" \t");
    if (hash == std::string::npos || text[hash] == '#') continue;
    Line l = Split(text);
    const std::string& cmd = l.words[0];
    std::string arg = l.words.size() > 1 ? l.words[1] : "";
    if (cmd == "option") {
      spec.zlibLevel = int(l.Num("zlib", spec.zlibLevel));
      spec.utf16Strings = l.Num("utf16", spec.utf16Strings) != 0;
      spec.elementsPerCache = size_t(l.Num("per-cache", double(spec.elementsPerCache)));
      if (!l.Get("thumbnail").empty()) {
        int w = 0, h = 0;
        std::sscanf(l.Get("thumbnail").c_str(), "%dx%d", &w, &h);
        spec.thumbnailDib = SampleDib(w, h);
      }
    } else if (cmd == "header") {
      std::string e = DesignHeader(l.Num("linestylescale", 1.0));
      (l.Has("control") ? model().controls : spec.nonModel).push_back(e);
    } else if (cmd == "scale") {
      uint8_t b[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4 && size_t(i + 1) < l.words.size(); ++i)
        b[i] = uint8_t(std::strtoul(l.words[i + 1].c_str(), nullptr, 16));
      (l.Has("control") ? model().controls : spec.nonModel).push_back(CheckerScale(b));
    } else if (cmd == "leveltable") {
      spec.nonModel.push_back(LevelTable(uint32_t(std::atol(arg.c_str())), uint32_t(l.Num("printable", 0))));
    } else if (cmd == "level") {
      spec.nonModel.push_back(LevelEntry(uint32_t(std::atol(arg.c_str())), l.Get("name"), l.Get("desc"),
                                         !l.Has("hidden"), l.Has("frozen"), spec.utf16Strings));
    } else if (cmd == "model") {
      ModelSpec m;
      m.number = uint32_t(std::atol(arg.c_str()));
      m.name = l.Get("name", m.name);
      m.description = l.Get("desc");
      m.masterLabel = l.Get("master", m.masterLabel);
      m.subLabel = l.Get("sub", m.subLabel);
      Ratio(l.Get("mu"), m.muNum, m.muDen);
      Ratio(l.Get("su"), m.suNum, m.suDen);
      Ratio(l.Get("st"), m.stNum, m.stDen);
      m.uorsPerStorage = l.Num("uors", m.uorsPerStorage);
      m.modelType = uint16_t(l.Num("type", 0));
      List(l.Get("origin"), m.origin, 3);
      List(l.Get("range"), m.range, 6);
      m.lastModified = l.Num("lastmodified", 0);
      m.graphicCache = !l.Has("nographics");
      m.bareEmptyCache = l.Has("emptycache");
      spec.models.push_back(m);
    } else if (cmd == "cell") {
      model().graphics.push_back(CellHeader(arg, {}, spec.utf16Strings, l.Has("3d")));
    } else if (cmd == "text") {
      TextSpec t;
      t.text = arg;
      std::stringstream ss(l.Get("fields"));
      std::string f;
      while (std::getline(ss, f, ',')) {
        int s = 0, n = 0;
        if (std::sscanf(f.c_str(), "%d:%d", &s, &n) == 2) t.fields.push_back({s, n});
      }
      t.component = l.Has("component");
      t.is3d = l.Has("3d");
      t.lead = l.Has("lead");
      t.level = uint32_t(l.Num("level", 64));
      t.font = uint32_t(l.Num("font", 0));
      model().graphics.push_back(Text(t));
    } else if (cmd == "node") {
      model().graphics.push_back(TextNode(64, l.Has("component")));
    } else if (cmd == "element") {
      model().graphics.push_back(Simple(uint16_t(std::atoi(arg.c_str())), uint32_t(l.Num("level", 64)), l.Has("3d"),
                                        l.Has("component")));
    } else if (cmd == "watermark") {
      WatermarkSpec w;
      w.version = uint16_t(l.Num("version", w.version));
      w.user = l.Get("user");
      w.extraInfo = l.Get("info");
      w.computer = l.Get("computer");
      w.excludedCells = l.Get("excluded");
      w.dictionaries = l.Get("dict");
      w.status = uint16_t(l.Num("status", w.status));
      w.flags = uint16_t(l.Num("flags", w.flags));
      w.numFiles = int16_t(l.Num("files", w.numFiles));
      w.timeStamped = int32_t(l.Num("stamped", 0));
      w.expiry = uint32_t(l.Num("expiry", 0));
      w.totalVerified = int32_t(l.Num("verified", 0));
      model().graphics.push_back(CellHeader(arg, WatermarkLinkages(w), spec.utf16Strings));
    } else if (cmd == "reference" || cmd == "raster") {
      ReferenceSpec r;
      r.description = l.Get("desc");
      r.fileName = l.Get("file");
      r.logicalName = l.Get("logical");
      r.modelName = l.Get("model");
      r.fullPath = l.Get("path");
      r.on = !l.Has("off");
      r.skipped = l.Has("skip");
      r.scale = l.Num("scale", 1);
      List(l.Get("origin"), r.refOrigin, 3);
      List(l.Get("master"), r.masterOrigin, 3);
      model().controls.push_back(cmd == "raster" ? RasterReference(r) : Reference(r));
    } else if (cmd == "inroads") {
      model().graphics.push_back(InroadsElement());
    } else if (cmd == "fill") {
      Fill(model().graphics, std::atol(arg.c_str()));
    } else {
      std::fprintf(stderr, "dgnbuild: line %d: unknown directive %s\n", lineNo, cmd.c_str());
      return 2;
    }
  }
  if (!WriteFile(argv[2], BuildDesignFile(spec))) {
    std::fprintf(stderr, "dgnbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
