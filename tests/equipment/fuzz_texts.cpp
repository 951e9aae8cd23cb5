// Fuzz target for the equipment register's text rules: the first line as a folder path, the
// rest as an allocation entry and an equipment code. Every rule must stay inside its text.
#include <string>
#include <vector>

#include "attributes/equipdialog.h"
#include "attributes/equipment.h"
#include "shell/log.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  LogFilePath = "/dev/null";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t nl = bytes.find('\n');
  const std::string path = bytes.substr(0, nl);
  const std::string rest = nl == std::string::npos ? std::string() : bytes.substr(nl + 1);
  SetEquipFolderDefaults(path);
  SetEquipFolderDefaults("Projects/" + path);
  std::string series = EquipSeriesNumber(rest);
  series += EquipZeroFill(series) + EquipSeqIdFromAllocation(rest) + EquipSearchText(rest);
  std::string description;
  EquipSecondDashDescription(rest, description);
  std::vector<std::string> subs;
  EquipSubAllocations(rest, subs);
  return series.size() > 1000000 ? 1 : 0;
}
