// One local controller's record: master data copied from the database by
// TLCRegistry::LoadData, live status written by the RC thread's apply pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/ansi_text.h"

namespace hvd {

// One movement of an LC in one plan class, phase and ring (one phase row).
struct TMovement {
  int flowNumber = 0;  // 1-18
  TAnsiField<20> headLat, headLng, middleLat, middleLng, endLat, endLng;
  TAnsiField<20> labelLat, labelLng, headAngle, endAngle;
  int minSplit = 0;
  int maxSplit = 0;
  int yellow = 0;
  std::uint8_t phaseType = 0;  // 1 for flow numbers 17 and 18
};

inline constexpr int kPlanClasses = 7;
inline constexpr int kPhases = 8;
inline constexpr int kRings = 2;

// The movements of one LC by plan class 1-7, phase 1-8 and ring 1-2. Only the
// slots that have a phase row take memory: a city's LC fills about a quarter
// of its 112 slots, and a full table for every LC would not fit the memory goal.
class TMovementTable {
 public:
  // The slot to fill, made on first use. The indices must be in range.
  TMovement& Slot(int planClass, int phase, int ring);

  // Testing only: the server fills the movements and reads none of them.
  // The movement in the slot; a zero movement when the slot is empty or the
  // indices are out of range.
  const TMovement& TEST_At(int planClass, int phase, int ring) const;
  // The number of filled slots.
  std::size_t TEST_Filled() const { return movements_.size(); }

 private:
  static int Index(int planClass, int phase, int ring);

  std::array<std::uint8_t, kPlanClasses * kPhases * kRings>
      position_{};  // 0: empty, else 1 + index in movements_
  std::vector<TMovement> movements_;
};

class TLCInfo {
 public:
  // Master data, from the LC query's row.
  int rowNumber = 0;         // 1-based row of the LC query (skipped rows count)
  int lcNo = 0;              // INT_LCNO
  TAnsiField<10> nodeId;     // NODE_ID, empty when the LC has no node
  TAnsiField<255> name;      // INT_NAME
  int importFlag = 0;        // INT_IMPORFLAG
  int saNo = 0;              // INT_SANO
  int portNo = 0;            // INT_PORT
  int lcType = 0;            // INT_LCTYPE: 1 and 2 select the status block layouts
  bool inUse = false;        // INT_REGFLAG = 1
  TAnsiField<20> latitude;   // NODE_LAT as text
  TAnsiField<20> longitude;  // NODE_LNG as text
  TMovementTable movements;  // from the phase rows; empty slots read as zero

  // Live status, from the RC's snapshots.
  int operationStatus = 0;
  int previousOperationStatus = 0;
  bool monitored = false;  // a snapshot has been applied to this record

  // Decoded status block; -1 where the LC type does not report the field.
  int powerFail = 0, commFail = 0, dualRing = 0, oprMode = 0, stepA = 0, phaseA = 0, stepB = 0,
      phaseB = 0;
  int policeIng = 0, policeMan = 0, policeFlash = 0, policeOff = 0, conflict = 0, lightsOut = 0,
      flash = 0;
  int dbError = 0, pushBtnEnable = 0, flashCause = 0, turnLeft = 0, manEnable = 0,
      conflictEnable = 0;
  int doorOpen = 0, conflictLsuNo = 0, conflictReason = 0, conflictCircuit = 0, lampType = 0,
      planInfo = 0;
  std::array<std::uint8_t, 4> detInfo{};
  int pedLightFlags = 0, pushBtnFlags = 0, pedTroubleFlags = 0, optionBdFlags = 0;
  int cycleCount = 0, previousCycle = 0, currentCycle = 0, offset = 0, phaseHold = 0, phaseOmit = 0;
  int spillbackSubphaseEnd = 0, spillbackMainphaseEnd = 0, spillbackControlMode = 0,
      spillbackPermit = 0;
  std::uint16_t fwModuleId = 0;
  std::uint16_t fwModuleDgIdx = 0;
  int dbErrorCode = 0, ppcFlags = 0, upsFlags = 0, applyStatus = 0, lockStatus1 = 0,
      lockStatus2 = 0;
  int dbReadOnly = 0;

  int mainLcNo = 0;  // main LC whose status this LC shows, or 0
};

}  // namespace hvd
