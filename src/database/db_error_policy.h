// The database error policy shared by every connection the program opens: the
// database access runs OnError for each client error before it throws the
// TDatabaseError, so the policy sees the error exactly as the client gave it.
#pragma once

#include <string_view>

namespace hvd {

class TDBConnection;

class TDBErrorPolicy {
 public:
  // Code -1 with the message " Generic I/O error.   " (the client's text for a
  // broken link, blanks included) disconnects `connection`, ignoring any
  // failure while disconnecting, so that its next use logs in afresh. Any
  // other error changes nothing. The caller fails either way.
  static void OnError(TDBConnection& connection, int code, std::string_view message);
};

}  // namespace hvd
