/*
 * Reads the ini file into a TSettings. LoadConfiguration sets the port, copies the process
 * environment and stops there when the file is missing. Otherwise it fills the database record for
 * the configured kind, then the [COM-ENV] limits, the answer reuse times, the RC keys, the
 * language and the HTTP port, in that order. Each Read helper checks one key and throws
 * TConfigurationError on a value that would otherwise be misused, so the keys read before a
 * failure stay in the settings. ReloadRCSettings reuses ReadRCKeys, so a reconnect applies the
 * same checks as start-up.
 */
#include "app/configuration.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "database/db_connect_string.h"
#include "database/db_log.h"
#include "services/server_methods.h"
#include "support/log.h"
#include "support/password_cipher.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

std::int32_t SecondsToMs(std::int32_t seconds) {
  // The product is widened to 64 bits and then clamped: 3000000 s is 3000000000 ms and becomes
  // 2147483647.
  const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string DecryptKey(const TIniFile& ini, const char* section, const char* defaultText,
                       const TCipherKeySource& key) {
  // Without USER_PW, the enciphered default passed for the section is deciphered.
  const std::string text = ini.ReadString(section, "USER_PW", defaultText);
  try {
    return Decrypt(text, key);
  } catch (const TCipherError& e) {
    // The cipher's message is kept, with the section and key put in front.
    throw TConfigurationError(std::string("[") + section + "] USER_PW: " + e.what());
  }
}

// A [COM-ENV] port: a value outside 1..65535 would silently become another
// port (or the system's choice), so it stops loading instead. 0 is taken only
// where the caller asked to be told the system's choice (`zeroReported`).
std::int32_t ReadPort(const TIniFile& ini, const char* key, std::int32_t fallback,
                      bool zeroReported = false) {
  const std::int32_t port = ini.ReadInteger("COM-ENV", key, fallback);
  // 0 passes only with `zeroReported`; -1 and 70000 throw.
  if ((port < 1 && !(port == 0 && zeroReported)) || port > 65535) {
    throw TConfigurationError(std::string("[COM-ENV] ") + key + ": " + std::to_string(port) +
                              " is not a port (1 to 65535)");
  }
  return port;
}

// [COM-ENV] DB_POOL_SIZE: a negative size has no meaning, and one beyond any
// database's connection limit is a typing error; both stop loading.
std::int32_t ReadPoolSize(const TIniFile& ini) {
  const std::int32_t size = ini.ReadInteger("COM-ENV", "DB_POOL_SIZE", 0);
  // For example, 1001 or -1 throws, while 0 and 1000 pass.
  if (size < 0 || size > kMaxDBPoolSize) {
    throw TConfigurationError("[COM-ENV] DB_POOL_SIZE: " + std::to_string(size) +
                              " is not a pool size (0 to " + std::to_string(kMaxDBPoolSize) + ")");
  }
  return size;
}

// A [COM-ENV] monitoring wait in milliseconds, at least kMinMonitoringWaitMs:
// 0 or less would have the RC thread poll without pause.
std::int32_t ReadMonitoringWait(const TIniFile& ini, const char* key,
                                std::int32_t fallbackSeconds) {
  const std::int32_t seconds = ini.ReadInteger("COM-ENV", key, fallbackSeconds);
  const std::int32_t ms = SecondsToMs(seconds);
  // RC_MNTR_PERIOD=0 gives 0 ms, which is raised to 100 ms with a warning; 1 gives 1000 ms, which
  // is kept.
  if (ms >= kMinMonitoringWaitMs) return ms;
  Log().Warning("[COM-ENV] ", key, "=", seconds, " is below the floor: waiting ",
                kMinMonitoringWaitMs, " ms");
  return kMinMonitoringWaitMs;
}

// A [COM-ENV] count (a share, a rate, a size): a negative one has no
// meaning, so it stops loading.
std::int32_t ReadCount(const TIniFile& ini, const char* key, std::int32_t fallback) {
  const std::int32_t count = ini.ReadInteger("COM-ENV", key, fallback);
  if (count < 0) {
    throw TConfigurationError(std::string("[COM-ENV] ") + key + ": " + std::to_string(count) +
                              " is negative");
  }
  return count;
}

// [ANSWER-REUSE]: a key per REST operation, in ms; a negative one stops
// loading, as counts do.
TSharedAnswers::TReuseTimes ReadAnswerReuse(const TIniFile& ini) {
  TSharedAnswers::TReuseTimes times = DefaultAnswerReuse();
  for (const std::string_view name : TServerMethods::Names()) {
    // An operation without a default falls back to 0, so its key must be set to turn reuse on.
    const auto fallback = times.contains(name) ? times.find(name)->second.count() : 0;
    const std::int32_t ms =
        ini.ReadInteger("ANSWER-REUSE", name, static_cast<std::int32_t>(fallback));
    if (ms < 0) {
      throw TConfigurationError("[ANSWER-REUSE] " + std::string(name) + ": " + std::to_string(ms) +
                                " is negative");
    }
    // 0 drops the operation from the map: LinkDS=0 removes its default 3000 ms, and that
    // operation's answers are not reused.
    if (ms > 0)
      times.insert_or_assign(std::string(name), std::chrono::milliseconds(ms));
    else
      times.erase(std::string(name));
  }
  return times;
}

// [COM-ENV] TRUSTED_PROXIES: a typing error would silently trust nobody (or
// the wrong peer), so it stops loading instead.
TTrustedProxies ReadTrustedProxies(const TIniFile& ini) {
  try {
    return ParseTrustedProxies(ini.ReadString("COM-ENV", "TRUSTED_PROXIES", ""));
  } catch (const std::invalid_argument& e) {
    throw TConfigurationError(std::string("[COM-ENV] TRUSTED_PROXIES: ") + e.what());
  }
}

void ReadRCKeys(const TIniFile& ini, TRCInfo& rc) {
  rc.Host = ini.ReadString("COM-ENV", "RC_URL", "");
  // RC_URL wins over RC_IP. With both empty the host stays empty, and the RC is not monitored.
  if (rc.Host.empty()) rc.Host = ini.ReadString("COM-ENV", "RC_IP", "");
  // The RC port has no zero case: a port file does not apply to it.
  rc.MonitoringPort = ReadPort(ini, "RC_MNTR_PORT", 12000);
  rc.MonitoringPeriod = ReadMonitoringWait(ini, "RC_MNTR_PERIOD", 1);
  rc.MonitoringRetryPeriod = ReadMonitoringWait(ini, "RC_MNTR_RETRYPERIOD", 10);
  rc.EndianType = ini.ReadBool("COM-ENV", "RC_BIG_ENDIAN", false) ? TEndianType::etBigEndian
                                                                  : TEndianType::etLittleEndian;
}

}  // namespace

