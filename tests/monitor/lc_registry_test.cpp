// The apply pass of a snapshot to the registry, without a database.
#include <gtest/gtest.h>

#include <memory>

#include "monitor/lc_registry.h"
#include "monitor/rc_protocol.h"

namespace hvd {
namespace {

TLCInfo FreshRecord(int lcNo, int lcType) {
  TLCInfo info;
  info.tcdv_id = lcNo;
  info.lc_type = lcType;
  info.opr_stat_prev = -1;  // as a reload leaves it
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
  registry.SetLCInfo(7, FreshRecord(7, 2));
  registry.SetLCInfo(6, FreshRecord(6, 2));
  registry.SetDuplicate(7, 3);
  state->LCStates[6].OprStat = 0xEE;  // LC 7's own record must not be read
  registry.ApplySnapshot(*state);
  const auto seven = registry.TEST_Snapshot(7);
  ASSERT_TRUE(seven);
  EXPECT_TRUE(seven->mntr_ok);
  EXPECT_EQ(seven->opr_stat, 3);
  EXPECT_EQ(seven->planInfo, 3);
  EXPECT_EQ(seven->virtualLC_No, 3);
  EXPECT_EQ(registry.TEST_Snapshot(6)->virtualLC_No, 0);
  EXPECT_EQ(registry.PlanInfoOf(6), 6);
  EXPECT_EQ(registry.PlanInfoOf(99), std::nullopt);
}

TEST_F(ApplySnapshotTest, RecordsOutsideTheSnapshotAreNeverUpdated) {
  registry.SetLCInfo(1025, FreshRecord(1025, 2));
  registry.SetLCInfo(9, FreshRecord(9, 2));
  registry.SetDuplicate(9, 2000);  // a main LC beyond the snapshot: skipped, never read
  registry.SetLCInfo(10, FreshRecord(10, 1));
  registry.SetDuplicate(10, 0);
  registry.ApplySnapshot(*state);
  for (int lcNo : {1025, 9}) {
    const auto info = registry.TEST_Snapshot(lcNo);
    EXPECT_FALSE(info->mntr_ok) << lcNo;
    EXPECT_EQ(info->opr_stat, 0) << lcNo;
    EXPECT_EQ(info->opr_stat_prev, -1) << lcNo;
  }
  EXPECT_FALSE(registry.TEST_Snapshot(10)->mntr_ok);
}

TEST_F(ApplySnapshotTest, OtherTypesGetOnlyTheOperatingStatus) {
  registry.SetLCInfo(4, FreshRecord(4, 0));
  registry.SetLCInfo(5, FreshRecord(5, 3));
  registry.SetDuplicate(5, 2);
  registry.ApplySnapshot(*state);
  for (int lcNo : {4, 5}) {
    const auto info = registry.TEST_Snapshot(lcNo);
    EXPECT_TRUE(info->mntr_ok);
    EXPECT_EQ(info->opr_stat, lcNo == 4 ? 4 : 2);
    EXPECT_EQ(info->planInfo, 0);
    EXPECT_EQ(info->virtualLC_No, 0);
  }
}

TEST_F(ApplySnapshotTest, PreviousOperatingStatusFollowsEachPass) {
  registry.SetLCInfo(12, FreshRecord(12, 1));
  registry.ApplySnapshot(*state);
  EXPECT_EQ(registry.TEST_Snapshot(12)->opr_stat_prev,
            0);  // -1 until the first pass, then the reloaded 0
  state->LCStates[11].OprStat = 40;
  registry.ApplySnapshot(*state);
  EXPECT_EQ(registry.TEST_Snapshot(12)->opr_stat_prev, 12);
  EXPECT_EQ(registry.TEST_Snapshot(12)->opr_stat, 40);
}

}  // namespace
}  // namespace hvd
