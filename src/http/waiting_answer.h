// An answer that waits on the database: a route outside the REST interface
// hands it over, and the dispatch makes it on a worker thread, as it does a
// REST call that waits, so that no I/O thread ever waits on the database.
#pragma once

#include <functional>

#include "http/http_message.h"

namespace hvd {

struct TWaitingAnswer {
  // Makes the answer; may throw (answered 500 as any route's failure).
  std::function<THttpAnswer()> make;
};

}  // namespace hvd
