// Every box operation in both modes against an argument that is no box: the
// operation's empty answer, never rows, never an error. The database holds a
// row for each of them inside kBox, so an answer that leaked past the box
// check would not be empty. (A box turned over is a box: what it finds depends
// on the operation's query, tested with each.)
#include "service_db_fixture.h"

namespace hvd::test {
namespace {

constexpr const char* kBox = "127.0,37.49,127.03,37.51";  // W,S,E,N

struct TBoxOperation {
  const char* name;
  std::string_view emptyAnswer;
};

const TBoxOperation kOperations[] = {
    {"NodeList", kEmptyListAnswer}, {"LCList", kEmptyListAnswer},    {"LinkList", kEmptyListAnswer},
    {"Node", kEmptyFeatureAnswer},  {"Tcdv", kEmptyFeatureAnswer},   {"Link", kEmptyFeatureAnswer},
    {"Tfdt", kEmptyFeatureAnswer},  {"LinkDS", kEmptyFeatureAnswer},
};

const char* const kBadBoxes[] = {
    "127.0,37.49,127.03",                          // three items
    "",                                            // none
    "127.0,37.49,127.03,",                         // the fourth item empty
    "127.0,37.49,127.03,\"37.51 OR 1=1\"",         // would find every row if it reached the query
    "127.0,37.49,127.03,37.51) OR (1=1",           // cut at the blanks: "37.51)" is no number
    "127.0,37.49,127.03,\"37.51')) OR 1=1 -- \"",  // closing the polygon text of the spatial forms
    "127.0,37.49,0x7F,37.51",                      // not decimal
};

class BadBoxDbTest : public ServiceDbTest {
 protected:
  BadBoxDbTest() {
    host.plans = {{1, 2}};  // LC 1 runs plan class 3
    db.Exec(
        "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_LAT, NODE_LNG) VALUES ('N1', 'n', 37.5, "
        "127.01);"
        "INSERT INTO SCS_M_INTLC (INT_LCNO, NODE_ID) VALUES (1, 'N1');"
        "INSERT INTO SCS_M_TCDV (TCDV_ID, TCDV_NAME, TCDV_LAT, TCDV_LNG) VALUES ('D1', 'd', 37.5, "
        "127.01);"
        "INSERT INTO SCS_M_TFDT (TFDT_ID, TFDT_NAME, TFDT_LAT, TFDT_LNG) VALUES ('T1', 't', 37.5, "
        "127.01);"
        "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, ROAD_NAME, GEOM) VALUES "
        "('LA', 'N1', 'N2', 'r', ST_GeomFromText('LINESTRING(37.5 127.01, 37.5012 127.02)'));"
        "INSERT INTO SCS_M_LINK_DETAIL (LINK_ID, NUM, GROUP_NUM, POINT_LAT, POINT_LNG) VALUES "
        "('LA', 1, 1, 37.5, 127.01);"
        "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, "
        "INT_FLOWNUMBER, LINK_ID) "
        "VALUES (1, 3, 1, 1, 1, 'LA');"
        "INSERT INTO SCS_L_INTTRAFFIC (INT_CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, INT_DS) VALUES "
        "(NOW() - INTERVAL 5 SECOND, 1, 2, 2, 0.7)");
  }
};

// In both answer forms: the REST layer's (inside the result envelope, which
// the map layers write themselves) and the bare one.
TEST_F(BadBoxDbTest, EveryBoxOperationAnswersEmptyInBothModes) {
  for (const bool geometry : {true, false}) {
    host.db = db.MariaDBInfo(geometry);
    for (const TBoxOperation& operation : kOperations) {
      SCOPED_TRACE(std::string(operation.name) + (geometry ? " spatial" : " detail points"));
      const auto run = [&](const std::string& box, TJsonForm form) {
        return TServerMethods::FindMethod(operation.name)->invoke(methods, box, form);
      };
      const std::string found = run(kBox, TJsonForm::Bare);
      const bool holdsARow = found.find("\"list\":[\"") != std::string::npos ||
                             found.find("\"features\":[{") != std::string::npos;
      ASSERT_TRUE(holdsARow) << "the fixture finds nothing in the box: " << found;
      EXPECT_EQ(run(kBox, TJsonForm::InResultEnvelope), ResultEnvelope(found));
      for (const char* box : kBadBoxes) {
        EXPECT_EQ(run(box, TJsonForm::Bare), operation.emptyAnswer) << box;
        EXPECT_EQ(run(box, TJsonForm::InResultEnvelope), ResultEnvelope(operation.emptyAnswer))
            << box;
      }
    }
  }
}

}  // namespace
}  // namespace hvd::test
