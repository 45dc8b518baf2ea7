#include "database/db_error_policy.h"

#include "database/database.h"

namespace hvd {
namespace {

// The client's text for a broken link to the server, blanks included.
constexpr std::string_view kGenericIOError = " Generic I/O error.   ";

}  // namespace

void TDBErrorPolicy::OnError(TDBConnection& connection, int code, std::string_view message) {
  if (code == -1 && message == kGenericIOError)
    connection.Disconnect();  // noexcept: failures are dropped there
}

}  // namespace hvd
