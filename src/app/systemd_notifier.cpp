/*
 * Sends systemd notices as single datagrams to the notify socket and can run a heartbeat thread.
 * Ready and Stopping carry the lifecycle notices; Stopping joins the heartbeat first. The
 * heartbeat withholds WATCHDOG=1 while the alive check fails, re-sends STATUS= only on a change,
 * and sleeps on a condition variable that StopHeartbeat can wake.
 */
#include "app/systemd_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "support/log.h"

namespace hvd {

namespace {

// How often the status line is looked at when systemd asked for no watchdog.
constexpr auto kStatusTick = std::chrono::seconds(5);

// Sends `state` as one datagram to the notify socket `path`; 0, or the errno.
int SendNotice(const std::string& path, const std::string& state) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Send never passes an empty path, so front() is valid; the NUL written over '@' names an
  // abstract socket.
  if (path.front() == '@') address.sun_path[0] = '\0';  // an abstract name
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // The length counts the path's bytes exactly, with no terminator.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
  const int error = sent < 0 ? errno : 0;
  ::close(fd);
  return error;
}

}  // namespace

TSystemdNotifier::TSystemdNotifier(TSystemdChannel channel) : channel_(std::move(channel)) {}

TSystemdNotifier::~TSystemdNotifier() { StopHeartbeat(); }

void TSystemdNotifier::Send(const std::string& state) {
  if (channel_.notifySocket.empty()) return;
  if (const int error = SendNotice(channel_.notifySocket, state); error != 0)
    Log().Folded(TLogLevel::Warning, "systemd notice not sent: error ", error);
}

void TSystemdNotifier::Ready(std::string_view status) {
  lastStatus_ = status;
  Send("READY=1\nSTATUS=" + lastStatus_);
}

void TSystemdNotifier::Stopping() {
  if (stoppingSent_) return;
  stoppingSent_ = true;
  // Joined before STOPPING=1 goes out, so no WATCHDOG=1 or STATUS= follows it.
  StopHeartbeat();
  Send("STOPPING=1\nSTATUS=stopping");
}

void TSystemdNotifier::StartHeartbeat(
    std::function<bool(std::chrono::steady_clock::duration)> alive,
    std::function<std::string()> status) {
  // A heartbeat already running is not started twice.
  if (channel_.notifySocket.empty() || heartbeat_.joinable()) return;
  heartbeat_ = std::thread([this, alive = std::move(alive), status = std::move(status)] {
    // A WatchdogSec of 10 s gives a 5 s tick; without a watchdog the status is checked every
    // kStatusTick.
    const std::chrono::steady_clock::duration tick =
        channel_.watchdog.count() > 0
            ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(channel_.watchdog) / 2
            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kStatusTick);
    MutexLock lock(mutex_);
    while (!stopping_) {
      // The lock is dropped around Beat so StopHeartbeat can set stopping_ while a beat is
      // sending.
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
    // With a 10 s interval a part may be silent for 7.5 s before the heartbeat is withheld.
    if (channel_.watchdog.count() > 0) {
      // Beats come every half interval: a part silent for three quarters of
      // it has missed one and is stuck. No heartbeat then: systemd restarts us.
      if (alive(std::chrono::duration_cast<std::chrono::steady_clock::duration>(channel_.watchdog) *
                3 / 4)) {
        Send("WATCHDOG=1");
      } else {
        ++beatsWithheld_;
        Log().Folded(TLogLevel::Error,
                     "watchdog: a part of the server stopped answering; no heartbeat sent");
      }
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
  // joinable covers a heartbeat that was never started, as in the destructor.
  if (heartbeat_.joinable()) heartbeat_.join();
}

}  // namespace hvd
