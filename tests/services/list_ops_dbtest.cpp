/*
 * Tests NodeList and LCList over SCS_M_NODE rows placed inside, on each edge of, and outside the
 * box 127.0,37.5,127.1,37.6. Controllers in SCS_M_INTLC are tied to some of those nodes. Further
 * cases check that turned-over or empty boxes, an unreachable database and a dropped table all
 * give the empty answers.
 */
#include "service_db_fixture.h"

namespace hvd::test {
namespace {

using Items = std::vector<std::string>;

class ListOpsDbTest : public ServiceDbTest {
 protected:
  // Controllers 11 and 14 sit on in-box nodes, 12 on NORTH outside the box, and 13 on a NODE_ID
  // with no node row.
  ListOpsDbTest() {
    db.Exec(
        "INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES "
        "('IN', 37.55, 127.05), ('S_EDGE', 37.5, 127.05), ('N_EDGE', 37.6, 127.05),"
        "('W_EDGE', 37.55, 127.0), ('E_EDGE', 37.55, 127.1), (NULL, 37.56, 127.06),"
        "('NORTH', 37.7, 127.05), ('EAST', 37.55, 127.2);"
        "INSERT INTO SCS_M_INTLC (INT_LCNO, NODE_ID) VALUES (11, 'IN'), (12, 'NORTH'), (13, "
        "'NOWHERE'), (14, 'W_EDGE')");
  }
};

// Sorted ids of the nodes on or inside the box; "" is the row whose NODE_ID is NULL. NORTH and
// EAST lie outside.
const Items kInBox = {"", "E_EDGE", "IN", "N_EDGE", "S_EDGE", "W_EDGE"};

TEST_F(ListOpsDbTest, NodeListTakesTheBoxEdgesIncluded) {
  // Commas, comma-spaces or plain spaces separate the items. Raising N from 37.6 to 37.9 takes in
  // NORTH at 37.7.
  const std::pair<const char*, Items> cases[] = {
      {"127.0,37.5,127.1,37.6", kInBox},
      {"127.0, 37.5, 127.1, 37.6", kInBox},
      {"127.0 37.5 127.1 37.6", kInBox},
      {"127.0,37.5,127.1,37.6,5", kInBox},  // the fifth item is ignored
      {"127.0,37.5,127.1,37.9", {"", "E_EDGE", "IN", "NORTH", "N_EDGE", "S_EDGE", "W_EDGE"}},
  };
  for (const auto& [box, ids] : cases) EXPECT_EQ(SortedList(methods.NodeList(box)), ids) << box;
}

TEST_F(ListOpsDbTest, NodeListNullIdIsAnEmptyString) {
  EXPECT_EQ(methods.NodeList("127.059,37.559,127.061,37.561"), "{\"list\":[\"\"]}");
}

// Boxes that are no boxes: bad_box_dbtest.cpp.
TEST_F(ListOpsDbTest, EmptyListAnswerWhenNothingLiesInTheBox) {
  // Turned-over boxes are not swapped, so they match nothing, just like an empty region.
  const char* cases[] = {
      "127.0,37.6,127.1,37.5",  // S greater than N
      "127.1,37.5,127.0,37.6",  // W greater than E
      "130,30,131,31",          // nothing there
  };
  for (const char* box : cases) {
    EXPECT_EQ(methods.NodeList(box), kEmptyListAnswer) << box;
    EXPECT_EQ(methods.LCList(box), kEmptyListAnswer) << box;
  }
}

TEST_F(ListOpsDbTest, LCListGivesTheControllersOfNodesInTheBox) {
  // 14's node W_EDGE lies on the west edge and counts; 12 and 13 are left out because their nodes
  // lie outside the box or are absent.
  EXPECT_EQ(SortedList(methods.LCList("127.0,37.5,127.1,37.6")), (Items{"11", "14"}));
}

// Every layer call falls back to its empty answer when no connection can be made.
TEST_F(ListOpsDbTest, UnreachableDatabaseGivesTheEmptyAnswers) {
  host.db = UnreachableMariaDB();
  EXPECT_EQ(methods.NodeList("127.0,37.5,127.1,37.6"), kEmptyListAnswer);
  EXPECT_EQ(methods.LCList("127.0,37.5,127.1,37.6"), kEmptyListAnswer);
  EXPECT_EQ(methods.Node("127.0,37.5,127.1,37.6"), kEmptyFeatureAnswer);
  EXPECT_EQ(methods.Link("127.0,37.5,127.1,37.6"), kEmptyFeatureAnswer);
  EXPECT_EQ(methods.Tfdt("127.0,37.5,127.1,37.6"), kEmptyFeatureAnswer);
}

TEST_F(ListOpsDbTest, QueryErrorGivesTheEmptyAnswer) {
  // With the table gone the query fails, and both the list and the feature call give their empty
  // answers.
  db.Exec("DROP TABLE SCS_M_NODE");
  EXPECT_EQ(methods.NodeList("127.0,37.5,127.1,37.6"), kEmptyListAnswer);
  EXPECT_EQ(methods.Node("127.0,37.5,127.1,37.6"), kEmptyFeatureAnswer);
}

}  // namespace
}  // namespace hvd::test
