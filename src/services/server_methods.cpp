#include "services/server_methods.h"

#include <array>

namespace hvd {

namespace {

template <std::string (TServerMethods::*Op)(const std::string&)>
std::string CallWithValue(TServerMethods& m, const std::string& value) {
  return (m.*Op)(value);
}

template <std::string (TServerMethods::*Op)()>
std::string CallWithoutValue(TServerMethods& m, const std::string&) {
  return (m.*Op)();
}

using M = TServerMethods;
constexpr std::array<M::MethodInfo, 12> kMethods = {{
    {"EchoString", 1, &CallWithValue<&M::EchoString>},
    {"ReverseString", 1, &CallWithValue<&M::ReverseString>},
    {"Node", 1, &CallWithValue<&M::Node>},
    {"Link", 1, &CallWithValue<&M::Link>},
    {"Tfdt", 1, &CallWithValue<&M::Tfdt>},
    {"LinkDS", 1, &CallWithValue<&M::LinkDS>},
    {"Tcdv", 1, &CallWithValue<&M::Tcdv>},
    {"ReloadLCInfo", 0, &CallWithoutValue<&M::ReloadLCInfo>},
    {"Reconnect", 0, &CallWithoutValue<&M::Reconnect>},
    {"NodeList", 1, &CallWithValue<&M::NodeList>},
    {"LinkList", 1, &CallWithValue<&M::LinkList>},
    {"LCList", 1, &CallWithValue<&M::LCList>},
}};

}  // namespace

std::span<const TServerMethods::MethodInfo> TServerMethods::Methods() { return kMethods; }

const TServerMethods::MethodInfo* TServerMethods::FindMethod(std::string_view name) {
  for (const auto& m : kMethods)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace hvd
