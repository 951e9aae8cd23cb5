// The modes this stand-in knows, picked by the -wa argument.
#include "ustation.h"

namespace ustation {

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {
      // The legacy stamping and compliance applications are named; their work is not built here
      // yet, so a run that asks for them finds its pieces missing.
      {"REVQUASH", nullptr, nullptr, nullptr},
      {"RULEMELD", nullptr, nullptr, nullptr},
      // An application file copied into the work folder.
      {nullptr, "FieldFill design application", PopulateReady, PopulateWork},
  };
  return modes;
}

}  // namespace ustation
