#include "monitor/rc_thread.h"

#include <cstring>
#include <memory>

#include "monitor/rc_reachability.h"

namespace hvd {
namespace {

constexpr std::int32_t kSliceMs = 100;

}  // namespace

TRCThread::TRCThread(PRCInfo APRCInfo, PVelmoraState APVelmoraState, TLCInfoDic* ALCInfoDic,
                     const std::string& /*AConnectString*/)
    : FOrder(APRCInfo->EndianType),
      FHost(APRCInfo->Host),
      FPort(static_cast<std::uint16_t>(APRCInfo->MonitoringPort)),
      FInterval(static_cast<std::uint32_t>(APRCInfo->MonitoringPeriod)),
      FRetryTime(static_cast<std::uint32_t>(APRCInfo->MonitoringRetryPeriod)),
      FPVelmoraState(APVelmoraState),
      FLCInfoList(ALCInfoDic),
      FClient(RCReadTimeout),
      FThread([this] { Execute(); }) {}

TRCThread::~TRCThread() {
  Terminate();
  WaitFor();
}

void TRCThread::Terminate() { FTerminated.store(true); }
bool TRCThread::Terminated() const { return FTerminated.load(); }

void TRCThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TRCThread::Execute() {
  // One full-size message buffer for the whole run, reused by every poll.
  const auto message = std::make_unique<TRCMessage>();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kStateBodyLength);
  TRCReachability reachability(FHost, FPort);  // the log's view of the RC
  while (!Terminated()) {
    bool accepted = false;
    try {
      accepted = Poll(*message, bytes);
    } catch (...) {
      // An unexpected error ends the poll without a close notice; retry later.
    }
    reachability.Report(accepted);
    std::int32_t wait = static_cast<std::int32_t>(accepted ? FInterval : FRetryTime);
    while (wait > 0 && !Terminated()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
      wait -= kSliceMs;
    }
  }
  DisconnectFromRC(FClient);
}

bool TRCThread::Poll(TRCMessage& message, std::vector<std::uint8_t>& bytes) {
  const auto reject = [&] {
    DisconnectFromRC(FClient);
    return false;
  };
  // a. Connect on demand; a failed connect ends the poll without a close notice.
  if (!FClient.Connected() && !FClient.Connect(FHost, FPort, RCConnectTimeout)) return false;

  // b-d. The state request: its 32 header bytes.
  BuildRCHeader(FOrder, message, kCmdStateRequest, kArgStateRequest, 0);
  const auto* header = reinterpret_cast<const std::uint8_t*>(&message.Header);
  bytes.assign(header, header + sizeof(TRCHeader));
  if (!SendBuffer_TIdBytes(FClient, bytes)) return reject();
  if (bytes.size() != sizeof(TRCHeader) + static_cast<std::size_t>(message.BodySize)) return reject();

  // e-h. The answer header.
  ClearRCMessage(message);
  bytes.clear();
  if (!ReceiveBuffer_TIdBytes_Size(FClient, bytes, sizeof(TRCHeader)) || bytes.size() != sizeof(TRCHeader))
    return reject();
  std::memcpy(&message.Header, bytes.data(), sizeof(TRCHeader));
  DecodeRCHeader(FOrder, message.Header);
  if (message.Header.MessageCode != kCodeStateAnswer) return reject();
  const std::uint32_t bodyLength = message.Header.BodyLength;
  if (bodyLength == 0) return reject();
  // Refused before reading: an announced length that is not a snapshot would
  // otherwise make us read up to 4 GiB from a misbehaving peer.
  if (bodyLength != kStateBodyLength) return reject();

  // i-k. The snapshot, into the message and then the shared buffer.
  bytes.clear();
  if (!ReceiveBuffer_TIdBytes_Size(FClient, bytes, bodyLength)) return reject();
  std::memcpy(message.Body, bytes.data(), bodyLength);
  message.BodySize = static_cast<std::int32_t>(bodyLength);
  std::memcpy(FPVelmoraState, message.Body, sizeof(TVelmoraState));

  // l. The apply pass over LC numbers 1..1024, under the registry's lock.
  FLCInfoList->ApplySnapshot(*FPVelmoraState);
  return true;
}

void TRCThread::DisconnectFromRC(TRCClient& client) {
  try {
    if (!client.Connected()) return;
    TRCShortMessage notice;
    BuildRCHeader(FOrder, notice, kCmdClose, 0, 0);
    const auto* header = reinterpret_cast<const std::uint8_t*>(&notice.Header);
    SendBuffer_TIdBytes(client, std::vector<std::uint8_t>(header, header + sizeof(TRCHeader)));
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    Disconnect(client);
  } catch (...) {
    // Swallowed: the connection is being dropped anyway.
  }
}

}  // namespace hvd
