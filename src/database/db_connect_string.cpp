#include "database/db_connect_string.h"

#include "database/database.h"
#include "support/template_text.h"
#include "support/text_helpers.h"

namespace hvd {
namespace {

constexpr const char* kOracleFormat =
    "Provider Name=Oracle;Login Prompt=False;Direct=True;Server=%s;Port=%s;%s=%s;User "
    "ID=%s;Password=%s;"
    "Connection Timeout=%d";
constexpr const char* kTiberoFormat =
    "Provider Name=ODBC;Login Prompt=False;Server=%s;User ID=%s;Password=%s;Connection Timeout=%d";
constexpr const char* kMariaDBFormat =
    "Provider Name=MySQL;Login Prompt=False;Data Source=%s;Port=%s;Database=%s;User "
    "ID=%s;Password=%s;"
    "Connection Timeout=%d";

[[noreturn]] void Refuse(const std::string& why) { throw TDatabaseError(0, why); }

// Whole seconds, rounded up; 0 stays 0 (the client's default).
int SecondsUp(int ms) { return ms <= 0 ? 0 : (ms + 999) / 1000; }

std::string MySQLQuoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// The driver name is looked up by the driver manager, which takes a braced
// name as it stands: one holding a brace cannot be named.
std::string_view NoBraces(std::string_view key, std::string_view value) {
  if (value.find_first_of("{}") != std::string_view::npos)
    Refuse("Connection string value of " + std::string(key) + " holds a brace");
  return value;
}

// A value that goes inside an Oracle connect descriptor: its own syntax
// characters could add or change parts of the descriptor.
std::string_view DescriptorValue(std::string_view key, std::string_view value) {
  if (value.find_first_of("()='\"") != std::string_view::npos)
    Refuse("Connection string value of " + std::string(key) + " holds a bracket, '=' or a quote");
  return value;
}

// The host of a descriptor: an IPv6 address is written there without the
// square brackets that a URL-like form needs.
std::string_view DescriptorHost(std::string_view server) {
  if (server.size() > 2 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  return DescriptorValue("Server", server);
}

std::string OracleDescriptor(const TDBConnectParams& p) {
  return "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=" + std::string(DescriptorHost(p.server)) +
         ")(PORT=" + std::string(DescriptorValue("Port", Trim(p.port))) + "))(CONNECT_DATA=(" +
         (p.oracleSid ? "SID=" : "SERVICE_NAME=") +
         std::string(DescriptorValue(p.oracleSid ? "SID" : "SERVICE NAME", p.database)) + ")))";
}

// A value as ODBC quotes it: in braces, a "}" inside written twice.
std::string ODBCValue(std::string_view value) {
  if (value.find_first_of("; ={}\t\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

TDBConnectParams ConnectParams(const TDBInfo& db) {
  TDBConnectParams p;
  // Configuration writes the string exactly when it has set a database kind.
  if (db.ConnectString.empty()) return p;
  switch (db.DBType) {
    case TDBType::dtOracle:
      p.provider = TDBProvider::Oracle;
      p.oracleSid = !db.IsServiceName;
      p.oracleDriver = db.OracleDriver;
      break;
    case TDBType::dtTibero:
      p.provider = TDBProvider::ODBC;
      break;
    case TDBType::dtMariaDB:
      p.provider = TDBProvider::MySQL;
      break;
  }
  // Tibero keeps its data source name where the others keep the database.
  if (db.DBType == TDBType::dtTibero) {
    p.server = db.SID.str();
  } else {
    p.server = db.Server.str();
    p.port = db.Port.str();
    p.database = db.SID.str();
  }
  p.user = db.UserID.str();
  p.password = db.UserPW.str();
  p.timeoutMs = db.ConnectTimeoutMs;
  p.queryTimeoutSeconds = db.QueryTimeout;
  return p;
}

std::string MySQLBackendString(const TDBConnectParams& p) {
  std::string s = "charset=utf8mb4";
  const auto add = [&s](const char* key, const std::string& value) {
    if (!value.empty()) s += std::string(" ") + key + "=" + MySQLQuoted(value);
  };
  add("host", p.server);
  add("port", std::string(Trim(p.port)));
  add("dbname", p.database);
  add("user", p.user);
  add("password", p.password);
  if (const int seconds = SecondsUp(p.timeoutMs); seconds > 0)
    s += " connect_timeout=" + std::to_string(seconds);
  if (p.queryTimeoutSeconds > 0) {
    const std::string seconds = std::to_string(p.queryTimeoutSeconds);
    s += " read_timeout=" + seconds + " write_timeout=" + seconds;
  }
  return s;
}

std::string ODBCBackendString(const TDBConnectParams& p) {
  std::string s;
  if (p.provider == TDBProvider::Oracle) {
    s = "DRIVER={" + std::string(NoBraces("the Oracle ODBC driver name", p.oracleDriver)) +
        "};DBQ=" + ODBCValue(OracleDescriptor(p)) + ";";
  } else {
    s = "DSN=" + ODBCValue(p.server) + ";";
  }
  s += "UID=" + ODBCValue(p.user) + ";PWD=" + ODBCValue(p.password) + ";";
  if (const int seconds = SecondsUp(p.timeoutMs); seconds > 0)
    s += "DMConnAttr=[SQL_ATTR_LOGIN_TIMEOUT]=" + std::to_string(seconds) + ";";
  if (p.queryTimeoutSeconds > 0) {
    const std::string seconds = std::to_string(p.queryTimeoutSeconds);
    s += "READ_TIMEOUT=" + seconds + ";WRITE_TIMEOUT=" + seconds + ";";
  }
  return s;
}

std::string BuildConnectString(const TDBInfo& db, std::int64_t timeoutMs) {
  const std::string timeout = std::to_string(timeoutMs);
  std::string text;
  switch (db.DBType) {
    case TDBType::dtOracle:
      text = FillTemplate(kOracleFormat, {db.Server.str(), db.Port.str(),
                                          db.IsServiceName ? std::string_view("SERVICE NAME")
                                                           : std::string_view("SID"),
                                          db.SID.str(), db.UserID.str(), db.UserPW.str(), timeout});
      break;
    case TDBType::dtTibero:
      text = FillTemplate(kTiberoFormat, {db.SID.str(), db.UserID.str(), db.UserPW.str(), timeout});
      break;
    case TDBType::dtMariaDB:
      text = FillTemplate(kMariaDBFormat, {db.Server.str(), db.Port.str(), db.SID.str(),
                                           db.UserID.str(), db.UserPW.str(), timeout});
      break;
  }
  return CutToBytes(text, decltype(db.ConnectString)::capacity());
}

}  // namespace hvd
