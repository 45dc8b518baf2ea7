#include "app/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

#include "support/log.h"

namespace hvd {

namespace {

// How often the status line is looked at when systemd asked for no watchdog.
constexpr auto kStatusTick = std::chrono::seconds(5);

}  // namespace

TSystemdNotifier::TSystemdNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  enabled_ = socket != nullptr && *socket != '\0';
  std::uint64_t usec = 0;
  if (enabled_ && ::sd_watchdog_enabled(0, &usec) > 0) watchdog_ = std::chrono::microseconds(usec);
}

TSystemdNotifier::~TSystemdNotifier() { StopHeartbeat(); }

void TSystemdNotifier::Send(const std::string& state) {
  if (!enabled_) return;
  const int sent = ::sd_notify(0, state.c_str());
  if (sent < 0) Log().Folded(TLogLevel::Warning, "systemd notice not sent: error ", -sent);
}

void TSystemdNotifier::Ready(std::string_view status) {
  lastStatus_ = status;
  Send("READY=1\nSTATUS=" + lastStatus_);
}

void TSystemdNotifier::Status(std::string_view status) {
  lastStatus_ = status;
  Send("STATUS=" + lastStatus_);
}

void TSystemdNotifier::Stopping() {
  if (stoppingSent_) return;
  stoppingSent_ = true;
  StopHeartbeat();
  Send("STOPPING=1\nSTATUS=stopping");
}

void TSystemdNotifier::StartHeartbeat(
    std::function<bool(std::chrono::steady_clock::duration)> alive,
    std::function<std::string()> status) {
  if (!enabled_ || heartbeat_.joinable()) return;
  heartbeat_ = std::thread([this, alive = std::move(alive), status = std::move(status)] {
    const std::chrono::steady_clock::duration tick =
        watchdog_.count() > 0
            ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(watchdog_) / 2
            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kStatusTick);
    MutexLock lock(mutex_);
    while (!stopping_) {
      lock.Unlock();
      Beat(alive, status);
      lock.Lock();
      const auto next = std::chrono::steady_clock::now() + tick;
      while (!stopping_ && std::chrono::steady_clock::now() < next) wake_.WaitUntil(mutex_, next);
    }
  });
}

void TSystemdNotifier::Beat(const std::function<bool(std::chrono::steady_clock::duration)>& alive,
                            const std::function<std::string()>& status) {
  try {
    if (watchdog_.count() > 0) {
      // Beats come every half interval: a part silent for three quarters of
      // it has missed one and is stuck. No heartbeat then: systemd restarts us.
      if (alive(std::chrono::duration_cast<std::chrono::steady_clock::duration>(watchdog_) * 3 / 4))
        Send("WATCHDOG=1");
      else
        Log().Folded(TLogLevel::Error,
                     "watchdog: a part of the server stopped answering; no heartbeat sent");
    }
    std::string now = status();
    if (now != lastStatus_) {
      lastStatus_ = std::move(now);
      Send("STATUS=" + lastStatus_);
    }
  } catch (const std::exception& e) {
    Log().Folded(TLogLevel::Error, "systemd heartbeat: ", e.what());
  }
}

void TSystemdNotifier::StopHeartbeat() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.NotifyAll();
  if (heartbeat_.joinable()) heartbeat_.join();
}

}  // namespace hvd
