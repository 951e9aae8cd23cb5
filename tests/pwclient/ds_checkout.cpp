// Test helper: one connection that checks a document out as a given user.
// usage: ds_checkout DIR USER PROJECT DOCUMENT
// Exit 0 when this connection got the document, 3 when it was refused as checked out by
// someone else, 1 on any other failure; the last error detail goes to standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ds_checkout DIR USER PROJECT DOCUMENT\n");
    return 2;
  }
  std::string error;
  if (!pwc::OpenDatasource(argv[1], false, &error) || !pwc::SetCurrentUser(argv[2], false, &error)) {
    std::fprintf(stderr, "ds_checkout: %s\n", error.c_str());
    return 1;
  }
  if (aaApi_CheckOutDocument(std::atoi(argv[3]), std::atoi(argv[4]), nullptr, nullptr, 0)) return 0;
  std::fprintf(stderr, "ds_checkout: %s\n", pwc::ToUtf8(aaApi_GetLastErrorDetail()).c_str());
  return aaApi_GetLastErrorId() == AAERR_CHECKED_OUT ? 3 : 1;
}
