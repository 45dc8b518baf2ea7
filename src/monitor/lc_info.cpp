#include "monitor/lc_info.h"

namespace hvd {

const TMovement& TLCInfo::Movement(int planClass, int phase, int ring) const {
  static const TMovement kZero{};
  if (!Movements || planClass < 1 || planClass > kPlanClasses || phase < 1 || phase > kPhases || ring < 1 ||
      ring > kRings)
    return kZero;
  return (*Movements)[planClass - 1][phase - 1][ring - 1];
}

}  // namespace hvd
