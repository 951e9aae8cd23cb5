// Fuzz target of the batch stand-in's readers of outside bytes: a compound file goes through the
// drawing editor (open, title cell, field rewrite, re-pack), anything else through the document
// record reader.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "docrecord.h"
#include "dgnwalk/dgnwalk.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 8 && bytes.compare(0, 4, "\xD0\xCF\x11\xE0") == 0) {
    static const std::string folder = MakeFuzzScratch("fieldfill_fuzz");
    const std::string path = folder + "/in.dgn";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    dgnwalk::DrawingEditor e;
    if (e.Open(path) == dgnwalk::OpenResult::Ok) {
      for (const dgnwalk::TextRef& t : e.TitleCellTexts()) {
        dgnwalk::FieldChange change;
        e.SetEnterDataField(t, "FUZZ VALUE", change);
      }
      std::string packed, why;
      e.Pack(packed, why);
    }
  } else {
    std::map<std::string, std::string> values;
    ustation::ParseDocRecord(bytes, values);
  }
  return 0;
}
