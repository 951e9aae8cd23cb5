// The modes this stand-in knows, picked by the -wa argument.
#include "rulemeld.h"
#include "ustation.h"

namespace ustation {

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {
      // The legacy stamping application (revquash.cpp).
      {"REVQUASH", nullptr, RevquashReady, RevquashWork},
      {"RULEMELD", nullptr, RulemeldReady, RulemeldWork},
      // An application file copied into the work folder.
      {nullptr, "FieldFill design application", PopulateReady, PopulateWork},
  };
  return modes;
}

}  // namespace ustation
