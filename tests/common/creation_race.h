// In-process tests of a creation that races another user: while it lives, the next
// aaApi_CreateDocument of this process first lets another user ("someone-else") make a document
// of the given name in the folder (once), as another process would between a look-up and the
// creation; that creation then fails as a duplicate.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "winapi/winapi.h"

namespace corvane_test {

class CreationRace {
 public:
  CreationRace(int32_t folder, std::string name) : folder_(folder), name_(std::move(name)), me_(pwc::CurrentUserName()) {
    pwc::SetTestHook("aaApi_CreateDocument:start", &CreationRace::Run, this);
  }
  ~CreationRace() { pwc::SetTestHook("aaApi_CreateDocument:start", nullptr, nullptr); }
  CreationRace(const CreationRace&) = delete;
  CreationRace& operator=(const CreationRace&) = delete;

 private:
  static void Run(void* context) {
    const CreationRace& r = *static_cast<CreationRace*>(context);
    pwc::SetTestHook("aaApi_CreateDocument:start", nullptr, nullptr);
    std::string error;
    ASSERT_TRUE(pwc::SetCurrentUser("someone-else", true, &error)) << error;
    aaApi_FreeLinkDataInsertDesc();   // another process's creation: this one's staged values are not its
    LONG doc = 0, record = 0;
    wchar_t working[256] = L"";
    const std::wstring name = win::Widen(r.name_);
    ASSERT_TRUE(aaApi_CreateDocument(&doc, r.folder_, 0, 0, 0, 0, 0, 0, L"", (name + L".x").c_str(), name.c_str(),
                                     L"theirs", nullptr, 0, 0, working, 256, &record));
    ASSERT_TRUE(pwc::SetCurrentUser(r.me_, false, &error)) << error;
  }
  int32_t folder_;
  std::string name_, me_;
};

}  // namespace corvane_test
