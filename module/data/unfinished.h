// What a run says of documents it cannot prove its own, and what the take-back did: lines for the
// log now and for the screen (TakenBackSummary) later. Below both the new-document operation
// (data/docs.h) and the take-back (data/takeback.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The texts of what the take-back (or the run itself) freed, deleted or left, one a line, since last
// asked.
std::vector<std::string> TakenBackSummary();
// The folder's path and the document's name, as the user finds it ("Projects\Area\NAME").
std::string DocLabel(int32_t projectId, std::string_view name);
// A line for the screen (TakenBackSummary), said by the run itself.
void SayToUser(std::string line);
// Names a document the run cannot prove its own, in the log (now) and for the screen.
void SayMayBeUnfinished(int32_t projectId, std::string_view name, const char* why);
// For a box refusing to make a document because one of its name is there already: what the user does
// about it when a run that ended left it unfinished (the document by folder and name, to check or to
// delete by hand). Begins with a blank line.
std::string TakenNameHint(int32_t projectId, std::string_view name);
