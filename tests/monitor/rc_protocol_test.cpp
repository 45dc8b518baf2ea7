// The wire format and the status block decoding, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "monitor/rc_protocol.h"

namespace hvd {
namespace {

// Copies the header's bytes exactly as they sit in memory, so the checks below see the byte order
// the build produced and not field values.
std::vector<std::uint8_t> Bytes(const TRCHeader& header) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
  return {p, p + sizeof header};
}

// Reads the clock, breaks it into local calendar fields, and then reads those fields back as if
// they were UTC. The result is local wall-clock seconds: at UTC+9, a true 00:00 UTC comes back
// 32400 seconds later. The header's timestamp is compared against this, not against time().
std::uint32_t LocalSecondsAsUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::uint32_t>(timegm(&local));
}

// One header build: the order to build in, the command and argument to pass, and the first 16
// bytes that must result.
struct HeaderCase {
  const char* name;
  TEndianType order;
  std::uint8_t command, argument;
  std::vector<std::uint8_t> first16;
};

TEST(RCHeader, BuiltMessagesMatchTheWireFormatInBothOrders) {
  // Both state-request rows expect the same first 16 bytes, so the order must not change those
  // bytes. Only the timestamp bytes below differ between orders.
  const HeaderCase cases[] = {
      {"state request, big-endian",
       TEndianType::etBigEndian,
       kCmdStateRequest,
       kArgStateRequest,
       {0x43, 0x4D, 0x01, 0x02, 0, 0, 0, 0x03, 0x02, 0x02, 0, 0, 0, 0, 0, 0}},
      {"state request, little-endian",
       TEndianType::etLittleEndian,
       kCmdStateRequest,
       kArgStateRequest,
       {0x43, 0x4D, 0x01, 0x02, 0, 0, 0, 0x03, 0x02, 0x02, 0, 0, 0, 0, 0, 0}},
      {"close notice, big-endian",
       TEndianType::etBigEndian,
       kCmdClose,
       0,
       {0x43, 0x4D, 0x01, 0x02, 0, 0, 0, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRCHeader header;
    std::memset(&header, 0xEE, sizeof header);  // the build must rewrite every byte
    // Taking the clock before and after the build brackets the value the build wrote, even if a
    // second boundary falls between the two reads.
    const std::uint32_t before = LocalSecondsAsUtc();
    BuildRCHeader(c.order, header, c.command, c.argument, 0);
    const std::uint32_t after = LocalSecondsAsUtc();
    const auto bytes = Bytes(header);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16), c.first16);

    // The 32-bit seconds in the low half of the 64-bit field, the rest zero.
    const bool big = c.order == TEndianType::etBigEndian;
    // In big-endian order the low half of the field sits at offset 20, after its high half at
    // 16..19. In little-endian order it sits at 16.
    const std::size_t at = big ? 20 : 16;
    // Reassembles the four seconds bytes in the order under test, most significant byte first for
    // big-endian and last for little-endian.
    const std::uint32_t seconds =
        big ? (bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3])
            : (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // Every byte from 16 to 31 outside the four seconds bytes must be zero. This also proves the
    // 0xEE fill was overwritten there.
    for (std::size_t i = 16; i < 32; ++i)
      if (i < at || i >= at + 4) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
      }
  }
}

// Lays the raw fields into a 32-byte wire image, the parameter at offset 10 and the body length at
// offset 12, and lets DecodeRCHeader convert them in place. In big-endian order, 00 01 97 60 reads
// as 0x00019760 = 104288, which must equal kStateBodyLength.
TEST(RCHeader, AnswerFieldsAreReadInTheConfiguredOrder) {
  struct Case {
    TEndianType order;
    std::uint8_t bodyLength[4];
    std::uint8_t parameter[2];
  } cases[] = {{TEndianType::etBigEndian, {0x00, 0x01, 0x97, 0x60}, {0x12, 0x34}},
               {TEndianType::etLittleEndian, {0x60, 0x97, 0x01, 0x00}, {0x34, 0x12}}};
  for (const auto& c : cases) {
    std::uint8_t wire[32] = {};
    std::memcpy(wire + 10, c.parameter, 2);
    std::memcpy(wire + 12, c.bodyLength, 4);
    TRCHeader header;
    std::memcpy(&header, wire, sizeof header);
    DecodeRCHeader(c.order, header);
    EXPECT_EQ(header.BodyLength, kStateBodyLength);
    EXPECT_EQ(header.Parameter, 0x1234);
    // And the inverse puts the same bytes back.
    EXPECT_EQ(ToRCOrder32(c.order, header.BodyLength), FromRCOrder32(c.order, header.BodyLength));
    // Converting kStateBodyLength back to the RC order must reproduce the wire bytes of the case,
    // as they lie in memory.
    const std::uint32_t back = ToRCOrder32(c.order, kStateBodyLength);
    EXPECT_EQ(std::memcmp(&back, c.bodyLength, 4), 0);
  }
}

