#include "monitor/rc_protocol.h"

#include <bit>
#include <cstring>
#include <ctime>

#include "support/bit_fields.h"

namespace hvd {
namespace {

constexpr std::uint8_t kPreamble[4] = {0x43, 0x4D, 0x01, 0x02};

// True when the RC's order differs from the host's, so values must be swapped.
bool MustSwap(TEndianType order) {
  return (order == TEndianType::etBigEndian) != (std::endian::native == std::endian::big);
}

std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
std::uint32_t Swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Local wall-clock date and time counted as if it were UTC, low 32 bits.
std::uint32_t LocalSecondsAsUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(timegm(&local)));
}

}  // namespace

std::uint16_t ToRCOrder16(TEndianType order, std::uint16_t value) {
  return MustSwap(order) ? Swap16(value) : value;
}
std::uint32_t ToRCOrder32(TEndianType order, std::uint32_t value) {
  return MustSwap(order) ? Swap32(value) : value;
}
// A byte swap is its own inverse.
std::uint16_t FromRCOrder16(TEndianType order, std::uint16_t value) {
  return ToRCOrder16(order, value);
}
std::uint32_t FromRCOrder32(TEndianType order, std::uint32_t value) {
  return ToRCOrder32(order, value);
}

void BuildRCHeader(TEndianType order, TRCHeader& header, std::uint8_t command,
                   std::uint8_t argument, std::uint16_t parameter) {
  header = TRCHeader{};
  std::memcpy(header.Preamble, kPreamble, sizeof kPreamble);
  header.Command = command;
  header.MessageCode = command;
  header.Argument = argument;
  header.Parameter = ToRCOrder16(order, parameter);
  StampRCHeader(order, header);
}

void StampRCHeader(TEndianType order, TRCHeader& header) {
  const std::uint32_t seconds = ToRCOrder32(order, LocalSecondsAsUtc());
  const std::uint32_t zero = ToRCOrder32(order, 0);
  // The 32-bit value sits in the less significant half of each 64-bit field:
  // its last four bytes in big-endian order, its first four in little-endian.
  const std::size_t half = order == TEndianType::etBigEndian ? 4 : 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&header);
  std::memcpy(bytes + offsetof(TRCHeader, StampSeconds) + half, &seconds, 4);
  std::memcpy(bytes + offsetof(TRCHeader, StampFraction) + half, &zero, 4);
}

void DecodeRCHeader(TEndianType order, TRCHeader& header) {
  header.Parameter = FromRCOrder16(order, header.Parameter);
  header.BodyLength = FromRCOrder32(order, header.BodyLength);
}

int GetStatusBits(const TLCStatusBlock& block, int index, int code) {
  return GetBitsByOneByte(block.Bytes[index], code);
}

// Every field of the block is decoded, although this server reads only a few
// of them (the summary state, monitor/lc_status.cpp, and the plan): the rest
// (cycle counts, detector and lock bits, firmware ids...) is kept on the
// record for the protocol tests and whoever reads it next, at a cost of a few
// microseconds per snapshot.
void DecodeLCStatus(TLCInfo& info, std::uint8_t oprStat, const TLCStatusBlock& b) {
  const int type = info.lcType;
  if (type != 1 && type != 2) return;
  const bool t2 = type == 2;
  const bool operating = oprStat != 0;
  auto bits = [&b](int index, int code) { return GetStatusBits(b, index, code); };
  auto word = [&b](int index) {
    return static_cast<std::uint16_t>(b.Bytes[index] | (b.Bytes[index + 1] << 8));
  };

  info.powerFail = bits(0, 0x0701);
  info.commFail = bits(0, 0x0601);
  info.dualRing = bits(0, 0x0401);
  info.oprMode = operating ? bits(0, 0x0003) : 6;
  info.lightsOut = operating ? bits(3, 0x0201) : 0;
  info.flash = operating ? bits(3, 0x0101) : 0;
  info.conflict = operating ? bits(3, 0x0301) : 0;
  info.doorOpen = operating ? bits(4, 0x0001) : 0;
  info.conflictEnable = operating ? bits(4, 0x0101) : 1;
  info.stepA = bits(1, 0x0005);
  info.phaseA = bits(1, 0x0503);
  info.stepB = bits(2, 0x0005);
  info.phaseB = bits(2, 0x0503);
  info.policeIng = bits(3, 0x0701);
  info.policeMan = bits(3, 0x0601);
  info.policeFlash = bits(3, 0x0501);
  info.policeOff = bits(3, 0x0401);
  info.dbError = bits(3, 0x0001);
  info.pushBtnEnable = t2 ? bits(4, 0x0701) : 0;
  info.flashCause = t2 ? bits(4, 0x0403) : bits(4, 0x0404);
  info.turnLeft = bits(4, 0x0301);
  info.manEnable = bits(4, 0x0201);
  info.conflictLsuNo = bits(5, 0x0404);
  info.conflictReason = t2 ? bits(5, 0x0301) : -1;
  info.conflictCircuit = t2 ? bits(5, 0x0003) : bits(5, 0x0004);
  if (t2)
    info.detInfo = {0, 0, 0, 0};
  else
    info.detInfo = {b.Bytes[6], b.Bytes[7], b.Bytes[8], b.Bytes[9]};
  info.pedLightFlags = t2 ? b.Bytes[6] : -1;
  info.pushBtnFlags = t2 ? b.Bytes[7] : -1;
  info.pedTroubleFlags = t2 ? b.Bytes[8] : -1;
  info.optionBdFlags = t2 ? b.Bytes[9] : -1;
  info.cycleCount = b.Bytes[10];
  info.previousCycle = b.Bytes[11];
  info.currentCycle = b.Bytes[12];
  info.offset = b.Bytes[13];
  info.phaseHold = b.Bytes[14];
  info.phaseOmit = b.Bytes[15];
  info.lampType = t2 ? bits(16, 0x0701) : -1;
  info.planInfo = t2 ? bits(16, 0x0403) : (bits(4, 0x0301) == 1 ? 1 : 0);
  info.spillbackSubphaseEnd = bits(16, 0x0001);
  info.spillbackMainphaseEnd = bits(16, 0x0101);
  info.spillbackControlMode = bits(16, 0x0201);
  info.spillbackPermit = bits(16, 0x0301);
  info.fwModuleId = t2 ? word(17) : 0;
  info.fwModuleDgIdx = t2 ? word(19) : 0;
  info.dbErrorCode = t2 ? b.Bytes[21] : -1;
  info.ppcFlags = t2 ? b.Bytes[22] : -1;
  info.upsFlags = t2 ? b.Bytes[23] : -1;
  info.applyStatus = t2 ? bits(24, 0x0001) : -1;
  info.lockStatus1 = t2 ? bits(24, 0x0101) : -1;
  info.lockStatus2 = t2 ? bits(24, 0x0201) : -1;
  info.dbReadOnly = t2 ? bits(24, 0x0301) : -1;
}

}  // namespace hvd
