// The RC monitoring protocol: a 32-byte header, the state request and close
// notice the server sends, the state answer whose body is the 104,288-byte
// snapshot TRCSnapshot, and the decoding of each LC's 29-byte status block.
//
// Header fields wider than a byte travel in the RC's byte order (RC_BIG_ENDIAN),
// which every conversion takes as its first argument. The snapshot body is
// never converted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "monitor/lc_info.h"
#include "monitor/rc_info.h"

namespace hvd {

inline constexpr std::uint32_t kStateBodyLength = 104288;
inline constexpr int kSnapshotLCCount = 1024;  // LC numbers 1..1024
inline constexpr std::uint8_t kCmdClose = 1;   // close notice: command and code 1, argument 0
inline constexpr std::uint8_t kCmdStateRequest =
    2;  // state request: command and code 2, argument 3
inline constexpr std::uint8_t kArgStateRequest = 3;
inline constexpr std::uint8_t kCodeStateAnswer = 3;

#pragma pack(push, 1)

struct TRCHeader {
  std::uint8_t Preamble[4];     //  0: 43 4D 01 02 when sent; not examined when received
  std::uint8_t Reserved[3];     //  4
  std::uint8_t Argument;        //  7
  std::uint8_t Command;         //  8
  std::uint8_t MessageCode;     //  9: equals Command when sent; 3 in a state answer
  std::uint16_t Parameter;      // 10: RC order on the wire
  std::uint32_t BodyLength;     // 12: RC order on the wire
  std::uint64_t StampSeconds;   // 16: RC order; only the low 32 bits are produced
  std::uint64_t StampFraction;  // 24: always 0
};
static_assert(sizeof(TRCHeader) == 32);
static_assert(offsetof(TRCHeader, Argument) == 7 && offsetof(TRCHeader, Command) == 8);
static_assert(offsetof(TRCHeader, MessageCode) == 9 && offsetof(TRCHeader, Parameter) == 10);
static_assert(offsetof(TRCHeader, BodyLength) == 12 && offsetof(TRCHeader, StampSeconds) == 16);
static_assert(offsetof(TRCHeader, StampFraction) == 24);

struct TLCStatusBlock {
  std::uint8_t Bytes[29];
};
static_assert(sizeof(TLCStatusBlock) == 29);

struct TLCState {
  std::uint8_t Unused0;      //  0
  std::uint8_t OprStat;      //  1: operating status
  std::uint8_t Unused2[56];  //  2-57
  TLCStatusBlock Status;     // 58-86
};
static_assert(sizeof(TLCState) == 87);
static_assert(offsetof(TLCState, OprStat) == 1 && offsetof(TLCState, Status) == 58);

struct TRCSnapshot {
  std::uint8_t SAStates[15200];         // not interpreted
  TLCState LCStates[kSnapshotLCCount];  // LC n at index n-1, byte 15,200 + (n-1) * 87
};
static_assert(sizeof(TRCSnapshot) == kStateBodyLength);
static_assert(offsetof(TRCSnapshot, LCStates) == 15200);

#pragma pack(pop)

// Host order <-> the RC's order `order`.
std::uint16_t ToRCOrder16(TEndianType order, std::uint16_t value);
std::uint32_t ToRCOrder32(TEndianType order, std::uint32_t value);
std::uint16_t FromRCOrder16(TEndianType order, std::uint16_t value);
std::uint32_t FromRCOrder32(TEndianType order, std::uint32_t value);

// Builds the header of a message to send (every message is a header alone),
// every byte rewritten: preamble, command and code = command, argument,
// parameter in RC order, no body, stamped.
void BuildRCHeader(TEndianType order, TRCHeader& header, std::uint8_t command,
                   std::uint8_t argument, std::uint16_t parameter);

// Writes the local wall-clock time, counted in seconds as if it were UTC (low
// 32 bits), into the low half of StampSeconds in RC order; StampFraction zero.
// The header must have been zeroed (the other bytes are left alone).
void StampRCHeader(TEndianType order, TRCHeader& header);

// Converts Parameter and BodyLength of a received header to host order, in place.
void DecodeRCHeader(TEndianType order, TRCHeader& header);

// GetBitsByOneByte of the block's byte at `index` (0-28) with `code`.
int GetStatusBits(const TLCStatusBlock& block, int index, int code);

// Decodes the status block into the record's status fields by its lcType
// (1 or 2; any other type changes nothing). The operating group is decoded
// only when oprStat is non-zero; otherwise it takes its fixed values.
void DecodeLCStatus(TLCInfo& info, std::uint8_t oprStat, const TLCStatusBlock& block);

}  // namespace hvd
