// Temporary bodies of the operations not built yet; each moves to its own file
// as it is built, and this file goes away with the last of them.
#include "services/server_methods.h"

namespace hvd {

namespace {
constexpr const char* kEmptyList = "{\"list\":[]}";
constexpr const char* kEmptyFeatures = " {\"type\":\"FeatureCollection\",\"features\":[]}";
}  // namespace

std::string TServerMethods::EchoString(const std::string& Value) { return Value; }
std::string TServerMethods::ReverseString(const std::string& Value) { return Value; }
std::string TServerMethods::Node(const std::string&) { return kEmptyFeatures; }
std::string TServerMethods::Link(const std::string&) { return kEmptyFeatures; }
std::string TServerMethods::Tfdt(const std::string&) { return kEmptyFeatures; }
std::string TServerMethods::LinkDS(const std::string&) { return kEmptyFeatures; }
std::string TServerMethods::Tcdv(const std::string&) { return kEmptyFeatures; }
std::string TServerMethods::ReloadLCInfo() {
  return "{\"LCTotal\": " + std::to_string(host_.ReloadLCInfo()) + "}";
}
std::string TServerMethods::Reconnect() {
  host_.Reconnect();
  return "{\"Result\": \"Done\"}";
}
std::string TServerMethods::NodeList(const std::string&) { return kEmptyList; }
std::string TServerMethods::LinkList(const std::string&) { return kEmptyList; }
std::string TServerMethods::LCList(const std::string&) { return kEmptyList; }

}  // namespace hvd
