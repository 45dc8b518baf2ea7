/*
 * Tests the point layers Node and Tcdv against SCS_M_NODE and SCS_M_TCDV rows. It checks the exact
 * answer text for a single point and the rule that turns missing names into "-". It also checks
 * the empty answer and the constant properties and edge handling of Tcdv.
 */
#include "service_db_fixture.h"

namespace hvd::test {
namespace {

using PointOpsDbTest = ServiceDbTest;

// A box with W equal to E and S equal to N still holds a point lying on it. The NULL name becomes
// "-" and 127.0 is written as 127.
TEST_F(PointOpsDbTest, NodeAnswerExactText) {
  db.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_LAT, NODE_LNG) VALUES ('1001', NULL, 37.5, "
      "127.0)");
  EXPECT_EQ(methods.Node("127,37.5,127,37.5"),
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{"
            "\"NODE_ID\":\"1001\","
            "\"NODE_NAME\":\"-\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[127,37.5]}}]}");
}

// NULL, empty and all-blank names become "-". Any other name is kept as stored, surrounding spaces
// included.
TEST_F(PointOpsDbTest, NodeNameRule) {
  db.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_LAT, NODE_LNG) VALUES "
      "('NULL', NULL, 37.5, 127.0), ('EMPTY', '', 37.5, 127.0), ('BLANKS', '   ', 37.5, 127.0),"
      "('LEAD', ' Gangnam ', 37.5, 127.0), ('KOREAN', '서울/역', 37.5, 127.0)");
  const std::string answer = methods.Node("126.9,37.4,127.1,37.6");
  const auto nodes = FeaturesBy(answer, "NODE_ID");
  const std::pair<const char*, const char*> names[] = {
      {"NULL", "-"}, {"EMPTY", "-"}, {"BLANKS", "-"}, {"LEAD", " Gangnam "}, {"KOREAN", "서울/역"}};
  ASSERT_EQ(nodes.size(), 5u);
  for (const auto& [id, name] : names)
    EXPECT_EQ(nodes.at(id)["properties"]["NODE_NAME"], name) << id;
  EXPECT_NE(answer.find("\"NODE_NAME\":\"\\uC11C\\uC6B8\\/\\uC5ED\""), std::string::npos) << answer;
}

TEST_F(PointOpsDbTest, NodeEmptyFeatureAnswer) {
  db.Exec("INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('1', 37.5, 127.0)");
  // The second box has W greater than E; like a box with no rows in it, it gives the empty answer.
  for (const char* box :
       {"130,30,131,31", "127.1,37.4,126.9,37.6"})  // bad boxes: bad_box_dbtest.cpp
    EXPECT_EQ(methods.Node(box), kEmptyFeatureAnswer) << box;
  // Pins the length of the empty answer's text at 43 bytes.
  EXPECT_EQ(kEmptyFeatureAnswer.size(), 43u);
}

TEST_F(PointOpsDbTest, TcdvConstantPropertiesAndEdges) {
  db.Exec(
      "INSERT INTO SCS_M_TCDV (TCDV_ID, TCDV_NAME, TCDV_LAT, TCDV_LNG) VALUES "
      "('D1', 'ignored', 37.5, 127.0), ('D2', NULL, 37.6, 127.1), ('OUT', 'x', 37.7, 127.0)");
  // The degenerate box holds only D1. TCDV_NAME is "-" even though 'ignored' is stored, and COLOR
  // and BORDER are the same constants for every device.
  EXPECT_EQ(methods.Tcdv("127.0,37.5,127.0,37.5"),
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{"
            "\"TCDV_ID\":\"D1\","
            "\"TCDV_NAME\":\"-\",\"COLOR\":\"#34a853\",\"BORDER\":\"#206432\"},\"geometry\":{"
            "\"type\":\"Point\","
            "\"coordinates\":[127,37.5]}}]}");
  // D2 sits on the box's north-east corner and is included, while OUT at latitude 37.7 is not.
  const auto devices = FeaturesBy(methods.Tcdv("127.0,37.5,127.1,37.6"), "TCDV_ID");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices.at("D2")["properties"]["TCDV_NAME"], "-");
  EXPECT_EQ(devices.at("D2")["geometry"]["coordinates"], nlohmann::json::parse("[127.1,37.6]"));
}

}  // namespace
}  // namespace hvd::test
