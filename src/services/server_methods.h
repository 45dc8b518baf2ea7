// TServerMethods: the service class of the REST interface. One instance per
// REST session; it holds no state of its own, so concurrent calls are safe.
// Every operation takes at most one text argument (`Value`) and answers one text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/service_host.h"
#include "support/json_writer.h"

namespace hvd {

class TServerMethods {
 public:
  // The class name that REST paths and the client proxy script use.
  static constexpr std::string_view kClassName = "TServerMethods";

  explicit TServerMethods(TServiceHost& host) : host_(host) {}
  TServerMethods(const TServerMethods&) = delete;
  TServerMethods& operator=(const TServerMethods&) = delete;

  // Operations, in the order the class declares them. The map layers can
  // write their answer straight into the REST result envelope (`form`).
  std::string EchoString(const std::string& Value);
  std::string ReverseString(const std::string& Value);
  std::string Node(const std::string& Value, TJsonForm form = TJsonForm::Bare);
  std::string Link(const std::string& Value, TJsonForm form = TJsonForm::Bare);
  std::string Tfdt(const std::string& Value, TJsonForm form = TJsonForm::Bare);
  std::string LinkDS(const std::string& Value);
  std::string Tcdv(const std::string& Value, TJsonForm form = TJsonForm::Bare);
  std::string ReloadLCInfo();
  std::string Reconnect();
  std::string NodeList(const std::string& Value, TJsonForm form = TJsonForm::Bare);
  std::string LinkList(const std::string& Value, TJsonForm form = TJsonForm::Bare);
  std::string LCList(const std::string& Value, TJsonForm form = TJsonForm::Bare);

  // How the REST layer finds an operation by name.
  struct MethodInfo {
    std::string_view name;
    int parameterCount;  // 0 or 1
    bool waits;          // waits on the database or the RC (the others answer in microseconds)
    // The answer in `form`, whether or not the operation writes it so itself.
    std::string (*invoke)(TServerMethods&, const std::string& value, TJsonForm form);
  };
  // All operations in declared order; names match exactly (case matters).
  static std::span<const MethodInfo> Methods();
  static const MethodInfo* FindMethod(std::string_view name);
  // The operations' names, in the same order: what the database pool counts by.
  static std::vector<std::string_view> Names();

 private:
  TServiceHost& host_;
};

}  // namespace hvd
