/*
 * Gives the process the session variables Windows would supply, keeping those already set. The
 * user name is settled first because the TEMP and APPDATA defaults are built from it.
 */
#include "session.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winapi/winapi.h"

namespace explorer {
namespace {

void SetDefault(const char* name, const std::string& value) {
  if (!std::getenv(name)) setenv(name, value.c_str(), 1);
}

}  // namespace

void SetSessionVariables() {
  std::string user;
  if (!win::GetEnv("USERNAME", user)) {
    if (!win::GetEnv("USER", user) || user.empty()) user = "user";
    setenv("USERNAME", user.c_str(), 1);
  }
  char host[256] = {};
  // One byte less is offered, so a truncated name still ends in a zero.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
  SetDefault("COMPUTERNAME", win::Upper(host));
  SetDefault("TEMP", "C:\\Users\\" + user + "\\AppData\\Local\\Temp");
  SetDefault("APPDATA", "C:\\Users\\" + user + "\\AppData\\Roaming");
}

}  // namespace explorer
