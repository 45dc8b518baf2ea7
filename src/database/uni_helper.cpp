#include "database/uni_helper.h"

#include "database/database.h"

namespace hvd {
namespace {

// The client's text for a broken link to the server, blanks included.
constexpr std::string_view kGenericIOError = " Generic I/O error.   ";

}  // namespace

void TUniHelper::OnError(TDBConnection& connection, int code, std::string_view message, bool& raise) {
  switch (code) {
    case 1:
    case 2003:
    case 2013:
    case 3113:
      raise = false;
      return;
    case -1:
      if (message == kGenericIOError) {
        raise = false;
        connection.Disconnect();  // noexcept: failures are dropped there
      }
      return;
    default:
      return;
  }
}

void TUniHelper::OnConnectionLost(TDBConnection&) {}

}  // namespace hvd
