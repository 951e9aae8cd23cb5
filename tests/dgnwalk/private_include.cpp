// Compiled by the dgnwalk.private_header_refused test, outside the library: must not build.
#include "dgnwalk/internal.h"
