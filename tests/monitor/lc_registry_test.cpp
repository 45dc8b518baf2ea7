// The apply pass of a snapshot to the registry, without a database.
#include <gtest/gtest.h>

#include <memory>

#include "monitor/lc_registry.h"
#include "monitor/rc_protocol.h"

namespace hvd {
namespace {

TLCInfo FreshRecord(int lcNo, int lcType) {
  TLCInfo info;
  info.lcNo = lcNo;
  info.lcType = lcType;
  info.previousOperationStatus = -1;  // as a reload leaves it
  return info;
}

class ApplySnapshotTest : public ::testing::Test {
 protected:
  ApplySnapshotTest() : registry(&db) {
    for (int n = 1; n <= kSnapshotLCCount; ++n) {
      // Every LC reports its own number as operating status and plan (type 2, byte 16).
      state->LCStates[n - 1].OprStat = static_cast<std::uint8_t>(n);
      state->LCStates[n - 1].Status.Bytes[16] = static_cast<std::uint8_t>((n % 8) << 4);
    }
  }
  TDBInfo db;  // no connect string: the registry starts empty
  TLCRegistry registry;
  std::unique_ptr<TRCSnapshot> state = std::make_unique<TRCSnapshot>();
};

TEST_F(ApplySnapshotTest, RegistryWithoutDatabaseIsEmpty) { EXPECT_EQ(registry.Count(), 0); }

TEST_F(ApplySnapshotTest, DuplicateTakesTheStatusOfItsMainLC) {
  registry.TEST_SetLCInfo(7, FreshRecord(7, 2));
  registry.TEST_SetLCInfo(6, FreshRecord(6, 2));
  registry.TEST_SetDuplicate(7, 3);
  state->LCStates[6].OprStat = 0xEE;  // LC 7's own record must not be read
  registry.ApplySnapshot(*state);
  const auto seven = registry.TEST_Snapshot(7);
  ASSERT_TRUE(seven);
  EXPECT_TRUE(seven->monitored);
  EXPECT_EQ(seven->operationStatus, 3);
  EXPECT_EQ(seven->planInfo, 3);
  EXPECT_EQ(seven->mainLcNo, 3);
  EXPECT_EQ(registry.TEST_Snapshot(6)->mainLcNo, 0);
  EXPECT_EQ(registry.PlanInfoOf(6), 6);
  EXPECT_EQ(registry.PlanInfoOf(99), std::nullopt);
}

TEST_F(ApplySnapshotTest, RecordsOutsideTheSnapshotAreNeverUpdated) {
  registry.TEST_SetLCInfo(1025, FreshRecord(1025, 2));
  registry.TEST_SetLCInfo(9, FreshRecord(9, 2));
  registry.TEST_SetDuplicate(9, 2000);  // a main LC beyond the snapshot: skipped, never read
  registry.TEST_SetLCInfo(10, FreshRecord(10, 1));
  registry.TEST_SetDuplicate(10, 0);
  registry.ApplySnapshot(*state);
  for (int lcNo : {1025, 9}) {
    const auto info = registry.TEST_Snapshot(lcNo);
    EXPECT_FALSE(info->monitored) << lcNo;
    EXPECT_EQ(info->operationStatus, 0) << lcNo;
    EXPECT_EQ(info->previousOperationStatus, -1) << lcNo;
  }
  EXPECT_FALSE(registry.TEST_Snapshot(10)->monitored);
}

TEST_F(ApplySnapshotTest, OtherTypesGetOnlyTheOperatingStatus) {
  registry.TEST_SetLCInfo(4, FreshRecord(4, 0));
  registry.TEST_SetLCInfo(5, FreshRecord(5, 3));
  registry.TEST_SetDuplicate(5, 2);
  registry.ApplySnapshot(*state);
  for (int lcNo : {4, 5}) {
    const auto info = registry.TEST_Snapshot(lcNo);
    EXPECT_TRUE(info->monitored);
    EXPECT_EQ(info->operationStatus, lcNo == 4 ? 4 : 2);
    EXPECT_EQ(info->planInfo, 0);
    EXPECT_EQ(info->mainLcNo, 0);
  }
}

TEST_F(ApplySnapshotTest, PreviousOperatingStatusFollowsEachPass) {
  registry.TEST_SetLCInfo(12, FreshRecord(12, 1));
  registry.ApplySnapshot(*state);
  EXPECT_EQ(registry.TEST_Snapshot(12)->previousOperationStatus,
            0);  // -1 until the first pass, then the reloaded 0
  state->LCStates[11].OprStat = 40;
  registry.ApplySnapshot(*state);
  EXPECT_EQ(registry.TEST_Snapshot(12)->previousOperationStatus, 12);
  EXPECT_EQ(registry.TEST_Snapshot(12)->operationStatus, 40);
}

}  // namespace
}  // namespace hvd
