// Which client a request counts against: the peer, or behind a trusted proxy
// the address it forwarded; never what an untrusted peer claims.
#include <gtest/gtest.h>

#include "http/client_address.h"

namespace hvd {
namespace {

namespace ip = boost::asio::ip;

TEST(ClientAddressTest, TheForwardedAddressCountsOnlyFromATrustedProxy) {
  // Commas and runs of spaces both separate entries, and IPv4 and IPv6 addresses mix in one list.
  const TTrustedProxies trusted = ParseTrustedProxies("10.0.0.9, ::1  10.0.0.8");
  struct TCase {
    const char* fault;
    std::string peer;
    std::vector<std::string> forwardedFor;  // one field each
    std::string client;
  };
  const std::vector<TCase> cases = {
      {"the peer itself", "192.0.2.7", {}, "192.0.2.7"},
      {"an untrusted peer believed", "192.0.2.7", {"198.51.100.1"}, "192.0.2.7"},
      {"a mapped IPv4 peer not read as IPv4", "::ffff:192.0.2.7", {}, "192.0.2.7"},
      {"a mapped trusted proxy not trusted", "::ffff:10.0.0.9", {"198.51.100.1"}, "198.51.100.1"},
      {"the proxy's client not taken", "10.0.0.9", {"198.51.100.1"}, "198.51.100.1"},
      {"a forged left part believed", "10.0.0.9", {"203.0.113.5, 198.51.100.1"}, "198.51.100.1"},
      {"the last of several fields not taken",
       "10.0.0.9",
       {"203.0.113.5", "198.51.100.1"},
       "198.51.100.1"},
      {"a chain of trusted proxies not walked",
       "10.0.0.9",
       {"198.51.100.1, 10.0.0.8"},
       "198.51.100.1"},
      {"no header: not the proxy", "10.0.0.9", {}, "10.0.0.9"},
      {"garbage taken", "10.0.0.9", {"not an address"}, "10.0.0.9"},
      {"an IPv6 host apart from its network", "::1", {"2001:db8:1:2:aaaa::1"}, "2001:db8:1:2::/64"},
      {"bracketed IPv6 not read", "::1", {"[2001:db8:1:2::7]"}, "2001:db8:1:2::/64"},
      {"an IPv6 peer apart from its network", "2001:db8:1:2:bbbb::2", {}, "2001:db8:1:2::/64"},
  };
  for (const auto& c : cases) {
    THttpRequest req;
    // insert adds a separate field per value rather than replacing one, so the several-field cases
    // reach ClientOf with every field.
    for (const auto& value : c.forwardedFor) req.insert("X-Forwarded-For", value);
    EXPECT_EQ(ClientOf(req, ip::make_address(c.peer), trusted), c.client) << c.fault;
  }
  // With no trusted proxies at all, the peer is the client.
  EXPECT_EQ(ClientOf(THttpRequest{}, ip::make_address("10.0.0.9"), {}), "10.0.0.9");
}

TEST(ClientAddressTest, TrustedProxiesAreAddressesAndNothingElse) {
  EXPECT_TRUE(ParseTrustedProxies("").empty());
  EXPECT_TRUE(ParseTrustedProxies(" , ").empty());
  EXPECT_EQ(ParseTrustedProxies("10.0.0.1,2001:db8::1").size(), 2u);
  // A host name, a network or an address with a port each throws invalid_argument, so one bad
  // entry rejects the whole list.
  for (const char* bad : {"10.0.0.1, proxy.local", "10.0.0.0/8", "10.0.0.1:80"}) {
    try {
      ParseTrustedProxies(bad);
      // Reached only when the bad list was taken without throwing.
      ADD_FAILURE() << "took " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("is not an IP address"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace hvd
