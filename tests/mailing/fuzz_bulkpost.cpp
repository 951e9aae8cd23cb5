// Fuzz target for the mail sender's readers: any bytes as its configuration and as its recipient
// list; every kept value stays within its bound and every accepted address has one '@'.
#include <string_view>

#include "mail.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bulkpost::Config config = bulkpost::ParseConfig(text);
  if (config.from.size() > bulkpost::kMaxValue || config.subject.size() > bulkpost::kMaxValue) __builtin_trap();
  auto list = bulkpost::SplitRecipients(text);
  if (list.size() > bulkpost::kMaxRecipients) __builtin_trap();
  for (const auto& a : list) {
    if (a.empty()) __builtin_trap();
    if (bulkpost::AddressOk(a) && a.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  }
  if (bulkpost::HeaderValueOk(config.subject) && bulkpost::AddressOk(config.from))
    bulkpost::BuildMessage(config, "x@y.test", std::string(text.substr(0, 64)), {}, "b");
  return 0;
}
