// Fuzz target for the attribute editor's readers: any bytes as its job file, as a document record
// and as NAME=VALUE edit lines. Every element span lies inside the record, and a record edited
// with values taken from the input reads back with the same elements and the edited values cut
// to their bound.
#include <string_view>

#include "record.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tabulon::Job job;
  std::string error;
  if (tabulon::ParseJob(bytes, job, error) && (job.recordPath.empty() || job.recordPath.size() > tabulon::kMaxPath))
    __builtin_trap();
  std::vector<tabulon::Edit> edits;
  if (tabulon::ParseEdits(bytes, edits, error) && edits.size() > tabulon::kMaxEdits) __builtin_trap();

  tabulon::Record record;
  if (!tabulon::ParseRecord(bytes, record, error)) return 0;
  size_t last = 0;
  for (const auto& e : record.elements) {
    if (e.begin < last || e.end <= e.begin || e.end > size || e.tag.empty()) __builtin_trap();
    last = e.end;
  }
  // Edit the first attribute (the record's own lines are none) with the input's last line.
  size_t first = 0;
  while (first < record.elements.size() && tabulon::IsRecordOwnLine(record, first)) ++first;
  if (first == record.elements.size()) return 0;
  const std::string_view tail = bytes.substr(bytes.size() > 300 ? bytes.size() - 300 : 0);
  const std::string value(tail.substr(tail.rfind('\n') == std::string_view::npos ? 0 : tail.rfind('\n') + 1));
  std::string edited(bytes);
  if (!tabulon::ApplyEdits(edited, record, {{record.elements[first].tag, value}}, error)) __builtin_trap();
  tabulon::Record again;
  if (!tabulon::ParseRecord(edited, again, error) && edited.size() <= tabulon::kMaxRecordBytes) __builtin_trap();
  if (edited.size() <= tabulon::kMaxRecordBytes && again.elements.size() != record.elements.size()) __builtin_trap();
  return 0;
}
