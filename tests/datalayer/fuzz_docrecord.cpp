// Fuzz target for the XML document record: the input as a record file through the readers
// (OpenDocRecord, ReadDocRecordItem, gettok, the own lines' readers) and as a list file through ReadContentLine, and
// as a value through the writer and back, which must give the value with only XML's change
// (control characters to blanks), cut at 255; and the wide reader and writer, whose value comes
// back whole.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "shell/log.h"
#include "data/xmlrecord.h"
#include "winapi/winapi.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = MakeFuzzScratch("docrecord_fuzz");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& dir = Scratch();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  LogFilePath = dir + "/fuzz.log";
  const std::string record = dir + "/record.xml";
  std::ofstream(record, std::ios::binary) << bytes;

  std::string tag, value;
  size_t read = 0;   // elements the 8-bit reader gave
  if (OpenDocRecord(record)) {
    while (ReadDocRecordItem(tag, value) && ++read)
      if (tag.size() > 255 || value.size() > 255) std::abort();
    CloseDocRecord();
  }
  // The wide reader: values whole, no more characters than the line had bytes.
  DocRecordElements elements;
  ReadDocRecordElements(record, elements);
  for (const DocRecordElement& e : elements.items)
    if (e.tag.size() > 255 || e.value.size() > 8192) std::abort();
  gettok(record, "TITLE1", value);
  // The own lines and the attributes of their names: one element never reads as both.
  std::string own, attribute;
  std::wstring description;
  if (gettok(record, "filename", own) && GetDocRecordAttValue("filename", attribute, record) && read < 2)
    std::abort();
  if (GetDocRecordDescription(record, description) && description.size() > 8192) std::abort();
  if (std::FILE* f = std::fopen(record.c_str(), "rb")) {
    std::string line;
    std::wstring wide;
    while (ReadContentLine(f, line) || !std::feof(f))
      if (line.size() > 512) std::abort();
    std::rewind(f);
    while (ReadContentLine(f, wide) || !std::feof(f)) {
    }
    std::fclose(f);
  }

  // The round trip of one value.
  const std::string written = dir + "/written.xml";
  if (CreateDocRecord(written, "x.dgn", bytes.substr(0, 300)) && WriteDocRecordItem("V", bytes)) {
    FinishDocRecord();
    std::string expected = bytes;
    for (char& c : expected) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
    }
    if (expected.size() > 255) expected.resize(255);
    if (!GetDocRecordValue("V", value, written) || value != expected) std::abort();
  } else {
    FinishDocRecord();
  }

  // The round trip of one wide value (the bytes as UTF-8 where they are, else as Windows-1252):
  // whatever the writer takes comes back whole.
  const std::wstring wideValue = win::IsValidUtf8(bytes) ? win::Utf8ToWide(bytes) : win::Widen(bytes);
  if (CreateDocRecord(written, "x.dgn", "", true) && WriteDocRecordItemW("V", wideValue)) {
    FinishDocRecord();
    if (!ReadDocRecordElements(written, elements) || elements.items.size() != 4 || elements.items[3].value != wideValue)
      std::abort();
  } else {
    FinishDocRecord();
  }
  return 0;
}
