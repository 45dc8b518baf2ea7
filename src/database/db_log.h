// The database in the operators' log: which one the server uses, and each
// failure with what was being done, at which step, on which kind of database,
// and the client's own code and text. The password never appears, and nothing
// is masked: no line is made from the password or the connection string, and
// the clients' failure texts do not quote them.
#pragma once

#include <string>
#include <string_view>

#include "database/db_info.h"

namespace hvd {

// "MariaDB scs@127.0.0.1:3306/scsdb", "Oracle SCS@host:1521/ITS",
// "Tibero SCS@UCT" (the data source): no password.
std::string DescribeDatabase(const TDBInfo& db);

// The line for the failure being handled: call it inside a catch block.
// "database: <operation> failed at <step> (<kind>[ error <code>]): <text>",
// the code when the client gave one.
std::string DatabaseFailureText(const TDBInfo& db, std::string_view operation,
                                std::string_view step);

// Writes that line as an ERROR (folded when it repeats). Never throws.
void LogDatabaseFailure(const TDBInfo& db, std::string_view operation,
                        std::string_view step) noexcept;

}  // namespace hvd
