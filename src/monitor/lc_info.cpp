/*
 * Places each LC's movements in a flat table of plan class, phase and ring. Only the slots that
 * have been filled hold a TMovement.
 */
#include "monitor/lc_info.h"

namespace hvd {

int TMovementTable::Index(int planClass, int phase, int ring) {
  // Ring varies fastest, then phase: plan class 2, phase 3, ring 2 gives ((1*8)+2)*2+1 = 21,
  // within 0-111.
  return ((planClass - 1) * kPhases + (phase - 1)) * kRings + (ring - 1);
}

const TMovement& TMovementTable::TEST_At(int planClass, int phase, int ring) const {
  static const TMovement kZero{};
  if (planClass < 1 || planClass > kPlanClasses || phase < 1 || phase > kPhases || ring < 1 ||
      ring > kRings)
    return kZero;
  const int position = position_[Index(planClass, phase, ring)];
  return position == 0 ? kZero : movements_[position - 1];
}

TMovement& TMovementTable::Slot(int planClass, int phase, int ring) {
  std::uint8_t& position = position_[Index(planClass, phase, ring)];
  if (position == 0) {
    movements_.emplace_back();
    position = static_cast<std::uint8_t>(movements_.size());
  }
  return movements_[position - 1];
}

}  // namespace hvd
