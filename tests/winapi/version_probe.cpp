// Carries a version block and nothing else.
#include "winapi/winapi.h"

CORVANE_VERSION_BLOCK(1, 2, 300, 65535);

int main() { return 0; }
