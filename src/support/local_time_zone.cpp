/*
 * Reports the server's zone at a given instant: offset and abbreviation from localtime_r's
 * tm_gmtoff and tm_zone, the name looked up in TZ, then the /etc/localtime link, then
 * /etc/timezone.
 */
#include "support/local_time_zone.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace hvd {

namespace {

constexpr std::string_view kZoneFolder = "zoneinfo/";

// "Asia/Seoul" of ".../zoneinfo/Asia/Seoul", else empty.
std::string ZoneOfPath(std::string_view path) {
  // rfind takes the last "zoneinfo/", so the name is what follows it; a path without one gives
  // empty.
  const std::size_t at = path.rfind(kZoneFolder);
  if (at == std::string_view::npos) return {};
  return std::string(path.substr(at + kZoneFolder.size()));
}

// The zone's name as TZ, /etc/localtime's link or /etc/timezone give it.
std::string ZoneName() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view value = tz;
    // ":Asia/Seoul" and ":/usr/share/zoneinfo/Asia/Seoul" both end as "Asia/Seoul": the colon is
    // dropped, an absolute path cut to its zone.
    if (value.front() == ':') value.remove_prefix(1);
    if (!value.empty() && value.front() == '/') return ZoneOfPath(value);
    return std::string(value);
  }
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    if (std::string name = ZoneOfPath(target.string()); !name.empty()) return name;
  }
  // A missing or unreadable file leaves the name empty.
  std::ifstream file("/etc/timezone");
  std::string name;
  std::getline(file, name);
  return name;
}

}  // namespace

TLocalTimeZone LocalTimeZoneAt(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  TLocalTimeZone zone;
  zone.name = ZoneName();
  zone.abbreviation = local.tm_zone ? local.tm_zone : "";
  zone.utcOffsetSeconds = local.tm_gmtoff;
  return zone;
}

}  // namespace hvd
