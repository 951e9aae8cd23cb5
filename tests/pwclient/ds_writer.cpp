// Test helper: writes attribute records of a datasource through the pending-update path, round
// after round, and prints "round N" after each. Every record's ten text columns (column ids 2
// to 11) get the same value "rN" in one flush.
// usage: ds_writer DIR TABLE FIRST_RECORD LAST_RECORD ROUNDS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: ds_writer DIR TABLE FIRST LAST ROUNDS\n");
    return 2;
  }
  std::string error;
  if (!pwc::OpenDatasource(argv[1], false, &error)) {
    std::fprintf(stderr, "ds_writer: %s\n", error.c_str());
    return 1;
  }
  LONG table = std::atoi(argv[2]), first = std::atoi(argv[3]), last = std::atoi(argv[4]);
  int rounds = std::atoi(argv[5]);
  for (int r = 1; r <= rounds; ++r) {
    std::wstring value = L"r" + std::to_wstring(r);
    for (LONG rec = first; rec <= last; ++rec) {
      LONG cols = 0;
      bool ok = aaApi_SelectLinkDataByObject(table, LINKDATA_OBJECT_RECORD, rec, 0, nullptr, &cols, nullptr, 0) == 1;
      for (LONG c = 2; ok && c <= 11; ++c) ok = aaApi_UpdateLinkDataColumnValue(table, c, value.c_str());
      if (!ok || !aaApi_UpdateEnvAttr(table, rec)) {
        std::fprintf(stderr, "ds_writer: record %d: %s\n", rec, pwc::ToUtf8(aaApi_GetLastErrorDetail()).c_str());
        return 1;
      }
    }
    std::printf("round %d\n", r);
    std::fflush(stdout);
  }
  return 0;
}
