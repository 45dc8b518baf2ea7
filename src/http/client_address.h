// Which client a request comes from, as the REST session table counts them:
// the peer of the connection, or, when the peer is a proxy that the settings
// trust, the address that proxy forwarded in X-Forwarded-For. Anyone can send
// that header, so it counts only from a trusted proxy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "http/http_message.h"

namespace hvd {

using TTrustedProxies = std::vector<boost::asio::ip::address>;

// Addresses separated by commas or blanks ("10.0.0.5, ::1"); empty text
// trusts none. Throws std::invalid_argument naming the first item that is no
// IP address.
TTrustedProxies ParseTrustedProxies(std::string_view text);

// The client of `req`, which came from `peer`: the peer itself unless it is a
// trusted proxy; then the right-most address of X-Forwarded-For that is not a
// trusted proxy itself (each proxy appends the address it got the request
// from, so what lies further left is the client's own word), or the peer when
// the header holds none. As a key: an IPv4 address mapped into IPv6 is the
// IPv4 address, and an IPv6 address counts by its /64 network, among whose
// addresses one host may pick freely.
std::string ClientOf(const THttpRequest& req, const boost::asio::ip::address& peer,
                     const TTrustedProxies& trusted);

// The client of a connection from `peer` before it has sent a request, as a
// key like ClientOf's: the peer's own, or nothing when the peer is a trusted
// proxy (each of its requests names its client).
std::optional<std::string> ClientOfPeer(const boost::asio::ip::address& peer,
                                        const TTrustedProxies& trusted);

}  // namespace hvd
