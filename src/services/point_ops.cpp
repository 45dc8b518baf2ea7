// Node and Tcdv: the node and device point layers.
#include <array>

#include "services/point_layer.h"
#include "services/server_methods.h"
#include "services/service_frame.h"

namespace hvd {

namespace {

// One clause a literal; the runs of blanks belong to the texts as they have
// always been sent.
constexpr std::string_view kNodeSQL =
    " SELECT NODE_ID, COALESCE(NODE_NAME, '-') AS NODE_NAME, NODE_LAT, NODE_LNG  "
    "FROM SCS_M_NODE  "
    "WHERE NODE_LAT BETWEEN %s AND %s    "
    "AND NODE_LNG BETWEEN %s AND %s ";

// Tcdv has no name column: TCDV_NAME is always empty, so its nameRule writes it as "-", and COLOR
// and BORDER are the same literal colours on every row.
constexpr std::string_view kTcdvSQL =
    " SELECT                              "
    "A.TCDV_ID,                        "
    "'' AS TCDV_NAME,                "
    "A.TCDV_LAT,                       "
    "A.TCDV_LNG,                       "
    "'#34a853' AS COLOR,             "
    "'#206432' AS BORDER           "
    "FROM SCS_M_TCDV A                 "
    "WHERE TCDV_LAT BETWEEN %s AND %s    "
    "AND TCDV_LNG BETWEEN %s AND %s ";

// Each property's key matches its column. Only the name is under nameRule, so a blank NODE_NAME
// becomes "-", just as the COALESCE does for NULL.
constexpr std::array<TPointProperty, 2> kNodeProperties = {{
    {"NODE_ID", "NODE_ID", false},
    {"NODE_NAME", "NODE_NAME", true},
}};

constexpr std::array<TPointProperty, 4> kTcdvProperties = {{
    {"TCDV_ID", "TCDV_ID", false},
    {"TCDV_NAME", "TCDV_NAME", true},
    {"COLOR", "COLOR", false},
    {"BORDER", "BORDER", false},
}};

std::string RunPointLayer(TServiceHost& host, std::string_view operation, const std::string& value,
                          std::string_view pattern, const TPointLayer& layer, TJsonForm form) {
  // When the box is malformed, no row matches or the database fails, the answer is
  // kEmptyFeatureAnswer in the requested form.
  return RunBoxOperation(
      host, operation, value, kEmptyFeatureAnswer, LatitudeFirstQuery(pattern),
      [&layer](TDBQuery& query, TJsonWriter& json) { WritePointFeatures(query, json, layer); },
      form);
}

}  // namespace

std::string TServerMethods::Node(const std::string& Value, TJsonForm form) {
  // The TPointLayer is a temporary that lasts until the end of this full expression, which covers
  // the whole call; its span views the static property table.
  return RunPointLayer(host_, "Node", Value, kNodeSQL, {kNodeProperties, "NODE_LNG", "NODE_LAT"},
                       form);
}

std::string TServerMethods::Tcdv(const std::string& Value, TJsonForm form) {
  return RunPointLayer(host_, "Tcdv", Value, kTcdvSQL, {kTcdvProperties, "TCDV_LNG", "TCDV_LAT"},
                       form);
}

}  // namespace hvd
