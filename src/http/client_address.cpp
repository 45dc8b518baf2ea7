/*
 * Turns a connection's peer and, behind a trusted proxy, its X-Forwarded-For hops into a client
 * key. Every address is first unmapped from IPv4-in-IPv6, then compared with the trusted list by
 * exact equality, and finally reduced by Key to an IPv4 text or an IPv6 /64 prefix. The trusted
 * list is parsed by the same address reader.
 */
#include "http/client_address.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <boost/beast/http/field.hpp>

#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view kForwardedFor = "X-Forwarded-For";
constexpr std::string_view kSeparators = ", \t";

// A dual-stack socket shows an IPv4 peer as an IPv4-mapped IPv6 address.
ip::address Unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

// An address, also in brackets; nothing for any other text.
std::optional<ip::address> ParseAddress(std::string_view text) {
  text = Trim(text);
  // Brackets are dropped only around at least one character: "[::1]" is read as ::1.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  boost::system::error_code ec;
  const ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return Unmapped(address);
}

bool IsTrusted(const ip::address& address, const TTrustedProxies& trusted) {
  return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

std::string Key(const ip::address& address) {
  if (address.is_v4()) return address.to_string();
  ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
  // Zeroes the last 8 of the 16 bytes, the interface half: 2001:db8:1:2:3:4:5:6 becomes
  // "2001:db8:1:2::/64".
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace

TTrustedProxies ParseTrustedProxies(std::string_view text) {
  TTrustedProxies proxies;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // Runs up to the next separator, or to the end of the text when there is none.
    const std::string_view item = text.substr(0, text.find_first_of(kSeparators));
    text.remove_prefix(item.size());
    const auto address = ParseAddress(item);
    if (!address) throw std::invalid_argument(std::string(item) + " is not an IP address");
    proxies.push_back(*address);
  }
  return proxies;
}

std::optional<std::string> ClientOfPeer(const ip::address& peer, const TTrustedProxies& trusted) {
  const ip::address client = Unmapped(peer);
  if (IsTrusted(client, trusted)) return std::nullopt;
  return Key(client);
}

std::string ClientOf(const THttpRequest& req, const ip::address& peer,
                     const TTrustedProxies& trusted) {
  ip::address client = Unmapped(peer);
  if (!IsTrusted(client, trusted)) return Key(client);
  // Every X-Forwarded-For field in order is one list; walked from its end.
  std::vector<std::string_view> hops;
  for (auto [field, end] = req.equal_range(ToBeast(kForwardedFor)); field != end; ++field) {
    std::string_view items = ToStd(field->value());
    while (!items.empty()) {
      const std::string_view item = items.substr(0, items.find(','));
      // Also drops the comma after the item; the last item has none, hence the min. An empty item
      // between two commas is kept, and it stops the walk below when it is reached.
      items.remove_prefix(std::min(items.size(), item.size() + 1));
      hops.push_back(item);
    }
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const auto address = ParseAddress(*hop);
    if (!address) break;  // nothing further left can be told apart from a forgery
    client = *address;
    if (!IsTrusted(client, trusted)) break;
  }
  return Key(client);
}

}  // namespace hvd
