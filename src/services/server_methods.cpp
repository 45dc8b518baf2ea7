/*
 * Holds the table through which the REST layer reaches each operation by name, parameter count,
 * waits flag and adapter. CallWithValue and CallWithoutValue wrap a plain answer with InJsonForm,
 * while CallLayer hands `form` to the operations that write it themselves. Methods, Names and
 * FindMethod all walk this one table, in its order.
 */
#include "services/server_methods.h"

#include <array>

namespace hvd {

namespace {

template <std::string (TServerMethods::*Op)(const std::string&)>
std::string CallWithValue(TServerMethods& m, const std::string& value, TJsonForm form) {
  return InJsonForm((m.*Op)(value), form);
}

template <std::string (TServerMethods::*Op)()>
std::string CallWithoutValue(TServerMethods& m, const std::string&, TJsonForm form) {
  return InJsonForm((m.*Op)(), form);
}

template <std::string (TServerMethods::*Op)(const std::string&, TJsonForm)>
std::string CallLayer(TServerMethods& m, const std::string& value, TJsonForm form) {
  return (m.*Op)(value, form);
}

using M = TServerMethods;
// The array size must equal the number of entries. LinkDS goes through CallWithValue because its
// signature takes no form.
constexpr std::array<M::MethodInfo, 12> kMethods = {{
    {"EchoString", 1, false, &CallWithValue<&M::EchoString>},
    {"ReverseString", 1, false, &CallWithValue<&M::ReverseString>},
    {"Node", 1, true, &CallLayer<&M::Node>},
    {"Link", 1, true, &CallLayer<&M::Link>},
    {"Tfdt", 1, true, &CallLayer<&M::Tfdt>},
    {"LinkDS", 1, true, &CallWithValue<&M::LinkDS>},
    {"Tcdv", 1, true, &CallLayer<&M::Tcdv>},
    {"ReloadLCInfo", 0, true, &CallWithoutValue<&M::ReloadLCInfo>},
    {"Reconnect", 0, true, &CallWithoutValue<&M::Reconnect>},
    {"NodeList", 1, true, &CallLayer<&M::NodeList>},
    {"LinkList", 1, true, &CallLayer<&M::LinkList>},
    {"LCList", 1, true, &CallLayer<&M::LCList>},
}};

}  // namespace

std::span<const TServerMethods::MethodInfo> TServerMethods::Methods() { return kMethods; }

std::vector<std::string_view> TServerMethods::Names() {
  std::vector<std::string_view> names;
  for (const auto& m : kMethods) names.push_back(m.name);
  return names;
}

const TServerMethods::MethodInfo* TServerMethods::FindMethod(std::string_view name) {
  // A linear scan with exact, case-sensitive comparison; an unknown name gives nullptr.
  for (const auto& m : kMethods)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace hvd
