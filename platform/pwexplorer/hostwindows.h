// The host's own windows that commands talk to: the datasource tree, registered with the UI
// framework so that messages sent to it reach the client's tree handler, and the transcript line
// of the item a command left selected.
#pragma once

#include <string>

namespace explorer {

void RegisterTreeWindow();
// The selected tree item's path ("Saved Searches > Personal > From Corvane"); empty when none.
std::string TreeSelectionPath();
// Writes "tree | selected=<path>" to the transcript when an item is selected.
void TranscribeTreeSelection();

}  // namespace explorer
