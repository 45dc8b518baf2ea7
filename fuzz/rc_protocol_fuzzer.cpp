// What a (misbehaving) RC sends: an answer header, decoded in the configured
// byte order and judged as the poll judges it, and snapshot bytes applied to a
// small registry (plain LCs of each type and LCs that show a main LC's status).
//
// Input: byte 0 picks the byte order, the next 32 bytes are the header, the
// rest fills the LC states from LC 1 on (the SA states before them are never read).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "monitor/lc_registry.h"
#include "monitor/rc_info.h"
#include "monitor/rc_protocol.h"

namespace {

constexpr int kPlainLCs = 12;  // LC 1..12, types 0..3 in turn

hvd::TLCRegistry& Registry() {
  static hvd::TDBInfo db;  // no connect string: the first load finds nothing
  static hvd::TLCRegistry registry(&db);
  return registry;
}

void ResetRegistry(hvd::TLCRegistry& registry) {
  registry.TEST_Clear();
  for (int lc = 1; lc <= kPlainLCs; ++lc) {
    hvd::TLCInfo info;
    info.lcNo = lc;
    info.lcType = lc % 4;
    registry.TEST_SetLCInfo(lc, info);
  }
  // Shown through a main LC: a valid one, one beyond the snapshot, one below it.
  for (const auto& [lc, main] : {std::pair{20, 3}, {21, 1025}, {22, -1}, {1024, 1}}) {
    hvd::TLCInfo info;
    info.lcNo = lc;
    info.lcType = 1 + lc % 2;
    registry.TEST_SetLCInfo(lc, info);
    registry.TEST_SetDuplicate(lc, main);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + sizeof(hvd::TRCHeader)) return 0;
  const hvd::TEndianType order =
      (data[0] & 1) ? hvd::TEndianType::etLittleEndian : hvd::TEndianType::etBigEndian;
  ++data, --size;

  hvd::TRCHeader header;
  std::memcpy(&header, data, sizeof header);
  hvd::DecodeRCHeader(order, header);
  data += sizeof header, size -= sizeof header;
  // The poll reads a body only after a state answer header of a snapshot's
  // length; here the snapshot is applied whatever the header said.

  auto state = std::make_unique<hvd::TRCSnapshot>();
  std::memset(state.get(), 0, sizeof *state);
  std::memcpy(state->LCStates, data, std::min(size, sizeof state->LCStates));
  hvd::TLCRegistry& registry = Registry();
  ResetRegistry(registry);
  registry.ApplySnapshot(*state);

  // Every block given under every layout.
  for (int lc = 0;
       lc < hvd::kSnapshotLCCount && static_cast<std::size_t>(lc) * sizeof(hvd::TLCState) < size;
       ++lc) {
    for (int type = 0; type <= 3; ++type) {
      hvd::TLCInfo info;
      info.lcType = type;
      hvd::DecodeLCStatus(info, state->LCStates[lc].OprStat, state->LCStates[lc].Status);
    }
  }
  // Every LC with a snapshot record was marked monitored; those without, not.
  for (const auto& [lc, monitored] :
       {std::pair{1, true}, {kPlainLCs, true}, {20, true}, {1024, true}, {21, false}, {22, false}})
    if (registry.TEST_Snapshot(lc)->monitored != monitored) std::abort();
  return 0;
}
