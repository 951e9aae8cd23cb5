// Create Volumes (its entry LoadVolumes is in production/commands.h): the rule of a volume's
// number. The steps it shares with the markup upload and the legacy command are in
// production/revisionpair.h.
#pragma once

#include <string_view>

// The volume number of a volume's document name: the number that starts at the fourth
// character of its sheet/volume part (VOL02 gives 2); 0 when there is none.
int VolumeNumberOf(std::string_view docName);
