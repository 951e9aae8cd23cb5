// What a run says of documents it cannot prove its own, and what the take-back did, for the log
// and the screen: below both the new-document operation (data/docs) and the take-back.
#include "data/unfinished.h"

#include "pwclient/aaapi.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace {

std::vector<std::string>& Said() {
  static std::vector<std::string> said;
  return said;
}

}  // namespace

std::vector<std::string> TakenBackSummary() {
  std::vector<std::string> said;
  said.swap(Said());
  return said;
}

std::string DocLabel(int32_t projectId, std::string_view name) {
  wchar_t path[1024] = {};
  std::string folder;
  if (aaApi_GetProjectNamePath(projectId, 0, L'\\', path, 1023)) folder = win::Narrow(path);
  return (folder.empty() ? "folder " + std::to_string(projectId) : folder) + "\\" + std::string(name);
}

void SayToUser(std::string line) { Said().push_back(std::move(line)); }

void SayMayBeUnfinished(int32_t projectId, std::string_view name, const char* why) {
  const std::string label = DocLabel(projectId, name);
  WriteLog("\t%s may be unfinished: check it (%s)\n", label.c_str(), why);
  Said().push_back(label + " may be unfinished: check it");
}

std::string TakenNameHint(int32_t projectId, std::string_view name) {
  return "\n\n" + DocLabel(projectId, name) +
         " is there already. Should a run that ended have left it unfinished, check it, or delete it by hand, and run "
         "this again.";
}

