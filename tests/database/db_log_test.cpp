// What the operators' log says of the database: never the password, and the
// client's text as it stands, also where it holds the password's letters.
#include "database/db_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "database/database.h"

namespace hvd {
namespace {

std::string TextOf(const TDBInfo& db, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return DatabaseFailureText(db, "NodeList", "connect");
  }
}

TEST(DatabaseLog, FailuresAndDescriptionsNeverHoldThePassword) {
  TDBInfo maria;
  maria.DBType = TDBType::dtMariaDB;
  maria.Server = "10.0.0.2";
  maria.Port = "3306";
  maria.SID = "scsdb";
  maria.UserID = "scs";
  maria.UserPW = "scsdb";  // as the default configuration has it: the database's name
  maria.ConnectString = "Provider Name=MySQL;Password=scsdb";
  EXPECT_EQ(DescribeDatabase(maria), "MariaDB scs@10.0.0.2:3306/scsdb");

  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(
           TDatabaseError(1044, "Access denied for user 'scs'@'%' to database 'scsdb'")),
       "database: NodeList failed at connect (MariaDB error 1044): Access denied for user "
       "'scs'@'%' to database "
       "'scsdb'"},
      {std::make_exception_ptr(TDatabaseError(0, "Field 'X' is not a number: 'y'")),
       "database: NodeList failed at connect (MariaDB): Field 'X' is not a number: 'y'"},
      {std::make_exception_ptr(std::runtime_error("LC listed twice")),
       "database: NodeList failed at connect (MariaDB): LC listed twice"},
      {std::make_exception_ptr(42),
       "database: NodeList failed at connect (MariaDB): unknown failure"},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(TextOf(maria, failure), text);

  TDBInfo tibero;
  tibero.DBType = TDBType::dtTibero;
  tibero.SID = "UCT";
  tibero.UserID = "SCS";
  tibero.UserPW = "scs";
  EXPECT_EQ(DescribeDatabase(tibero), "Tibero SCS@UCT");
}

}  // namespace
}  // namespace hvd
