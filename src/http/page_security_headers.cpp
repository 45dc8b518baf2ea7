/*
 * Builds the page's Content-Security-Policy from the front end's configuration script.
 * ConfigSetting pulls the quoted tileUrl and baseUrl values out of the script text, and
 * CspSourceOf turns each into a CSP source. PageContentSecurityPolicy adds those sources to the
 * img-src and connect-src directives of an otherwise fixed policy, which SetPageSecurityHeaders
 * sets alongside two fixed headers.
 */
#include "http/page_security_headers.h"

#include <algorithm>
#include <cctype>

#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kSubdomainPlaceholder = "{s}.";

// A host[:port] that may stand in a policy as it is: letters, digits, dots,
// hyphens, an IPv6 literal's brackets and colons. Nothing that could end the
// source or the directive (blank, ';', ',', quote) gets through.
bool IsPlainAuthority(std::string_view authority) {
  return !authority.empty() && std::all_of(authority.begin(), authority.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

}  // namespace

std::string CspSourceOf(std::string_view url) {
  url = Trim(url);
  std::string scheme;
  // A scheme-relative URL keeps no scheme; otherwise only http and https URLs are accepted, and
  // anything else yields no source.
  if (url.starts_with("//")) {
    url.remove_prefix(2);
  } else {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    scheme = std::string(url.substr(0, colon));
    if (!EqualsIgnoringCase(scheme, "https") && !EqualsIgnoringCase(scheme, "http")) return {};
    url.remove_prefix(colon + 3);
  }
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  std::string prefix = scheme.empty() ? "" : scheme + "://";
  if (authority.starts_with(kSubdomainPlaceholder)) {
    authority.remove_prefix(kSubdomainPlaceholder.size());
    prefix += "*.";
  }
  // An authority that is not plain, such as one with user@ or with braces further in, falls back
  // to the bare scheme (https:) or, without a scheme, to no source.
  if (!IsPlainAuthority(authority)) return scheme.empty() ? std::string{} : scheme + ":";
  return prefix + std::string(authority);
}

std::string ConfigSetting(std::string_view script, std::string_view key) {
  for (std::size_t start = 0; start < script.size();) {
    const std::size_t end = std::min(script.find('\n', start), script.size());
    std::string_view line = Trim(script.substr(start, end - start));
    start = end + 1;
    // Lines that start like comments are skipped, so a commented-out setting is never read.
    if (line.starts_with("//") || line.starts_with("*") || line.starts_with("/*")) continue;
    for (std::size_t at = line.find(key); at != std::string_view::npos;
         at = line.find(key, at + 1)) {
      const bool wordStart = at == 0 || !(std::isalnum(static_cast<unsigned char>(line[at - 1])) ||
                                          line[at - 1] == '_');
      std::string_view rest = Trim(line.substr(at + key.size()));
      // The key must start a word and be followed by ':', so tileUrlX: and mytileUrl: are not
      // taken.
      if (!wordStart || !rest.starts_with(':')) continue;
      rest = Trim(rest.substr(1));
      // The first match decides: an unquoted value, or one with no closing quote, gives an empty
      // string rather than a later match.
      if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
      const std::size_t close = rest.find(rest.front(), 1);
      return close == std::string_view::npos ? std::string{}
                                             : std::string(rest.substr(1, close - 1));
    }
  }
  return {};
}

std::string PageContentSecurityPolicy(std::string_view configScript) {
  const auto withSource = [](std::string directive, const std::string& source) {
    // An empty source leaves the directive as it is, e.g. img-src 'self' data: when no tileUrl is
    // set.
    return source.empty() ? directive : directive + " " + source;
  };
  std::string policy = "default-src 'self'; script-src 'self'; style-src 'self'; ";
  policy += withSource("img-src 'self' data:", CspSourceOf(ConfigSetting(configScript, "tileUrl")));
  policy += "; ";
  policy += withSource("connect-src 'self'", CspSourceOf(ConfigSetting(configScript, "baseUrl")));
  policy += "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
  return policy;
}

void SetPageSecurityHeaders(http::fields& fields, std::string_view configScript) {
  // Beast 1.74 has no field codes for the first and the last.
  fields.set("Content-Security-Policy", PageContentSecurityPolicy(configScript));
  fields.set(http::field::x_frame_options, "DENY");
  fields.set("Referrer-Policy", "same-origin");
}

}  // namespace hvd
