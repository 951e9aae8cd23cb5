/*
 * Ends a document's check-out by freeing it or by checking its working file in, and words the
 * outcome for the user. Release collects the holder and the working path, acts as the holder when
 * that is another user and this is allowed, and then becomes the former user again. The current
 * user is state shared with the rest of the program, so a path that leaves after the switch must
 * undo it.
 */
#include "release.h"

#include <sqlite3.h>

#include "pwclient/datasource.h"
#include "winapi/winapi.h"

namespace pwrelease {
namespace {

std::string U8(LPCWSTR w) { return w ? pwc::ToUtf8(w) : std::string(); }

// Empty when the id has no row or the name is NULL.
std::string UserName(LONG id) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(pwc::Db(), "SELECT name FROM users WHERE id = ?1", -1, &s, nullptr);
  sqlite3_bind_int(s, 1, id);
  std::string name;
  if (sqlite3_step(s) == SQLITE_ROW)
    if (const unsigned char* t = sqlite3_column_text(s, 0)) name = reinterpret_cast<const char*>(t);
  sqlite3_finalize(s);
  return name;
}

}  // namespace

bool Release(LONG projectId, LONG documentId, Action action, bool anyHolder, std::string& said) {
  const char* verb = action == Action::Free ? "free" : "check in";
  if (aaApi_SelectDocument(projectId, documentId) != 1) {
    said = "no document " + std::to_string(documentId);
    return false;
  }
  // Name, holder and path are copied before the action, since they describe the check-out that it
  // ends.
  const std::string name = U8(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
  const LONG holder = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
  const std::string work = U8(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0));
  if (!holder) {
    said = name + " is not checked out: nothing to " + verb;
    return false;
  }
  const std::string me = pwc::CurrentUserName(), holderName = UserName(holder);
  const bool other = holder != pwc::CurrentUserId();
  if (other && !anyHolder) {
    said = name + " is checked out by " + holderName + ", not by " + me + ": give --any-holder to " + verb +
           " another user's check-out";
    return false;
  }
  std::string error;
  if (other && !pwc::SetCurrentUser(holderName, false, &error)) {
    said = "cannot act as " + holderName + ": " + error;
    return false;
  }
  // CurrentUserId is the holder by now, whether or not a switch was made.
  const BOOL done = action == Action::Free ? aaApi_FreeDocument(projectId, documentId, pwc::CurrentUserId())
                                           : aaApi_CheckInDocument(projectId, documentId);
  // Read before the switch back, which could otherwise replace the client's last error.
  const std::string why = done ? "" : U8(aaApi_GetLastErrorDetail());
  if (other) pwc::SetCurrentUser(me, false, nullptr);
  if (!done) {
    said = "cannot " + std::string(verb) + " " + name + ": " + why;
    return false;
  }
  // Looked up after the action, so said reports whether the file is still there now.
  const bool there = !work.empty() && win::IsFile(work);
  const std::string by = other ? " (checked out by " + holderName + ")" : "";
  if (action == Action::Free) {
    said = "freed " + name + by + "; its working file " + (work.empty() ? std::string("(none)") : work) +
           (there ? " stays as it is: its changes are not in the datasource"
                  : " is not there: nothing of it is in the datasource");
  } else {
    said = "checked in " + name + by + " from its working file " + work +
           (there ? ", which stays in the working folder" : "");
  }
  return true;
}

}  // namespace pwrelease