TEST(RCHeader, ConversionFollowsTheGivenOrder) {
  EXPECT_EQ(ToRCOrder16(TEndianType::etLittleEndian, 0x1234), 0x1234);
  EXPECT_EQ(ToRCOrder16(TEndianType::etBigEndian, 0x1234), 0x3412);
  // 0x60970100 is 0x00019760 with its bytes reversed, so reading it in big-endian order yields
  // kStateBodyLength.
  EXPECT_EQ(FromRCOrder32(TEndianType::etBigEndian, 0x60970100u), kStateBodyLength);
}

// One decode case: block bytes to set, the operating status, and fields expected.
struct DecodeCase {
  const char* name;
  int lcType;
  std::uint8_t opr;
  std::vector<std::pair<int, std::uint8_t>> block;
  std::vector<std::pair<int TLCInfo::*, int>> expect;
};

TEST(DecodeLCStatus, FieldsFollowTheLayoutOfEachType) {
  using I = TLCInfo;
  // With 0xA3 = 1010 0011, phase 5 comes from the top three bits and step 3 from the low bits.
  // Type 2 reads them from byte 2 into the B fields. In type 2, 0xF9 in byte 4 gives pushBtnEnable
  // 1 and a flashCause of 7 rather than 15, and planInfo comes from byte 16 (0x50 gives 5).
  const DecodeCase cases[] = {
      {"0xA3 in byte 1 is step 3 of phase 5", 1, 1, {{1, 0xA3}}, {{&I::stepA, 3}, {&I::phaseA, 5}}},
      {"0xA3 in byte 2 (type 2)", 2, 1, {{2, 0xA3}}, {{&I::stepB, 3}, {&I::phaseB, 5}}},
      {"0xF9 in byte 4, type 1, operating",
       1,
       1,
       {{4, 0xF9}},
       {{&I::flashCause, 15},
        {&I::turnLeft, 1},
        {&I::planInfo, 1},
        {&I::manEnable, 0},
        {&I::conflictEnable, 0},
        {&I::doorOpen, 1},
        {&I::pushBtnEnable, 0}}},
      {"0xF9 in byte 4, type 1, not operating",
       1,
       0,
       {{4, 0xF9}},
       {{&I::flashCause, 15}, {&I::planInfo, 1}, {&I::conflictEnable, 1}, {&I::doorOpen, 0}}},
      {"0xF9 in byte 4, type 2: plan from byte 16",
       2,
       1,
       {{4, 0xF9}, {16, 0x50}},
       {{&I::pushBtnEnable, 1},
        {&I::flashCause, 7},
        {&I::turnLeft, 1},
        {&I::manEnable, 0},
        {&I::planInfo, 5}}},
      {"operating status 0 fixes the operating group",
       2,
       0,
       {{0, 0xD7}, {3, 0xFF}, {4, 0xFF}},
       {{&I::oprMode, 6},
        {&I::lightsOut, 0},
        {&I::flash, 0},
        {&I::conflict, 0},
        {&I::doorOpen, 0},
        {&I::conflictEnable, 1},
        {&I::powerFail, 1},
        {&I::commFail, 1},
        {&I::dualRing, 1},
        {&I::policeIng, 1},
        {&I::dbError, 1}}},
      {"operating status decodes byte 0 and 3",
       1,
       7,
       {{0, 0x05}, {3, 0x0E}},
       {{&I::oprMode, 5},
        {&I::lightsOut, 1},
        {&I::flash, 1},
        {&I::conflict, 1},
        {&I::powerFail, 0}}},
      {"type 1 does not report the type-2 fields",
       1,
       1,
       {{6, 0xFF}, {16, 0xFF}, {21, 0xFF}, {24, 0xFF}},
       {{&I::conflictReason, -1},
        {&I::lampType, -1},
        {&I::pedLightFlags, -1},
        {&I::pushBtnFlags, -1},
        {&I::pedTroubleFlags, -1},
        {&I::optionBdFlags, -1},
        {&I::dbErrorCode, -1},
        {&I::ppcFlags, -1},
        {&I::upsFlags, -1},
        {&I::applyStatus, -1},
        {&I::lockStatus1, -1},
        {&I::lockStatus2, -1},
        {&I::dbReadOnly, -1},
        {&I::spillbackPermit, 1}}},
      {"type 2 whole bytes and byte 24",
       2,
       1,
       {{6, 0x81}, {9, 0xFE}, {21, 0xC8}, {24, 0x0A}, {5, 0xAF}},
       {{&I::pedLightFlags, 0x81},
        {&I::optionBdFlags, 0xFE},
        {&I::dbErrorCode, 200},
        {&I::applyStatus, 0},
        {&I::lockStatus1, 1},
        {&I::lockStatus2, 0},
        {&I::dbReadOnly, 1},
        {&I::conflictLsuNo, 10},
        {&I::conflictReason, 1},
        {&I::conflictCircuit, 7}}},
      {"cycle bytes are zero-extended",
       1,
       1,
       {{10, 0xFF}, {15, 0x80}},
       {{&I::cycleCount, 255}, {&I::phaseOmit, 128}}},
  };
  // Each case starts from an all-zero block and a fresh TLCInfo with only lcType set. Fields not
  // named in expect are not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLCStatusBlock block{};
    for (const auto& [index, value] : c.block) block.Bytes[index] = value;
    TLCInfo info;
    info.lcType = c.lcType;
    DecodeLCStatus(info, c.opr, block);
    for (const auto& [field, value] : c.expect) EXPECT_EQ(info.*field, value);
  }
}

