// Takes every command queued so far, in order, for tests that check what a
// request or a signal posted.
#pragma once

#include <vector>

#include "app/command_queue.h"

namespace hvd::test {

inline std::vector<TAppCommand> Drain(TCommandQueue& queue) {
  std::vector<TAppCommand> taken;
  while (auto command = queue.TryTake()) taken.push_back(*command);
  return taken;
}

}  // namespace hvd::test
