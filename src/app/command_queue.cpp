#include "app/command_queue.h"

#include <algorithm>

namespace hvd {

void TCommandQueue::Post(TAppCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(commands_.begin(), commands_.end(), command) != commands_.end()) return;
    if (command == TAppCommand::AppClose)
      commands_.push_front(command);
    else
      commands_.push_back(command);
    if (posted_hook_) posted_hook_();
  }
  posted_.notify_one();
}

TAppCommand TCommandQueue::Take() {
  std::unique_lock lock(mutex_);
  posted_.wait(lock, [this] { return !commands_.empty(); });
  TAppCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

std::optional<TAppCommand> TCommandQueue::TakeFor(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  if (!posted_.wait_for(lock, timeout, [this] { return !commands_.empty(); })) return std::nullopt;
  TAppCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

std::optional<TAppCommand> TCommandQueue::TryTake() {
  std::lock_guard lock(mutex_);
  if (commands_.empty()) return std::nullopt;
  TAppCommand command = commands_.front();
  commands_.pop_front();
  return command;
}

void TCommandQueue::SetPostedHook(std::function<void()> posted) {
  std::lock_guard lock(mutex_);
  posted_hook_ = std::move(posted);
}

}  // namespace hvd
