// Writing a generated city out: SQL for db/mariadb/schema.sql's tables, and
// the RC simulator's scenario.
#pragma once

#include <ostream>

#include "city.h"

namespace hvd::citygen {

// Batched multi-row INSERTs in one transaction. Record times are relative to
// the loading server's clock (NOW() - INTERVAL n SECOND), so the data is live
// for a few minutes after loading: traffic records 5-100 s old and detector
// records 10-200 s old, beside older ones (10-60 min) that the layers ignore.
// The phase, traffic and record rows draw on `random` after Generate.
void WriteSQL(const TCity& city, TRandom& random, std::ostream& out);

// One line per LC: "lcno lc_type 1 plan" where plan = plan class - 1, the
// planInfo the RC reports while the LC runs that plan.
void WriteScenario(const TCity& city, std::ostream& out);

}  // namespace hvd::citygen
