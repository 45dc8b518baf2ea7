// LoadData against the throwaway MariaDB: each step, and failures that change nothing.
#include <gtest/gtest.h>

#include <memory>

#include "monitor/lc_registry.h"
#include "monitor/rc_protocol.h"
#include "test_database.h"

namespace hvd {
namespace {

// Fixture giving each test a fresh test::TestDatabase and a TDBInfo initialised from it. dbInfo is
// a member, and registries are built with its address, so a test can repoint Server and Port and
// the next LoadData uses the new values.
class LoadDataTest : public ::testing::Test {
 protected:
  LoadDataTest() : dbInfo(database.MariaDBInfo()) {}

  // The VALUES tuples go into one INSERT, so each tuple must give all nine columns in this order:
  // LC number, SA number as text, import flag, port, reg flag, name, LC type, node id, main LC.
  void Insert(const std::string& values) {
    database.Exec(
        "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_SANO, INT_IMPORFLAG, INT_PORT, INT_REGFLAG, "
        "INT_NAME, "
        "INT_LCTYPE, NODE_ID, MAIN_LCNO) VALUES " +
        values);
  }
  // Tuples here give the seven phase columns in this order: LC number, plan class, phase number,
  // ring, flow number, head latitude, yellow.
  void InsertPhase(const std::string& values) {
    database.Exec(
        "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, "
        "INT_FLOWNUMBER, "
        "INT_HEAD_LAT, INT_YELLOW) VALUES " +
        values);
  }

  test::TestDatabase database;
  TDBInfo dbInfo;
};

// LC 0 is read but not kept, so five rows give a count of 4. rowNumber is still the 1-based
// position among all fetched rows, counting LC 0's row: LC 5 is 2 and LC 7 is 3.
TEST_F(LoadDataTest, RecordsCopyTheLCTableAndTheirNodes) {
  database.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('N5', 37.5512345, "
      "126.9712345)");
  Insert(
      "(0, '1', 0, 0, 1, 'zero', 1, 'N5', 0),"
      "(5, '12', 3, 4001, 1, 'Five', 2, 'N5', 0),"
      "(7, '13', 0, 4002, 0, 'Seven', 1, 'NOPE', 3),"
      "(8, '14', 0, 4003, 2, 'Eight', 1, NULL, 0),"
      "(9, '15', 0, 4004, 0, 'Nine', 1, NULL, NULL)");
  TLCRegistry registry(&dbInfo);
  EXPECT_EQ(registry.Count(), 4);
  EXPECT_FALSE(registry.TEST_Snapshot(0));

  const auto five = registry.TEST_Snapshot(5);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->rowNumber, 2);
  EXPECT_EQ(five->lcNo, 5);
  EXPECT_EQ(five->saNo, 12);
  EXPECT_EQ(five->importFlag, 3);
  EXPECT_EQ(five->portNo, 4001);
  EXPECT_EQ(five->lcType, 2);
  EXPECT_TRUE(five->inUse);
  EXPECT_EQ(five->name, "Five");
  EXPECT_EQ(five->nodeId, "N5");
  // The coordinates come from the SCS_M_NODE row matched by NODE_ID, as text with the digits as
  // stored.
  EXPECT_EQ(five->latitude, "37.5512345");
  EXPECT_EQ(five->longitude, "126.9712345");
  // A load leaves operationStatus 0, previousOperationStatus -1 and monitored false until
  // ApplySnapshot runs.
  EXPECT_EQ(five->operationStatus, 0);
  EXPECT_EQ(five->previousOperationStatus, -1);
  EXPECT_FALSE(five->monitored);

  const auto seven = registry.TEST_Snapshot(7);  // its node does not exist
  EXPECT_EQ(seven->rowNumber, 3);
  // An unmatched node blanks nodeId as well as both coordinates.
  EXPECT_EQ(seven->nodeId, "");
  EXPECT_EQ(seven->latitude, "");
  EXPECT_EQ(seven->longitude, "");
  EXPECT_FALSE(seven->inUse);
  EXPECT_FALSE(registry.TEST_Snapshot(8)->inUse);  // only INT_REGFLAG 1 means in use

