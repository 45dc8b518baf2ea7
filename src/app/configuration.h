// Reading Velmora.ini into the settings records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/ini_file.h"
#include "database/db_info.h"
#include "http/client_address.h"
#include "monitor/rc_info.h"

namespace hvd {

inline constexpr const char* kIniFileName = "Velmora.ini";
inline constexpr std::int32_t kDefaultAppCtrlPort = 12022;
// The shortest wait between RC polls, whatever RC_MNTR_PERIOD and RC_MNTR_RETRYPERIOD say.
inline constexpr std::int32_t kMinMonitoringWaitMs = 100;
// DB_POOL_SIZE: idle database connections kept per kind (0: a connection per operation).
inline constexpr std::int32_t kMaxDBPoolSize = 1000;
// MIN_SEND_RATE: bytes per second.
inline constexpr std::int32_t kDefaultMinSendRate = 64 * 1024;

// The enciphered default passwords, used when a database section has no
// USER_PW: text A for ORACLE and TIBERO ("scs"), text B for MARIADB ("scsdb"),
// both under the default cipher key (see README).
inline constexpr const char* kDefaultPasswordA = "0UISwHpkebhxwur4QJc4kQ==";
inline constexpr const char* kDefaultPasswordB = "yfxAfCa5kDdz8ZhDzcUGHw==";

inline constexpr const char* kLanguageFailure =
    "Language name shall be included in LangNames property!";

// Raised when loading must stop: an unknown LANGUAGE or a USER_PW that does
// not decipher. What was read before the failing step stays in the settings.
class TConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Everything LoadConfiguration fills.
struct TSettings {
  std::int32_t AppCtrlPort = kDefaultAppCtrlPort;
  TDBInfo DB;
  TRCInfo RCInfo;
  std::int32_t DBPoolSize = 0;     // [COM-ENV] DB_POOL_SIZE
  TTrustedProxies TrustedProxies;  // [COM-ENV] TRUSTED_PROXIES
  // [COM-ENV] MAX_CLIENT_CONNECTIONS and MAX_CLIENT_STREAMS: what one client
  // may hold; 0: the share that follows the connection bound (kShareOfTheBound).
  std::int32_t MaxClientConnections = 0;
  std::int32_t MaxClientStreams = 0;
  std::int32_t MinSendRate = kDefaultMinSendRate;  // [COM-ENV] MIN_SEND_RATE: bytes/s, 0: none
  std::int32_t AnswerBudgetMB = 0;  // [COM-ENV] ANSWER_BUDGET_MB; 0: DefaultAnswerBudget()
  bool Metrics = true;              // [COM-ENV] METRICS: counting and the /metrics page
  std::int32_t ReadyDBAge =
      10;  // [COM-ENV] READY_DB_AGE: s since the database last answered, for /ready
  std::string Language = "Korean";  // as configured; "Korean" or "English" in any case
  bool FileFound = false;           // Velmora.ini existed
  // HALVARD_PORT_FILE: where the bound HTTP port is written; with it, APP_CTRL_PORT=0 lets the
  // system choose.
  std::optional<std::filesystem::path> PortFile;
  // HALVARD_STATE_DIR: where what outlasts a restart is kept (else the runtime folder).
  std::optional<std::filesystem::path> StateDir;
};

// Reads `iniFile` into `settings` (all defaults when the file is missing).
// Throws TConfigurationError as described above.
void LoadConfiguration(const std::filesystem::path& iniFile, TSettings& settings);

// The settings in one line for the operators' log: port, database (no
// password), RC host and waits, and whether Velmora.ini was there.
std::string DescribeSettings(const TSettings& settings);

// Re-reads the six RC keys (RC_URL to RC_BIG_ENDIAN) for Reconnect. Returns
// false and leaves `rc` as it was when the file does not exist.
bool ReloadRCSettings(const std::filesystem::path& iniFile, TRCInfo& rc);

// True when the configured language is English (any case).
bool IsEnglish(const std::string& language);

}  // namespace hvd
