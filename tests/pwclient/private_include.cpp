// Compiled by the pwclient.private_headers_refused test, outside the library: must not build.
#include "pwclient/internal.h"
