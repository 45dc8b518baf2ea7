#include "monitor/rc_thread.h"

#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include "monitor/rc_reachability.h"
#include "support/log.h"

namespace hvd {
namespace {

// The pause between the close notice and the disconnect, so the RC reads the notice.
constexpr std::chrono::milliseconds kCloseNoticePause{100};

template <typename T>
std::span<std::uint8_t> BytesOf(T& value) {
  return {reinterpret_cast<std::uint8_t*>(&value), sizeof value};
}

}  // namespace

TRCThread::TRCThread(const TRCInfo& settings, std::shared_ptr<TLCRegistry> registry,
                     TLCStatusBoard* board, TRCMetrics* metrics) try
    : order_(settings.EndianType),
      host_(settings.Host),
      port_(static_cast<std::uint16_t>(settings.MonitoringPort)),
      interval_(static_cast<std::uint32_t>(settings.MonitoringPeriod)),
      retryTime_(static_cast<std::uint32_t>(settings.MonitoringRetryPeriod)),
      connectTimeout_(settings.ConnectTimeout),
      snapshot_(std::make_unique<TRCSnapshot>()),
      registry_(std::move(registry)),
      board_(board),
      metrics_(metrics),
      client_(settings.ReadTimeout),
      thread_([this] { Execute(); }) {
} catch (const std::system_error& e) {
  throw std::runtime_error(std::string("cannot start the RC monitoring thread: ") + e.what());
}

TRCThread::~TRCThread() {
  Terminate();
  WaitFor();
}

void TRCThread::Terminate() {
  {
    MutexLock lock(terminateLock_);
    terminated_ = true;
  }
  wake_.NotifyAll();
}

bool TRCThread::Terminated() const {
  MutexLock lock(terminateLock_);
  return terminated_;
}

void TRCThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TRCThread::Execute() noexcept {
  try {
    TRCReachability reachability(host_, port_);  // the log's view of the RC
    while (!Terminated()) {
      bool accepted = false;
      try {
        accepted = Poll();
      } catch (const std::exception& e) {
        // Unforeseen: the poll ends without a close notice; retry later.
        Log().Folded(TLogLevel::Error, "RC ", host_, ":", port_, ": poll failed: ", e.what());
      } catch (...) {
        Log().Folded(TLogLevel::Error, "RC ", host_, ":", port_, ": poll failed");
      }
      reachability.Report(accepted);
      if (metrics_) metrics_->PollDone(accepted);
      if (board_) {
        try {
          board_->PollDone(accepted, *registry_);
        } catch (const std::exception& e) {
          Log().Folded(TLogLevel::Error, "LC status not updated after a poll: ", e.what());
        }
      }
      WaitBetweenPolls(accepted ? interval_ : retryTime_);
    }
  } catch (const std::exception& e) {
    Log().Error("RC ", host_, ":", port_, ": monitoring ended by a failure: ", e.what());
  } catch (...) {
    Log().Error("RC ", host_, ":", port_, ": monitoring ended by a failure");
  }
  DisconnectFromRC(client_);
}

void TRCThread::WaitBetweenPolls(std::uint32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MutexLock lock(terminateLock_);
  while (!terminated_) {
    if (!wake_.WaitUntil(terminateLock_, deadline)) return;  // the time is up
  }
}

bool TRCThread::Poll() {
  const auto reject = [&] {
    DisconnectFromRC(client_);
    return false;
  };
  // Connect on demand; a failed connect ends the poll without a close notice.
  if (!client_.Connected() && !client_.Connect(host_, port_, connectTimeout_)) return false;

  // The state request: a header alone.
  TRCHeader request;
  BuildRCHeader(order_, request, kCmdStateRequest, kArgStateRequest, 0);
  if (!client_.WriteAll(BytesOf(request))) return reject();

  // The answer header.
  TRCHeader answer{};
  if (!client_.ReadExactly(BytesOf(answer))) return reject();
  DecodeRCHeader(order_, answer);
  if (answer.MessageCode != kCodeStateAnswer) return reject();
  // Refused before reading: an announced length that is not a snapshot would
  // otherwise make us read up to 4 GiB from a misbehaving peer.
  if (answer.BodyLength != kStateBodyLength) return reject();

  // The snapshot, straight into the buffer. One cut short leaves the
  // buffer part new, part old; it is not applied, and the next accepted one
  // overwrites the whole buffer before it is read again.
  if (!client_.ReadExactly(BytesOf(*snapshot_))) return reject();

  // The apply pass over LC numbers 1..1024, under the registry's lock.
  const auto applying = std::chrono::steady_clock::now();
  registry_->ApplySnapshot(*snapshot_);
  if (metrics_) metrics_->ApplyTook(std::chrono::steady_clock::now() - applying);
  return true;
}

void TRCThread::DisconnectFromRC(TRCClient& client) {
  try {
    if (!client.Connected()) return;
    TRCHeader notice;
    BuildRCHeader(order_, notice, kCmdClose, 0, 0);
    client.WriteAll(BytesOf(notice));
    std::this_thread::sleep_for(kCloseNoticePause);
    client.Close();
  } catch (const std::exception& e) {
    // The connection is dropped anyway; said, not hidden.
    Log().Folded(TLogLevel::Warning, "RC ", host_, ":", port_,
                 ": closing the connection failed: ", e.what());
  } catch (...) {
    Log().Folded(TLogLevel::Warning, "RC ", host_, ":", port_, ": closing the connection failed");
  }
}

}  // namespace hvd
