// A temporary prefix with an empty datasource holding one folder "Proj" and its documents.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/temp_prefix.h"
#include "pwclient/datasource.h"

class HostDatasourceTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    std::string error;
    // The base SetUp must run first, since the datasource is opened under root.
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    ASSERT_EQ(aaApi_CreateProject(&project, 0, 0, 0, 0, 0, 0, 0, L"Proj", L"test folder"), 1)
        << pwc::ToUtf8(aaApi_GetLastErrorDetail());
    for (const wchar_t* name : {L"060-M-12000/3", L"060-M-12001/0", L"060-E-500/A", L"OTHER/1"})
      docs[name] = NewDocument(project, name);
  }
  // Undoes SetUp in reverse: the host state is reset while the datasource is still open, and the
  // base class goes last.
  void TearDown() override {
    pwhost::Reset();
    pwc::CloseDatasource();
    TempPrefixTest::TearDown();
  }
  LONG NewDocument(LONG projectId, const std::wstring& name) {
    LONG id = 0, att = 0;
    std::wstring file = name;
    // Only the file name loses its slash: document "060-M-12000/3" gets file "060-M-12000_3.dgn",
    // and docs is still keyed by the name with the slash.
    for (auto& c : file)
      if (c == L'/') c = L'_';
    file += L".dgn";
    // ASSERT_TRUE needs a void function, so a failure here is recorded and the id is still
    // returned.
    EXPECT_TRUE(aaApi_CreateDocument(&id, projectId, 0, 0, 0, 0, 0, 0, nullptr, file.c_str(),
                                     name.c_str(), L"", nullptr, 0, 0, nullptr, 0, &att))
        << pwc::ToUtf8(aaApi_GetLastErrorDetail());
    return id;
  }
  LONG project = 0;
  std::map<std::wstring, LONG> docs;
};
