// The database error policy: which client errors lose their "raise" flag.
#include <gtest/gtest.h>

#include "database/database.h"
#include "database/uni_helper.h"

namespace hvd {
namespace {

TEST(UniHelper, ClearsRaiseForTheListedErrorsOnly) {
  struct Case {
    int code;
    const char* message;
    bool raise;
  };
  const Case cases[] = {
      {1, "any", false},
      {2003, "Can't connect", false},
      {2013, "Lost connection", false},
      {3113, "end-of-file on communication channel", false},
      {-1, " Generic I/O error.   ", false},
      {-1, "Generic I/O error.", true},       // blanks are part of the text
      {-1, " Generic I/O error.  ", true},    // two trailing blanks, not three
      {1045, "Access denied", true},
      {0, "", true},
      {2002, "Can't connect through socket", true},
  };
  for (const Case& c : cases) {
    TDBConnection connection("");
    bool raise = true;
    TUniHelper::OnError(connection, c.code, c.message, raise);
    EXPECT_EQ(raise, c.raise) << c.code << " '" << c.message << "'";
  }
}

TEST(UniHelper, ConnectionLostChangesNothing) {
  TDBConnection connection("");
  EXPECT_NO_THROW(TUniHelper::OnConnectionLost(connection));
  EXPECT_FALSE(connection.Connected());
}

}  // namespace
}  // namespace hvd
