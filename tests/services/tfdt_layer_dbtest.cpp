/*
 * Tests the Tfdt layer against a live database. The fixture fills the detector, operate, threshold
 * and record tables. Each test then asks for the detectors inside a longitude-latitude box and
 * checks the feature collection returned. Colour cases are looked up by TFDT_ID, and each expects
 * a DS and BORDER pair from a two-element colour array. Later tests change host.db to check that
 * the answer holds across database settings.
 */
#include "service_db_fixture.h"

namespace hvd::test {
namespace {

using nlohmann::json;

constexpr const char* kGrey[2] = {"#696969", "#4c4c4c"};
constexpr const char* kGreen[2] = {"#31c22f", "#2baf29"};
constexpr const char* kYellow[2] = {"#f1ba00", "#cfa000"};
constexpr const char* kRed[2] = {"#dc1219", "#c11016"};

// Names one detector, the two-entry colour array it must get (DS first, BORDER second) and the
// rule it exercises, which is printed on failure.
struct ColourCase {
  const char* id;
  const char* const* colours;
  const char* why;
};

// LC 1 has thresholds 80 (upper) and 40 (lower); LC 2 has none. Every
// detector's record number is its operate row's TFDT_SEQ.
class TfdtDbTest : public ServiceDbTest {
 protected:
  TfdtDbTest() {
    // Number 1 is used both by S1 under LC 1 and by NOLIMIT under LC 2, so records must be matched
    // on LC and number together. FAR's latitude of 38.0 lies above the box's 37.6.
    db.Exec(
        "INSERT INTO SCS_M_INTALGORITHM VALUES (1, 80, 40);"
        "INSERT INTO SCS_M_TFDT (TFDT_ID, TFDT_NAME, TFDT_LAT, TFDT_LNG) VALUES "
        "('S1', 'a', 37.5, 127.0), ('S2', 'a', 37.5, 127.0), ('S3', 'a', 37.5, 127.0), ('S4', 'a', "
        "37.5, 127.0),"
        "('LOWER', 'a', 37.5, 127.0), ('UPPER', 'a', 37.5, 127.0), ('BETWEEN', 'a', 37.5, 127.0),"
        "('BELOW', 'a', 37.5, 127.0), ('OLD', 'a', 37.5, 127.0), ('LATEST', 'a', 37.5, 127.0),"
        "('NOOP', NULL, 37.6, 127.1), ('NOLIMIT', '   ', 37.5, 127.0), ('NULLDS', ' b ', 37.5, "
        "127.0),"
        "('FAR', 'a', 38.0, 127.0);"
        "INSERT INTO SCS_M_TFDTOPERATE VALUES ('S1', 1, 1), ('S2', 1, 2), ('S3', 1, 3), ('S4', 1, "
        "4),"
        "('LOWER', 1, 5), ('UPPER', 1, 6), ('BETWEEN', 1, 7), ('BELOW', 1, 8), ('OLD', 1, 9),"
        "('LATEST', 1, 10), ('NOLIMIT', 2, 1), ('NULLDS', 1, 11), ('FAR', 1, 12);");
    // (age in seconds, LC, number, STATUS1..4, WGHDS)
    Record(10, 1, 1, "0,0,0,0", "10");
    Record(10, 1, 2, "1,1,0,0", "10");
    Record(10, 1, 3, "1,0,1,0", "10");
    Record(10, 1, 4, "1,0,0,1", "10");
    // With thresholds 40 and 80, a WGHDS of 40 is green, 80 red, 60 yellow and 10 green. So the
    // lower bound itself counts as green and the upper one as red.
    Record(10, 1, 5, "1,0,0,0", "40");
    Record(10, 1, 6, "1,0,0,0", "80");
    Record(10, 1, 7, "1,0,0,0", "60");
    Record(10, 1, 8, "1,0,0,0", "10");
    // A record 400 s old falls outside the window. The two records for number 10, at 100 s and 10
    // s, both fall inside it, and the newer one with WGHDS 10 must win over the one with 90.
    Record(400, 1, 9, "1,0,0,0", "10");
    Record(100, 1, 10, "1,0,0,0", "90");
    Record(10, 1, 10, "1,0,0,0", "10");
    Record(10, 2, 1, "1,0,0,0", "60");
    // The text NULL is pasted in unquoted, so the column holds SQL NULL rather than a string.
    Record(10, 1, 11, "1,0,0,0", "NULL");
  }

  // Builds the row by concatenation. statuses is pasted as four comma-separated columns and ds as
  // raw SQL, and the timestamp is taken as ageSeconds before the database's NOW().
  void Record(int ageSeconds, int lc, int number, const std::string& statuses,
              const std::string& ds) {
    db.Exec("INSERT INTO SCS_T_TFDT VALUES (DATE_SUB(NOW(), INTERVAL " +
            std::to_string(ageSeconds) + " SECOND), " + std::to_string(lc) + ", " +
            std::to_string(number) + ", " + statuses + ", " + ds + ")");
  }

