/*
 * Keeps the waiting commands in a deque under one mutex, with a condition variable woken after
 * each post. Post drops a command already waiting and puts AppClose at the front; each take
 * removes the front entry.
 */
#include "app/command_queue.h"

#include <algorithm>

namespace hvd {

void TCommandQueue::Post(TAppCommand command) {
  {
    MutexLock lock(mutex_);
    // Posting Reconnect, Reconnect and ReloadLCInfo in that order leaves two entries: Reconnect
    // and ReloadLCInfo.
    if (std::find(commands_.begin(), commands_.end(), command) != commands_.end()) return;
    if (command == TAppCommand::AppClose)
      commands_.push_front(command);
    else
      commands_.push_back(command);
    if (posted_hook_) posted_hook_();
  }
  // The wake-up comes after the lock is released, so the woken taker does not block at once on the
  // mutex.
  posted_.NotifyOne();
}

TAppCommand TCommandQueue::TEST_Take() {
  MutexLock lock(mutex_);
  while (commands_.empty()) posted_.Wait(mutex_);
  TAppCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

std::optional<TAppCommand> TCommandQueue::TakeFor(std::chrono::steady_clock::duration timeout) {
  MutexLock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (commands_.empty()) {
    // False means the deadline passed. A wake-up with an empty queue waits again for the time
    // left.
    if (!posted_.WaitUntil(mutex_, deadline)) break;
  }
  if (commands_.empty()) return std::nullopt;
  TAppCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

std::optional<TAppCommand> TCommandQueue::TryTake() {
  MutexLock lock(mutex_);
  if (commands_.empty()) return std::nullopt;
  TAppCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

void TCommandQueue::SetPostedHook(std::function<void()> posted) {
  MutexLock lock(mutex_);
  posted_hook_ = std::move(posted);
}

}  // namespace hvd
