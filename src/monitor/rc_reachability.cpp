/*
 * Logs a line only when the answering state changes, and counts the failed polls in between.
 * Because the state starts empty, the first poll always logs.
 */
#include "monitor/rc_reachability.h"

#include "support/log.h"

namespace hvd {

void TRCReachability::Report(bool answered) {
  if (!answered) ++failedPolls_;
  if (answering_ == answered) return;
  answering_ = answered;
  if (!answered) {
    Log().Warning("RC ", host_, ":", port_, " unreachable (no snapshot)");
  } else if (failedPolls_ > 0) {
    Log().Info("RC ", host_, ":", port_, " answering again after ", failedPolls_, " failed polls");
  } else {
    Log().Info("RC ", host_, ":", port_, " answering");
  }
  // The count is reset only after the recovery line has reported it.
  if (answered) failedPolls_ = 0;
}

}  // namespace hvd
