// Freeing and checking in a document a run left checked out: what pwadmin's "free" and "checkin"
// and the host's shell commands of those names do.
#pragma once

#include <string>

#include "pwclient/aaapi.h"

namespace pwrelease {

enum class Action { Free, CheckIn };

// Frees (the working file is left as it is, its changes not taken in) or checks in (the working
// file becomes the document's file) the document. Only the current user's own check-out, unless
// anyHolder: then another user's too, acting as that user. True with what was done and what became
// of the working file in `said`; false with the reason (not checked out, held by another user,
// the client's refusal).
bool Release(LONG projectId, LONG documentId, Action action, bool anyHolder, std::string& said);

}  // namespace pwrelease
