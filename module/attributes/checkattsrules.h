// The rule and pair checks of "Check attributes" as the commands use them beyond checkatts.h.
#pragma once

namespace checkatts {

// The work folder emptied and what a run remembers of states and folder tables forgotten.
void StartRunFolder();

}  // namespace checkatts
