// A colleague at another workstation, in the test's own process: opens the datasource as the
// seeded user "other" and works on a document through the client library, as their program would
// (its own connection; the command under test runs in pwexplorer meanwhile or after).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

namespace volumes_test {

// What a colleague does to a document.
enum class ColleagueAct {
  EditText,        // changes its description
  CheckOutAndIn,   // checks it out, changes the file, checks it in
  HoldIt,          // checks it out and keeps it
};

inline const char* ActName(ColleagueAct act) {
  switch (act) {
    case ColleagueAct::EditText: return "edits its text";
    case ColleagueAct::CheckOutAndIn: return "checks it out and in";
    case ColleagueAct::HoldIt: return "holds it checked out";
  }
  return "?";
}

// The colleague's act on the document `name` in the folder (a '\' path) of the datasource in
// `datasource`; the description and the file content the act leaves (for the checks after).
// Fails the test when the document is not there or the act is refused.
inline void ColleagueDoes(ColleagueAct act, const std::filesystem::path& datasource, const std::string& folder,
                          const std::string& name, const std::string& mark = "the colleague's work") {
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(datasource.string(), false, &error)) << error;
  struct Closer {
    ~Closer() { pwc::CloseDatasource(); }
  } closer;
  ASSERT_TRUE(pwc::SetCurrentUser("other", false, &error)) << error;
  const LONG project = aaApi_GetProjectIdByNamePath(pwc::ToWide(folder).c_str());
  ASSERT_GT(project, 0) << folder;
  const std::wstring wideName = pwc::ToWide(name);
  ASSERT_GT(aaApi_SelectDocumentsByNameProp(project, nullptr, wideName.c_str(), nullptr, nullptr), 0) << name;
  const LONG document = aaApi_GetDocumentId(0);
  if (act == ColleagueAct::EditText) {
    ASSERT_TRUE(aaApi_ModifyDocument(project, document, 0, 0, 0, 0, 0, nullptr, nullptr,
                                     pwc::ToWide(mark).c_str()))
        << pwc::ToUtf8(aaApi_GetLastErrorDetail());
    return;
  }
  wchar_t path[1024] = L"";
  const std::filesystem::path work = datasource.parent_path() / "colleague";
  std::filesystem::create_directories(work);
  ASSERT_TRUE(aaApi_CheckOutDocument(project, document, pwc::ToWide(work.string()).c_str(), path, 1024))
      << pwc::ToUtf8(aaApi_GetLastErrorDetail());
  if (act == ColleagueAct::HoldIt) return;
  std::ofstream(pwc::ToUtf8(path), std::ios::binary) << mark;
  ASSERT_TRUE(aaApi_CheckInDocument(project, document)) << pwc::ToUtf8(aaApi_GetLastErrorDetail());
}

}  // namespace volumes_test