// Bytes 17-18 hold 34 12 and decode to 0x1234, and bytes 19-20 hold 02 01 and decode to 0x0102, so
// these words are read low byte first. Byte 6 lands in detInfo[0] for type 1 only.
TEST(DecodeLCStatus, WordsAreLittleEndianAndOnlyForType2) {
  TLCStatusBlock block{};
  block.Bytes[6] = 0xAB;
  block.Bytes[17] = 0x34, block.Bytes[18] = 0x12, block.Bytes[19] = 0x02, block.Bytes[20] = 0x01;
  TLCInfo type2;
  type2.lcType = 2;
  DecodeLCStatus(type2, 1, block);
  EXPECT_EQ(type2.fwModuleId, 0x1234);
  EXPECT_EQ(type2.fwModuleDgIdx, 0x0102);
  EXPECT_EQ(type2.detInfo, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  TLCInfo type1;
  type1.lcType = 1;
  DecodeLCStatus(type1, 1, block);
  EXPECT_EQ(type1.fwModuleId, 0);
  EXPECT_EQ(type1.fwModuleDgIdx, 0);
  EXPECT_EQ(type1.detInfo, (std::array<std::uint8_t, 4>{0xAB, 0, 0, 0}));
}

// With every block byte 0xFF, types 0 and 3 must leave planInfo at the 42 set before the call, and
// powerFail at its default.
TEST(DecodeLCStatus, OtherTypesChangeNothing) {
  TLCStatusBlock block;
  std::memset(&block, 0xFF, sizeof block);
  for (int type : {0, 3}) {
    TLCInfo info;
    info.lcType = type;
    info.planInfo = 42;
    DecodeLCStatus(info, 1, block);
    EXPECT_EQ(info.planInfo, 42);
    EXPECT_EQ(info.powerFail, 0);
  }
}

}  // namespace
}  // namespace hvd
