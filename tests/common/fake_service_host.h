// A TServiceHost for tests and benchmarks: database settings and the running
// plans the test fills in, no registry, and a ReloadLCInfo that can be held
// (to keep requests in dispatch).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "services/server_methods.h"
#include "services/service_host.h"

namespace hvd::test {

class TFakeServiceHost : public TServiceHost {
 public:
  static constexpr int kLCTotal = 7;

  TDBInfo db;  // what DB() answers
  std::map<int, int>
      plans;  // LC number -> planInfo, as the registry would answer; set before serving
  TDBPool pool{0, TServerMethods::Names()};  // capacity 0 unless the test sets one

  const TDBInfo& DB() const override { return db; }
  TDBPool& DBPool() override { return pool; }
  std::optional<int> LCPlanInfo(int lcNo) override {
    const auto it = plans.find(lcNo);
    return it == plans.end() ? std::nullopt : std::optional<int>(it->second);
  }
  void Reconnect() override {}

  // Answers kLCTotal; while held, waits until Release.
  int ReloadLCInfo() override {
    std::unique_lock lock(mutex_);
    ++inReload_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --inReload_;
    return kLCTotal;
  }

  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until `count` calls are inside ReloadLCInfo.
  void WaitForReloads(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inReload_ >= count; });
  }
  // Calls inside ReloadLCInfo now.
  int ReloadsInProgress() {
    std::lock_guard lock(mutex_);
    return inReload_;
  }

 private:
  std::mutex mutex_;  // guards held_ and inReload_
  std::condition_variable changed_;
  bool held_ = false;
  int inReload_ = 0;
};

}  // namespace hvd::test
