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
    {"EchoString", 1, false, &CallWithValue<&M::EchoString>},
    {"ReverseString", 1, false, &CallWithValue<&M::ReverseString>},
    {"Node", 1, true, &CallWithValue<&M::Node>},
    {"Link", 1, true, &CallWithValue<&M::Link>},
    {"Tfdt", 1, true, &CallWithValue<&M::Tfdt>},
    {"LinkDS", 1, true, &CallWithValue<&M::LinkDS>},
    {"Tcdv", 1, true, &CallWithValue<&M::Tcdv>},
    {"ReloadLCInfo", 0, true, &CallWithoutValue<&M::ReloadLCInfo>},
    {"Reconnect", 0, true, &CallWithoutValue<&M::Reconnect>},
    {"NodeList", 1, true, &CallWithValue<&M::NodeList>},
    {"LinkList", 1, true, &CallWithValue<&M::LinkList>},
    {"LCList", 1, true, &CallWithValue<&M::LCList>},
}};

}  // namespace

std::span<const TServerMethods::MethodInfo> TServerMethods::Methods() { return kMethods; }

const TServerMethods::MethodInfo* TServerMethods::FindMethod(std::string_view name) {
  for (const auto& m : kMethods)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace hvd
