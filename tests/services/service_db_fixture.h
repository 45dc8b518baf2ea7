// A fresh test database with the schema, a fake host whose settings point at
// it, and the service class under test. Answers are checked as text (exact
// form) or parsed (content, where the database decides the row order).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_service_host.h"
#include "services/server_methods.h"
#include "services/service_frame.h"
#include "test_database.h"

namespace hvd::test {

class ServiceDbTest : public ::testing::Test {
 protected:
  ServiceDbTest() { host.db = db.MariaDBInfo(); }

  // The list answer's items, sorted (the list queries have no ORDER BY).
  static std::vector<std::string> SortedList(const std::string& answer) {
    const auto list = nlohmann::json::parse(answer).at("list").get<std::vector<std::string>>();
    std::vector<std::string> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  // The features of a feature answer, keyed by the property `idKey`.
  static std::map<std::string, nlohmann::json> FeaturesBy(const std::string& answer,
                                                          const std::string& idKey) {
    std::map<std::string, nlohmann::json> byId;
    const nlohmann::json document = nlohmann::json::parse(answer);
    for (const auto& feature : document.at("features"))
      byId[feature.at("properties").at(idKey).get<std::string>()] = feature;
    return byId;
  }

  TestDatabase db;
  TFakeServiceHost host;
  TServerMethods methods{host};
};

}  // namespace hvd::test
