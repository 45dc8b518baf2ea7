// The headers a browser expects on an operations console's pages: a
// Content-Security-Policy that lets the web map load only from its own server
// (no inline script or style, no plug-ins), images also from the base-map
// tile server its config.js names, and REST calls also from the server its
// connectionInfo names; no framing by other sites (against click-jacking);
// the address sent on only to the same origin. REST answers and every other
// file go out without them.
#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/fields.hpp>

namespace hvd {

// Where a page's settings are, relative to the page's folder.
inline constexpr std::string_view kPageConfigScript = "js/config.js";
// config.js is read up to this size; a longer one counts as missing.
inline constexpr std::size_t kMaxPageConfigBytes = 64 * 1024;

// The origin of an absolute or scheme-relative address as a CSP source
// ("https://tiles.example.org:8443", a "{s}." subdomain placeholder as
// "*."); the scheme alone ("https:") when its host is not a plain name or
// address; empty for a relative address or another scheme.
std::string CspSourceOf(std::string_view url);

// The quoted text of setting `key` ("tileUrl": "...") in a config script;
// empty when it is absent, null or only in a comment.
std::string ConfigSetting(std::string_view script, std::string_view key);

// The policy for a page whose config.js reads `configScript` (empty: none).
std::string PageContentSecurityPolicy(std::string_view configScript);

// Sets the policy and the framing and referrer headers on a page's answer.
void SetPageSecurityHeaders(boost::beast::http::fields& fields, std::string_view configScript);

}  // namespace hvd
