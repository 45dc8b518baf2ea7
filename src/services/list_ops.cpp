// NodeList and LCList: identifiers of what lies in the box, as {"list":[...]}.
#include "services/feature_document.h"
#include "services/server_methods.h"
#include "services/service_frame.h"

namespace hvd {

namespace {

// One clause a literal; the runs of blanks belong to the texts as they have
// always been sent.
constexpr std::string_view kNodeListSQL =
    " SELECT NODE_ID "
    "FROM SCS_M_NODE    "
    "WHERE NODE_LAT BETWEEN %s AND %s    "
    "AND NODE_LNG BETWEEN %s AND %s ";

constexpr std::string_view kLCListSQL =
    " SELECT T.INT_LCNO                                   "
    "FROM SCS_M_INTLC T                                    "
    "INNER JOIN SCS_M_NODE N ON N.NODE_ID = T.NODE_ID  "
    "WHERE NODE_LAT BETWEEN %s AND %s    "
    "AND NODE_LNG BETWEEN %s AND %s ";

std::string RunBoxList(TServiceHost& host, std::string_view operation, const std::string& value,
                       std::string_view pattern, std::string_view column, TJsonForm form) {
  return RunBoxOperation(
      host, operation, value, kEmptyListAnswer, LatitudeFirstQuery(pattern),
      [column](TDBQuery& query, TJsonWriter& json) { WriteListDocument(query, json, column); },
      form);
}

}  // namespace

std::string TServerMethods::NodeList(const std::string& Value, TJsonForm form) {
  return RunBoxList(host_, "NodeList", Value, kNodeListSQL, "NODE_ID", form);
}

std::string TServerMethods::LCList(const std::string& Value, TJsonForm form) {
  return RunBoxList(host_, "LCList", Value, kLCListSQL, "INT_LCNO", form);
}

}  // namespace hvd