  // Only the unregistered LC with a main LC above 0 is a duplicate.
  EXPECT_EQ(registry.TEST_DuplicateList(), (std::map<int, int>{{7, 3}}));
}

TEST_F(LoadDataTest, RepeatedLCNumberKeepsOneRecord) {
  Insert(
      "(5, '1', 0, 0, 1, 'first', 1, NULL, 0), (5, '1', 0, 0, 1, 'second', 1, NULL, 0),"
      "(6, '1', 0, 0, 1, 'six', 1, NULL, 0)");
  TLCRegistry registry(&dbInfo);
  // Records are keyed by LC number, so three rows give two records.
  EXPECT_EQ(registry.Count(), 2);
  EXPECT_EQ(registry.TEST_Snapshot(5)->rowNumber, 2);  // the later row replaced the earlier one
  EXPECT_EQ(registry.TEST_Snapshot(6)->rowNumber, 3);
}

// Slots are addressed by plan class, phase number and ring. With TEST_Filled at 1, every row but
// the one slot was dropped: ring 3, phase 9, plan class 0 or 8, the flow 19 row, and LC 42, which
// has no record.
TEST_F(LoadDataTest, PhaseRowsFillTheirSlotAndOutOfRangeRowsAreIgnored) {
  Insert("(5, '1', 0, 0, 1, 'five', 2, NULL, 0), (6, '1', 0, 0, 1, 'six', 2, NULL, 0)");
  InsertPhase(
      "(5, 1, 2, 1, 4, 37.1, 3), (5, 1, 2, 1, 17, 37.2, 4),"  // same slot: flow 17 stays
      "(5, 1, 3, 3, 1, 1, 1), (5, 1, 9, 1, 1, 1, 1), (5, 0, 1, 1, 1, 1, 1), (5, 8, 1, 1, 1, 1, 1),"
      "(5, 2, 1, 1, 19, 1, 1), (42, 1, 1, 1, 1, 1, 1)");
  TLCRegistry registry(&dbInfo);
  const auto five = registry.TEST_Snapshot(5);
  const TMovement& slot = five->movements.TEST_At(1, 2, 1);
  EXPECT_EQ(slot.flowNumber, 17);
  EXPECT_EQ(slot.phaseType, 1);
  EXPECT_EQ(slot.yellow, 4);
  // The latitude is written with seven decimals, so 37.2 reads as "37.2000000".
  EXPECT_EQ(slot.headLat, "37.2000000");
  EXPECT_EQ(slot.middleLat, "");  // NULL column
  EXPECT_EQ(five->movements.TEST_Filled(), 1u);
  EXPECT_EQ(five->movements.TEST_At(1, 3, 3).flowNumber, 0);  // out of range reads as zero
  EXPECT_EQ(registry.TEST_Snapshot(6)->movements.TEST_Filled(), 0u);
}

// A reload is all or nothing: whichever step fails, records, duplicate map and
// movements stay exactly as they were. An empty LC table is no failure but
// changes nothing either.
TEST_F(LoadDataTest, AFailingReloadKeepsTheRegistryExactlyAsItWas) {
  // Kept as text so the empty-table case can put the same rows back in its undo.
  const std::string original =
      "(3, '1', 0, 0, 1, 'three', 1, NULL, 0), (7, '1', 0, 0, 0, 'seven', 1, NULL, 3)";
  Insert(original);
  InsertPhase("(3, 1, 1, 1, 5, 1, 1)");
  TLCRegistry registry(&dbInfo);
  ASSERT_TRUE(registry.Loaded());
  // Checks records, the duplicate map and one movement slot together, so a partial reload of any
  // of them shows.
  const auto expectUnchanged = [&registry] {
    EXPECT_EQ(registry.Count(), 2);
    EXPECT_EQ(registry.TEST_DuplicateList(), (std::map<int, int>{{7, 3}}));
    ASSERT_TRUE(registry.TEST_Snapshot(3));
    EXPECT_EQ(registry.TEST_Snapshot(3)->name, "three");
    EXPECT_EQ(registry.TEST_Snapshot(3)->movements.TEST_At(1, 1, 1).flowNumber, 5);
  };
  expectUnchanged();

  // make puts the fault into the database and undo takes it out before the next case. fails says
  // whether LoadData must throw TRegistryLoadError. Each failing case also adds a readable change,
  // such as renaming LC 3 or adding LC 9, which would show if any part were kept.
  struct {
    const char* fault;
    std::string make, undo;
    bool fails;
  } cases[] = {
      {"empty LC table", "DELETE FROM SCS_M_INTLC",
       "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_SANO, INT_IMPORFLAG, INT_PORT, INT_REGFLAG, "
       "INT_NAME, INT_LCTYPE, NODE_ID, MAIN_LCNO) VALUES " +
           original,
       false},
      {"unreadable LC row",
       "UPDATE SCS_M_INTLC SET INT_NAME = 'renamed' WHERE INT_LCNO = 3; INSERT INTO SCS_M_INTLC "
       "(INT_LCNO, "
       "INT_SANO, INT_REGFLAG, INT_LCTYPE) VALUES (4, 'x', 1, 1), (5, '1', 1, 1)",
       "UPDATE SCS_M_INTLC SET INT_NAME = 'three' WHERE INT_LCNO = 3; "
       "DELETE FROM SCS_M_INTLC WHERE INT_LCNO IN (4, 5)",
       true},
      {"LC listed twice in the duplicate map",
       "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_SANO, INT_REGFLAG, INT_LCTYPE, MAIN_LCNO) "
       "VALUES (8, '1', 0, 1, 3), (8, '1', 0, 1, 3)",
       "DELETE FROM SCS_M_INTLC WHERE INT_LCNO = 8", true},
      {"phase query fails",
       "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_SANO, INT_REGFLAG, INT_LCTYPE) VALUES (9, '1', "
       "1, 1); RENAME TABLE SCS_M_INTPHASE TO SCS_M_INTPHASE_AWAY",
       "DELETE FROM SCS_M_INTLC WHERE INT_LCNO = 9; RENAME TABLE SCS_M_INTPHASE_AWAY TO "
       "SCS_M_INTPHASE",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    database.Exec(c.make);
    if (c.fails)
      EXPECT_THROW(registry.LoadData(), TRegistryLoadError);
    else
      EXPECT_NO_THROW(registry.LoadData());
    // Runs after the empty-table case too: its LoadData neither throws nor clears the records.
    expectUnchanged();
    database.Exec(c.undo);
  }

  SCOPED_TRACE("a reload that succeeds after the failures takes the new table");
  // After the undos the table holds LCs 3 and 7 again, so adding 5 gives a count of 3.
  Insert("(5, '1', 0, 0, 1, 'five', 1, NULL, 0)");
  EXPECT_NO_THROW(registry.LoadData());
  EXPECT_EQ(registry.Count(), 3);
}

TEST_F(LoadDataTest, DatabaseDownLeavesTheRegistryExactlyAsItWas) {
  Insert("(3, '1', 0, 0, 1, 'three', 1, NULL, 0), (7, '1', 0, 0, 0, 'seven', 1, NULL, 3)");
  InsertPhase("(3, 1, 1, 1, 5, 1, 1)");
  TLCRegistry registry(&dbInfo);

  // The same settings record, now naming a port where nothing listens.
  const TDBInfo nowhere = test::UnreachableMariaDB();
  // Only Server and Port change, so the registry's next LoadData fails to connect.
  dbInfo.Server = nowhere.Server;
  dbInfo.Port = nowhere.Port;
  EXPECT_THROW(registry.LoadData(), TRegistryLoadError);
  EXPECT_EQ(registry.Count(), 2);
  EXPECT_EQ(registry.TEST_DuplicateList(), (std::map<int, int>{{7, 3}}));
  EXPECT_EQ(registry.TEST_Snapshot(3)->movements.TEST_At(1, 1, 1).flowNumber, 5);

  // The constructor does not throw on a failed connection, because the test expects no exception
  // here; only LoadData raises TRegistryLoadError.
  TLCRegistry empty(&dbInfo);  // built without a database: simply empty, and not loaded
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_FALSE(empty.Loaded());
}

// LCStates[11] is LC 12. The first apply gives previous 0 and current 9; the second gives previous
// 9.
TEST_F(LoadDataTest, ReloadStartsLiveStatusAfresh) {
  Insert("(12, '1', 0, 0, 1, 'twelve', 1, NULL, 0)");
  TLCRegistry registry(&dbInfo);
  auto state = std::make_unique<TRCSnapshot>();
  state->LCStates[11].OprStat = 9;
  registry.ApplySnapshot(*state);
  registry.ApplySnapshot(*state);
  EXPECT_EQ(registry.TEST_Snapshot(12)->previousOperationStatus, 9);

  // After the reload, previous is back to -1, current to 0, and monitored to false. The next apply
  // therefore gives previous 0 and current 9.
  EXPECT_NO_THROW(registry.LoadData());
  auto info = registry.TEST_Snapshot(12);
  EXPECT_EQ(info->previousOperationStatus, -1);
  EXPECT_EQ(info->operationStatus, 0);
  EXPECT_FALSE(info->monitored);
  registry.ApplySnapshot(*state);
  info = registry.TEST_Snapshot(12);
  EXPECT_EQ(info->previousOperationStatus, 0);
  EXPECT_EQ(info->operationStatus, 9);
}

TEST_F(LoadDataTest, ThousandLCsAreCountedRightAfterTheReload) {
  // seq_1_to_1000 is MariaDB's sequence table, so this inserts LCs 1 through 1000 in one
  // statement.
  database.Exec(
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) SELECT seq, 1, 2 FROM "
      "seq_1_to_1000");
  TLCRegistry registry(&dbInfo);
  EXPECT_EQ(registry.Count(), 1000);

  // A bad row half-way keeps all of them, not the rows before it.
  database.Exec("UPDATE SCS_M_INTLC SET INT_SANO = 'x' WHERE INT_LCNO = 500");
  EXPECT_THROW(registry.LoadData(), TRegistryLoadError);
  EXPECT_EQ(registry.Count(), 1000);
}

}  // namespace
}  // namespace hvd