bool IsEnglish(const std::string& language) { return EqualsIgnoringCase(language, "English"); }

TSharedAnswers::TReuseTimes DefaultAnswerReuse() {
  using std::chrono::milliseconds;
  return {{"LinkDS", milliseconds(3000)}, {"Tfdt", milliseconds(3000)}};
}

void LoadConfiguration(const std::filesystem::path& iniFile, const TProcessEnvironment& env,
                       TSettings& s) {
  s.AppCtrlPort = kDefaultAppCtrlPort;
  s.Environment = env;
  // The environment's driver is applied even when no ini file exists.
  if (!env.oracleDriver.empty()) s.DB.OracleDriver = env.oracleDriver;
  s.FileFound = std::filesystem::exists(iniFile);
  // With no file, the rest of `s` stays as it was passed in.
  if (!s.FileFound) return;
  const TIniFile ini(iniFile);
  // The kind is compared in upper case, so "mariadb" matches. An unknown kind fills no database
  // field and throws nothing.
  const std::string kind = UpperAscii(ini.ReadString("DBMS", "DBMS_TYPE", "ORACLE"));
  const std::int64_t timeoutMs =
      static_cast<std::int64_t>(ini.ReadInteger("COM-ENV", "DB_CONNECTION_TIMEOUT", 3)) * 1000;
  // The string shows the time-out as configured; a login waits at most a day.
  s.DB.ConnectTimeoutMs =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(timeoutMs, 0, 86'400'000));

  TDBInfo& db = s.DB;
  if (kind == "ORACLE") {
    db.DBType = TDBType::dtOracle;
    db.Server = ini.ReadString("ORACLE", "SERVER", "127.0.0.1");
    db.Port = ini.ReadString("ORACLE", "PORT", "1521");
    db.SID = ini.ReadString("ORACLE", "SID", "");
    // With SID empty, the service name is used instead, and the connection is marked as naming a
    // service.
    if (db.SID.empty()) {
      db.SID = ini.ReadString("ORACLE", "SERVICE_NAME", "ITS");
      db.IsServiceName = true;
    }
    db.UserID = ini.ReadString("ORACLE", "USER_ID", "SCS");
    db.UserPW = DecryptKey(ini, "ORACLE", kDefaultPasswordA, env.cipherKey);
    db.ConnectString = BuildConnectString(db, timeoutMs);
  } else if (kind == "TIBERO") {
    db.DBType = TDBType::dtTibero;
    db.DataSource() = ini.ReadString("TIBERO", "DataSource", "UCT");
    db.UserID = ini.ReadString("TIBERO", "USER_ID", "SCS");
    db.UserPW = DecryptKey(ini, "TIBERO", kDefaultPasswordA, env.cipherKey);
    db.ConnectString = BuildConnectString(db, timeoutMs);
  } else if (kind == "MARIADB") {
    db.DBType = TDBType::dtMariaDB;
    db.Server = ini.ReadString("MARIADB", "SERVER", "127.0.0.1");
    db.Port = ini.ReadString("MARIADB", "PORT", "3306");
    db.DBName() = ini.ReadString("MARIADB", "DBNAME", "scsdb");
    db.UserID = ini.ReadString("MARIADB", "USER_ID", "scs");
    db.UserPW = DecryptKey(ini, "MARIADB", kDefaultPasswordB, env.cipherKey);
    db.GeometryBinary = ini.ReadBool("MARIADB", "GEOMETRY_BINARY", true);
    db.ConnectString = BuildConnectString(db, timeoutMs);
  }
  db.Geometry = ini.ReadBool("COM-ENV", "GEOMETRY_FUNC", true);
  db.QueryTimeout = ini.ReadInteger("COM-ENV", "DB_QUERY_TIMEOUT", 0);
  s.DBPoolSize = ReadPoolSize(ini);
  s.TrustedProxies = ReadTrustedProxies(ini);
  s.MaxClientConnections = ReadCount(ini, "MAX_CLIENT_CONNECTIONS", 0);
  s.MaxClientStreams = ReadCount(ini, "MAX_CLIENT_STREAMS", 0);
  s.MinSendRate = ReadCount(ini, "MIN_SEND_RATE", kDefaultMinSendRate);
  s.AnswerBudgetMB = ReadCount(ini, "ANSWER_BUDGET_MB", 0);
  s.Metrics = ini.ReadBool("COM-ENV", "METRICS", true);
  // The age is at least 1 s, so READY_DB_AGE=0 becomes 1.
  s.ReadyDBAge = std::max<std::int32_t>(1, ini.ReadInteger("COM-ENV", "READY_DB_AGE", 10));
  s.AnswerReuse = ReadAnswerReuse(ini);
  ReadRCKeys(ini, s.RCInfo);

  const std::string language = ini.ReadString("L10N", "LANGUAGE", "Korean");
  // The check ignores case, but the name is stored as written, so IsEnglish must compare ignoring
  // case as well.
  if (!EqualsIgnoringCase(language, "Korean") && !EqualsIgnoringCase(language, "English"))
    throw TConfigurationError(kLanguageFailure);
  s.Language = language;
  // The port comes last. With a port file named, 0 is accepted, which lets the system choose the
  // port.
  s.AppCtrlPort = ReadPort(ini, "APP_CTRL_PORT", kDefaultAppCtrlPort, env.portFile.has_value());
}

std::string DescribeSettings(const TSettings& s) {
  std::string text = "HTTP port " + std::to_string(s.AppCtrlPort) + ", database ";
  // An empty connection string, as left by a missing file or an unknown kind, shows as "none".
  text += s.DB.ConnectString.empty() ? "none" : DescribeDatabase(s.DB);
  text += ", RC ";
  if (s.RCInfo.Host.empty()) {
    text += "not monitored";
  } else {
    // For example, "host:12000 every 1000 ms (after a failure 10000 ms)".
    text += s.RCInfo.Host + ":" + std::to_string(s.RCInfo.MonitoringPort) + " every " +
            std::to_string(s.RCInfo.MonitoringPeriod) + " ms (after a failure " +
            std::to_string(s.RCInfo.MonitoringRetryPeriod) + " ms)";
  }
  if (!s.FileFound) text += "; no Velmora.ini, every setting is its default";
  return text;
}

bool ReloadRCSettings(const std::filesystem::path& iniFile, TRCInfo& rc) {
  if (!std::filesystem::exists(iniFile)) return false;
  // A bad RC port still throws TConfigurationError here. The keys read before it have then already
  // changed `rc`.
  ReadRCKeys(TIniFile(iniFile), rc);
  return true;
}

}  // namespace hvd
