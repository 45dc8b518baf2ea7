// A TServiceHost for service tests: settings the test fills in, no registry.
#pragma once

#include "services/service_host.h"

namespace hvd::test {

class TFakeServiceHost : public TServiceHost {
 public:
  TDBInfo db;

  const TDBInfo& DB() const override { return db; }
  std::optional<int> LCPlanInfo(int) override { return std::nullopt; }
  int ReloadLCInfo() override { return 0; }
  void Reconnect() override {}
};

}  // namespace hvd::test
