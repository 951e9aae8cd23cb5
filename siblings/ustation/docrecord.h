// A bounded reader of the document record (dmsDocRecord) the add-in writes beside each drawing:
// one element a line, "<TAG>value</TAG>", between "<dmsDocRecord>" and "</dmsDocRecord>".
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ustation {

constexpr size_t kRecordMaxBytes = 1 << 20;   // a record is a few hundred lines at most
constexpr size_t kRecordMaxText = 255;        // tags and values are cut here, as the writer holds them

// Tags upper-cased -> values with "&#38;", "&#44;", "&lt;", "&gt;" and references to characters
// outside the code page ('?' in the 8-bit text) decoded (the first of a
// repeated tag wins). False when the bytes hold no record start; only the first kRecordMaxBytes
// are read.
bool ParseDocRecord(std::string_view bytes, std::map<std::string, std::string>& values);

}  // namespace ustation
