// The selection a document command receives.
#pragma once

#include <cstdint>

// The selection's parallel arrays (projects, documents, attribute records), owned by the host for
// the length of the call; their count travels beside them.
using DocIds = const uint32_t*;
