#include "monitor/rc_reachability.h"

#include "support/log.h"

namespace hvd {

void TRCReachability::Report(bool answered) {
  if (!answered) ++FFailedPolls;
  if (FAnswering == answered) return;
  FAnswering = answered;
  if (!answered) {
    Log().Warning("RC ", FHost, ":", FPort, " unreachable (no snapshot)");
  } else if (FFailedPolls > 0) {
    Log().Info("RC ", FHost, ":", FPort, " answering again after ", FFailedPolls, " failed polls");
  } else {
    Log().Info("RC ", FHost, ":", FPort, " answering");
  }
  if (answered) FFailedPolls = 0;
}

}  // namespace hvd