  void ExpectColours(const std::string& answer, std::initializer_list<ColourCase> cases) {
    const auto detectors = FeaturesBy(answer, "TFDT_ID");
    for (const auto& c : cases) {
      // A failed ASSERT here leaves only this helper, so the remaining cases of this call are
      // skipped while the test goes on.
      ASSERT_TRUE(detectors.count(c.id)) << c.id;
      const json& properties = detectors.at(c.id)["properties"];
      EXPECT_EQ(properties["DS"], c.colours[0]) << c.id << ": " << c.why;
      EXPECT_EQ(properties["BORDER"], c.colours[1]) << c.id << ": " << c.why;
    }
  }
};

constexpr const char* kBox = "127.0,37.5,127.1,37.6";

TEST_F(TfdtDbTest, ColourRules) {
  const std::string answer = methods.Tfdt(kBox);
  ExpectColours(answer, {
                            {"S1", kGrey, "STATUS1 = 0"},
                            {"S2", kGrey, "STATUS2 = 1"},
                            {"S3", kGrey, "STATUS3 = 1"},
                            {"S4", kGrey, "STATUS4 = 1"},
                            {"LOWER", kGreen, "equal to the lower threshold"},
                            {"UPPER", kRed, "equal to the upper threshold"},
                            {"BETWEEN", kYellow, "strictly between"},
                            {"BELOW", kGreen, "below the lower threshold"},
                            {"OLD", kGrey, "record outside the 300 s window"},
                            {"LATEST", kGreen, "only the latest record counts"},
                            {"NOOP", kGrey, "no operate row"},
                            {"NOLIMIT", kGrey, "its LC has no thresholds"},
                            {"NULLDS", kGrey, "null saturation"},
                        });
  // Fourteen detectors are inserted and only FAR lies outside the box, which leaves 13.
  EXPECT_EQ(FeaturesBy(answer, "TFDT_ID").size(), 13u) << "FAR lies outside; everything else once";
}

TEST_F(TfdtDbTest, NamesAndPoint) {
  const auto detectors = FeaturesBy(methods.Tfdt(kBox), "TFDT_ID");
  // A NULL name and an all-blank name both become "-", while a name with text keeps its
  // surrounding blanks.
  EXPECT_EQ(detectors.at("NOOP")["properties"]["TFDT_NAME"], "-");
  EXPECT_EQ(detectors.at("NOLIMIT")["properties"]["TFDT_NAME"], "-");
  EXPECT_EQ(detectors.at("NULLDS")["properties"]["TFDT_NAME"], " b ");
  EXPECT_EQ(detectors.at("NOOP")["geometry"],
            json::parse(R"({"type":"Point","coordinates":[127.1,37.6]})"));
}

TEST_F(TfdtDbTest, ExactTextAndEmptyAnswers) {
  // A box shrunk to NOOP's exact point still finds it, so the box edges are inclusive. The text is
  // compared whole, which fixes member order and the number form.
  EXPECT_EQ(methods.Tfdt("127.1,37.6,127.1,37.6"),
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{"
            "\"TFDT_ID\":\"NOOP\","
            "\"TFDT_NAME\":\"-\",\"DS\":\"#696969\",\"BORDER\":\"#4c4c4c\"},\"geometry\":{\"type\":"
            "\"Point\","
            "\"coordinates\":[127.1,37.6]}}]}");
  // One box holds no detector, and the other has its first longitude above its third. Both give
  // the empty collection.
  for (const char* box :
       {"130,30,131,31", "127.1,37.5,127.0,37.6"})  // bad boxes: bad_box_dbtest.cpp
    EXPECT_EQ(methods.Tfdt(box), kEmptyFeatureAnswer) << box;
}

TEST_F(TfdtDbTest, SameAnswerWhateverTheGeometrySetting) {
  host.db = db.MariaDBInfo(false);
  const std::string withoutGeometry = methods.Tfdt(kBox);
  host.db = db.MariaDBInfo(true);
  EXPECT_EQ(FeaturesBy(methods.Tfdt(kBox), "TFDT_ID"), FeaturesBy(withoutGeometry, "TFDT_ID"));
}

TEST_F(TfdtDbTest, TiberoWindowThroughOdbc) {
  // Only the cases that depend on record age and record order are checked again through this
  // connection.
  host.db = db.TiberoInfo();
  ExpectColours(methods.Tfdt(kBox), {
                                        {"OLD", kGrey, "record outside the 300 s window"},
                                        {"LATEST", kGreen, "only the latest record counts"},
                                        {"BETWEEN", kYellow, "strictly between"},
                                    });
}

}  // namespace
}  // namespace hvd::test
