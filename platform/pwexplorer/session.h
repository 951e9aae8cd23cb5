// The Windows session variables a module finds set on Windows, given to it here by the host
// program and by the start-up harness alike.
#pragma once

namespace explorer {

// Sets, where they are unset: USERNAME (from USER, else "user"), COMPUTERNAME (the host name in
// capitals), TEMP and APPDATA under C:\Users\<user>\AppData.
void SetSessionVariables();

}  // namespace explorer
