// A TServiceHost for service tests: settings the test fills in, no registry.
#pragma once

#include "services/service_host.h"

namespace hvd::test {

class TFakeServiceHost : public TServiceHost {
 public:
  TDBInfo db;
  TDBPool pool;  // capacity 0 unless the test sets one

  const TDBInfo& DB() const override { return db; }
  TDBPool& DBPool() override { return pool; }
  std::optional<int> LCPlanInfo(int) override { return std::nullopt; }
  int ReloadLCInfo() override { return 0; }
  void Reconnect() override {}
};

}  // namespace hvd::test
