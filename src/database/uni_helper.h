// The database error policy shared by every connection the program opens: the
// database access runs OnError for each client error before it throws the
// TDatabaseError, so the policy sees the error exactly as the client gave it.
#pragma once

#include <string_view>

namespace hvd {

class TDBConnection;

class TUniHelper {
 public:
  // `raise` arrives set. Codes 1, 2003, 2013 and 3113 clear it. Code -1 with
  // the message " Generic I/O error.   " clears it and disconnects
  // `connection`, ignoring any failure while disconnecting. Any other error
  // leaves it. Callers see a failure either way: the flag only records whether
  // the client would have raised the error as such.
  static void OnError(TDBConnection& connection, int code, std::string_view message, bool& raise);

  // Leaves the client's own decision about retrying unchanged.
  static void OnConnectionLost(TDBConnection& connection);
};

}  // namespace hvd
