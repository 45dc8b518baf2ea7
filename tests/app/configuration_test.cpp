// Velmora.ini reading: the reading rules, the connection strings and the
// failures that stop loading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/configuration.h"
#include "database/db_connect_string.h"
#include "support/password_cipher.h"
#include "test_paths.h"

namespace hvd {
namespace {

// Fixed hex cipher key shared by the fixture's environment and by CipherTest, so Encrypt and
// Decrypt in one test always work with the same key.
constexpr const char* kTestKey = "4876642d4170702d5365727665722d31";

// Each test gets its own temporary folder for Velmora.ini and an environment it may change between
// loads; a change to env_ holds for every later Load in that test.
class ConfigurationTest : public ::testing::Test {
 protected:
  // Loads `text` as Velmora.ini; returns the failure text, or "" on success.
  std::string Load(const std::string& text, TSettings& settings) {
    // The file is rewritten on each call, so one test can load several texts in a row into the
    // same settings; whatever a failing load had already written into `settings` stays there.
    std::ofstream(dir_.path() / kIniFileName) << text;
    try {
      LoadConfiguration(dir_.path() / kIniFileName, env_, settings);
      return "";
    } catch (const TConfigurationError& e) {
      // Only TConfigurationError becomes text; any other exception leaves Load and fails the test.
      return e.what();
    }
  }

  test::TempDir dir_;
  TProcessEnvironment env_{.cipherKey = {.hexKey = kTestKey}};
};

// Returns the value of `key` in a semicolon-separated connect string, or "<missing>"; the search
// needs a ';' before the key, so the first piece cannot be looked up. Example: in
// "...;Port=1521;SERVICE NAME=ITS", key "Port" finds the ';', start = at + 4 + 2 lands just past
// '=', and the value runs to the next ';', giving "1521". With no later ';', find gives npos and
// substr takes the rest.
std::string Piece(const std::string& connect, const std::string& key) {
  const std::size_t at = connect.find(";" + key + "=");
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + key.size() + 2;
  return connect.substr(start, connect.find(';', start) - start);
}

// Without a file LoadConfiguration does not throw and even the connect string stays empty, whereas
// a file holding only "[DBMS]" builds the full Oracle string from defaults.
TEST_F(ConfigurationTest, MissingFileKeepsEveryDefault) {
  TSettings s;
  LoadConfiguration(dir_.path() / kIniFileName, env_, s);
  EXPECT_FALSE(s.FileFound);
  EXPECT_EQ(s.AppCtrlPort, 12022);
  EXPECT_EQ(s.DB.DBType, TDBType::dtOracle);
  EXPECT_TRUE(s.DB.ConnectString.empty());
  EXPECT_TRUE(s.RCInfo.Host.empty());
  EXPECT_EQ(s.Language, "Korean");
}

TEST_F(ConfigurationTest, AllDefaultsGiveTheOracleString) {
  TSettings s;
  ASSERT_EQ(Load("[DBMS]\n", s), "");
  EXPECT_EQ(s.DB.ConnectString.str(),
            "Provider Name=Oracle;Login "
            "Prompt=False;Direct=True;Server=127.0.0.1;Port=1521;SERVICE NAME=ITS;"
            "User ID=SCS;Password=scs;Connection Timeout=3000");
  EXPECT_TRUE(s.DB.Geometry);
  EXPECT_EQ(s.RCInfo.MonitoringPort, 12000);
  EXPECT_EQ(s.RCInfo.MonitoringPeriod, 1000);
  EXPECT_EQ(s.RCInfo.MonitoringRetryPeriod, 10000);
  // The RC byte order defaults to little endian.
  EXPECT_FALSE(s.RCInfo.TEST_IsBigEndian());
}

// One row per edge case: the INI text, then what must hold afterwards.
struct Case {
  const char* name;
  const char* ini;
  // Runs on the settings after a successful load; its EXPECTs report under the row's name through
  // SCOPED_TRACE.
  std::function<void(const TSettings&)> check;
};

TEST_F(ConfigurationTest, EdgeCases) {
  const std::string mariadb = "[DBMS]\nDBMS_TYPE=mariadb\n";
  const Case cases[] = {
      {"mariadb in lower case selects the MARIADB section with its defaults",
       "[DBMS]\nDBMS_TYPE=mariadb\n",
       [](const TSettings& s) {
         // Lower-case "mariadb" still selects MariaDB, so the kind is matched without regard to
         // case.
         EXPECT_EQ(s.DB.DBType, TDBType::dtMariaDB);
         EXPECT_EQ(s.DB.ConnectString.str(),
                   "Provider Name=MySQL;Login Prompt=False;Data "
                   "Source=127.0.0.1;Port=3306;Database=scsdb;"
                   "User ID=scs;Password=scsdb;Connection Timeout=3000");
         // GeometryBinary defaults to true for MariaDB; the next row turns it off with 0.
         EXPECT_TRUE(s.DB.GeometryBinary);
       }},
      {"GEOMETRY_BINARY=0 has the server write GEOM's text",
       "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nGEOMETRY_BINARY=0\n",
       [](const TSettings& s) { EXPECT_FALSE(s.DB.GeometryBinary); }},
      {"tibero string", "[dbms]\ndbms_type = Tibero \n[TIBERO]\nDataSource=UCT2\nUSER_ID=u\n",
       [](const TSettings& s) {
         // Section and key names match in any case and the blanks around " Tibero " are trimmed;
         // USER_ID=u replaces only the user, and the password keeps its default "scs".
         EXPECT_EQ(s.DB.DBType, TDBType::dtTibero);
         EXPECT_EQ(s.DB.ConnectString.str(),
                   "Provider Name=ODBC;Login Prompt=False;Server=UCT2;User "
                   "ID=u;Password=scs;Connection Timeout=3000");
       }},
      {"SID wins over SERVICE_NAME", "[ORACLE]\nSID=ORCL\nSERVICE_NAME=XE\n",
       [](const TSettings& s) {
         // The "SID" piece holds ORCL and IsServiceName turns false; the Oracle default string
         // carries "SERVICE NAME" instead.
         EXPECT_EQ(Piece(s.DB.ConnectString.str(), "SID"), "ORCL");
         EXPECT_FALSE(s.DB.IsServiceName);
       }},
      {"empty SID falls back to SERVICE_NAME", "[ORACLE]\nSID=\nSERVICE_NAME=XE\n",
       [](const TSettings& s) {
         // The key is written with a blank, as in the connect string, not with the underscore of
         // the INI key.
         EXPECT_EQ(Piece(s.DB.ConnectString.str(), "SERVICE NAME"), "XE");
       }},
      {"unknown kind sets no database", "[DBMS]\nDBMS_TYPE=DB2\n[COM-ENV]\nRC_IP=10.0.0.5\n",
       [](const TSettings& s) {
         // An unknown kind throws nothing: the type stays at the Oracle default, no connect string
         // is built, and the rest of the file, here RC_IP, is still read.
         EXPECT_EQ(s.DB.DBType, TDBType::dtOracle);
         EXPECT_TRUE(s.DB.ConnectString.empty());
         EXPECT_EQ(s.RCInfo.Host, "10.0.0.5");
       }},
      {"timeout 10, shown and used", "[COM-ENV]\nDB_CONNECTION_TIMEOUT=10\n",
       [](const TSettings& s) {
         // The INI value is in seconds; 10 becomes 10000 ms both in the string and in
         // ConnectParams.
         EXPECT_EQ(Piece(s.DB.ConnectString.str(), "Connection Timeout"), "10000");
         EXPECT_EQ(ConnectParams(s.DB).timeoutMs, 10000);
       }},
      {"timeout ten takes the default", "[COM-ENV]\nDB_CONNECTION_TIMEOUT=ten\n",
       [](const TSettings& s) {
         // "ten" is no integer for ParseIniInteger, so the 3000 ms default stays and loading does
         // not fail.
         EXPECT_EQ(Piece(s.DB.ConnectString.str(), "Connection Timeout"), "3000");
       }},
      {"timeout hexadecimal", "[COM-ENV]\nDB_CONNECTION_TIMEOUT=$A\n",
       [](const TSettings& s) {
         // "$A" is hexadecimal 10, giving the same 10000 ms as the decimal row.
         EXPECT_EQ(Piece(s.DB.ConnectString.str(), "Connection Timeout"), "10000");
       }},
      {"RC_URL wins over RC_IP", "[COM-ENV]\nRC_URL=rc.local\nRC_IP=10.0.0.5\n",
       [](const TSettings& s) { EXPECT_EQ(s.RCInfo.Host, "rc.local"); }},
      {"empty RC_URL falls back to RC_IP", "[COM-ENV]\nRC_URL=\nRC_IP=10.0.0.5\n",
       [](const TSettings& s) { EXPECT_EQ(s.RCInfo.Host, "10.0.0.5"); }},
      {"periods in seconds", "[COM-ENV]\nRC_MNTR_PERIOD=3\nRC_MNTR_RETRYPERIOD=2\n",
       [](const TSettings& s) {
         // Periods are written in seconds and stored in milliseconds: 3 becomes 3000 and 2 becomes
         // 2000.
         EXPECT_EQ(s.RCInfo.MonitoringPeriod, 3000);
         EXPECT_EQ(s.RCInfo.MonitoringRetryPeriod, 2000);
       }},
      {"a period of 0 polls without pause", "[COM-ENV]\nRC_MNTR_PERIOD=0\nRC_MNTR_RETRYPERIOD=-1\n",
       [](const TSettings& s) {
         // Both 0 and -1 come out as kMinMonitoringWaitMs rather than as a zero or negative wait.
         EXPECT_EQ(s.RCInfo.MonitoringPeriod, kMinMonitoringWaitMs);
         EXPECT_EQ(s.RCInfo.MonitoringRetryPeriod, kMinMonitoringWaitMs);
       }},
      {"ports at both ends", "[COM-ENV]\nAPP_CTRL_PORT=1\nRC_MNTR_PORT=65535\n",
       [](const TSettings& s) {
         // 1 and 65535 are the two ends of the range that PortOutOfRangeStopsLoadingAndNamesItsKey
         // enforces.
         EXPECT_EQ(s.AppCtrlPort, 1);
         EXPECT_EQ(s.RCInfo.MonitoringPort, 65535);
       }},
      {"RC_BIG_ENDIAN=1", "[COM-ENV]\nRC_BIG_ENDIAN=1\n",
       [](const TSettings& s) { EXPECT_TRUE(s.RCInfo.TEST_IsBigEndian()); }},
      {"RC_BIG_ENDIAN=0x1", "[COM-ENV]\nRC_BIG_ENDIAN=0x1\n",
       [](const TSettings& s) { EXPECT_TRUE(s.RCInfo.TEST_IsBigEndian()); }},
      {"RC_BIG_ENDIAN=true is no integer", "[COM-ENV]\nRC_BIG_ENDIAN=true\n",
       [](const TSettings& s) { EXPECT_FALSE(s.RCInfo.TEST_IsBigEndian()); }},
      {"GEOMETRY_FUNC=0", "[COM-ENV]\nGEOMETRY_FUNC=0\n",
       [](const TSettings& s) { EXPECT_FALSE(s.DB.Geometry); }},
      {"DB_QUERY_TIMEOUT=5", "[COM-ENV]\nDB_QUERY_TIMEOUT=5\n",
       [](const TSettings& s) { EXPECT_EQ(s.DB.QueryTimeout, 5); }},
      {"25-character USER_ID cut to 20", "[ORACLE]\nUSER_ID=ABCDEFGHIJKLMNOPQRSTUVWXY\n",
       [](const TSettings& s) {
         // 25 characters are cut to the first 20; in the next row, seven three-byte characters (21
         // bytes) keep only six (18 bytes), because a 20-byte cut would split the seventh.
         EXPECT_EQ(Piece(s.DB.ConnectString.str(), "User ID"), "ABCDEFGHIJKLMNOPQRST");
       }},
      {"multi-byte USER_ID cut on a character boundary", "[ORACLE]\nUSER_ID=가나다라마바사\n",
       [](const TSettings& s) { EXPECT_EQ(s.DB.UserID.str(), "가나다라마바"); }},
      {"quotes and blanks around a value", "[ORACLE]\nSERVER = \"db host\" \n",
       [](const TSettings& s) { EXPECT_EQ(Piece(s.DB.ConnectString.str(), "Server"), "db host"); }},
      {"APP_CTRL_PORT=8080", "[COM-ENV]\nAPP_CTRL_PORT=8080\n",
       [](const TSettings& s) { EXPECT_EQ(s.AppCtrlPort, 8080); }},
      {"LANGUAGE=english", "[L10N]\nLANGUAGE=english\n",
       [](const TSettings& s) { EXPECT_TRUE(IsEnglish(s.Language)); }},
      {"no DB_POOL_SIZE: a connection per operation", "[COM-ENV]\n",
       [](const TSettings& s) { EXPECT_EQ(s.DBPoolSize, 0); }},
      {"DB_POOL_SIZE at its bound", "[COM-ENV]\nDB_POOL_SIZE=1000\n",
       [](const TSettings& s) { EXPECT_EQ(s.DBPoolSize, kMaxDBPoolSize); }},
      {"no TRUSTED_PROXIES: none trusted", "[COM-ENV]\n",
       [](const TSettings& s) { EXPECT_TRUE(s.TrustedProxies.empty()); }},
      {"TRUSTED_PROXIES of both kinds", "[COM-ENV]\nTRUSTED_PROXIES=10.0.0.5, ::1\n",
       [](const TSettings& s) { EXPECT_EQ(s.TrustedProxies.size(), 2u); }},
      {"no client shares, rate or budget: the defaults", "[COM-ENV]\n",
       [](const TSettings& s) {
         // Without these keys, the shares and the budget are 0 and the send rate is 65 536; the
         // next row shows that a written 0 is accepted as well.
         EXPECT_EQ(s.MaxClientConnections, 0);
         EXPECT_EQ(s.MaxClientStreams, 0);
         EXPECT_EQ(s.MinSendRate, 65'536);
         EXPECT_EQ(s.AnswerBudgetMB, 0);
       }},
      {"client shares, rate and budget set",
       "[COM-ENV]\nMAX_CLIENT_CONNECTIONS=200\nMAX_CLIENT_STREAMS=20\nMIN_SEND_RATE=0\n"
       "ANSWER_BUDGET_MB=64\n",
       [](const TSettings& s) {
         EXPECT_EQ(s.MaxClientConnections, 200);
         EXPECT_EQ(s.MaxClientStreams, 20);
         EXPECT_EQ(s.MinSendRate, 0);
         EXPECT_EQ(s.AnswerBudgetMB, 64);
       }},
      {"first occurrence of a key wins", "[COM-ENV]\nAPP_CTRL_PORT=1\nAPP_CTRL_PORT=2\n",
       [](const TSettings& s) { EXPECT_EQ(s.AppCtrlPort, 1); }},
  };
  // ASSERT_EQ returns from the whole test, so a row whose load fails skips every later row;
  // SCOPED_TRACE names that row in the failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSettings s;
    ASSERT_EQ(Load(c.ini, s), "");
    c.check(s);
  }
}

TEST_F(ConfigurationTest, UnknownLanguageStopsBeforeThePort) {
  TSettings s;
  // A language outside the list throws before [COM-ENV] is read, so the port keeps its default
  // 12022.
  EXPECT_EQ(Load("[L10N]\nLANGUAGE=French\n[COM-ENV]\nAPP_CTRL_PORT=8080\n", s),
            "Language name shall be included in LangNames property!");
  EXPECT_EQ(s.AppCtrlPort, 12022);
}

// A port that would wrap (70000 to 4464, -1 to 65535) or become the system's
// choice (0) must stop start-up, naming its key.
TEST_F(ConfigurationTest, PortOutOfRangeStopsLoadingAndNamesItsKey) {
  for (const char* key : {"APP_CTRL_PORT", "RC_MNTR_PORT"}) {
    // 65536 is the first value past the range; it would wrap to 0.
    for (const char* value : {"70000", "65536", "0", "-1"}) {
      TSettings s;
      EXPECT_EQ(Load(std::string("[COM-ENV]\n") + key + "=" + value + "\n", s),
                std::string("[COM-ENV] ") + key + ": " + value + " is not a port (1 to 65535)");
    }
  }
}

// 0, the system's choice, only for a caller who is told the port it got.
TEST_F(ConfigurationTest, PortZeroIsTakenOnlyWithAPortFile) {
  // One settings object across three loads: without a port file 0 fails; once env_.portFile is
  // set, 0 is taken and the environment is copied into s.Environment; RC_MNTR_PORT=0 still fails,
  // because the port file covers APP_CTRL_PORT only.
  const std::string zero = "[COM-ENV]\nAPP_CTRL_PORT=0\n";
  TSettings s;
  EXPECT_EQ(Load(zero, s), "[COM-ENV] APP_CTRL_PORT: 0 is not a port (1 to 65535)");
  env_.portFile = dir_.path() / "port";
  EXPECT_EQ(Load(zero, s), "");
  EXPECT_EQ(s.AppCtrlPort, 0);
  EXPECT_EQ(s.Environment.portFile, dir_.path() / "port");
  EXPECT_EQ(Load("[COM-ENV]\nRC_MNTR_PORT=0\n", s),
            "[COM-ENV] RC_MNTR_PORT: 0 is not a port (1 to 65535)");
}

TEST_F(ConfigurationTest, PoolSizeOutOfRangeStopsLoading) {
  // -1 and 1001 sit just outside 0 to 1000; 1000 itself passes as kMaxDBPoolSize in EdgeCases.
  for (const char* value : {"-1", "1001"}) {
    TSettings s;
    EXPECT_EQ(Load(std::string("[COM-ENV]\nDB_POOL_SIZE=") + value + "\n", s),
              std::string("[COM-ENV] DB_POOL_SIZE: ") + value + " is not a pool size (0 to 1000)");
  }
}

TEST_F(ConfigurationTest, ANegativeShareRateOrBudgetStopsLoading) {
  // Each key accepts 0, as EdgeCases shows, but -1 stops loading with "is negative".
  for (const char* key :
       {"MAX_CLIENT_CONNECTIONS", "MAX_CLIENT_STREAMS", "MIN_SEND_RATE", "ANSWER_BUDGET_MB"}) {
    TSettings s;
    EXPECT_EQ(Load(std::string("[COM-ENV]\n") + key + "=-1\n", s),
              std::string("[COM-ENV] ") + key + ": -1 is negative");
  }
}

// The live layers are reused for 3 s unless their key says otherwise; any
// operation may be given a time; 0 turns reuse off and a negative one stops.
TEST_F(ConfigurationTest, AnswerReuseTimesByOperation) {
  using std::chrono::milliseconds;
  // An empty text gives LinkDS and Tfdt their 3000 ms; LinkDS=0 drops LinkDS from the map,
  // Node=500 adds an operation that has no default, and Tfdt keeps 3000.
  const struct {
    const char* section;
    TSharedAnswers::TReuseTimes times;
  } cases[] = {
      {"", {{"LinkDS", milliseconds(3000)}, {"Tfdt", milliseconds(3000)}}},
      {"[ANSWER-REUSE]\nLinkDS=0\nNode=500\n",
       {{"Node", milliseconds(500)}, {"Tfdt", milliseconds(3000)}}},
  };
  for (const auto& c : cases) {
    TSettings s;
    ASSERT_EQ(Load(c.section, s), "");
    EXPECT_EQ(s.AnswerReuse, c.times) << c.section;
  }
  TSettings s;
  // A negative time stops the load and names both the section and the key.
  EXPECT_EQ(Load("[ANSWER-REUSE]\nTfdt=-1\n", s), "[ANSWER-REUSE] Tfdt: -1 is negative");
}

TEST_F(ConfigurationTest, ATrustedProxyThatIsNoAddressStopsLoading) {
  TSettings s;
  // The list is split on blanks, and on commas as EdgeCases shows; the address before haproxy
  // passes, and the first word that is no address is named.
  EXPECT_EQ(Load("[COM-ENV]\nTRUSTED_PROXIES=10.0.0.5 haproxy\n", s),
            "[COM-ENV] TRUSTED_PROXIES: haproxy is not an IP address");
}

TEST_F(ConfigurationTest, BadPasswordNamesItsKey) {
  TSettings s;
  // USER_PW must be text that Decrypt accepts; "plain" fails and the message names [MARIADB]
  // USER_PW.
  const std::string failure = Load("[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nUSER_PW=plain\n", s);
  EXPECT_NE(failure.find("[MARIADB] USER_PW"), std::string::npos) << failure;
  // With the key source pointing at a file that does not exist, a MariaDB load fails even without
  // USER_PW, and the message names HALVARD_CIPHER_KEY.
  env_.cipherKey = {.keyFile = dir_.path() / "absent.key"};
  const std::string noKey = Load("[DBMS]\nDBMS_TYPE=MARIADB\n", s);
  EXPECT_NE(noKey.find("HALVARD_CIPHER_KEY"), std::string::npos) << noKey;
}

TEST_F(ConfigurationTest, ReloadRCSettingsKeepsValuesWithoutAFile) {
  TSettings s;
  ASSERT_EQ(Load("[COM-ENV]\nRC_IP=10.0.0.5\n", s), "");
  // The file is rewritten after loading; ReloadRCSettings reads only into RCInfo and returns true.
  std::ofstream(dir_.path() / kIniFileName) << "[COM-ENV]\nRC_IP=10.0.0.6\nRC_BIG_ENDIAN=1\n";
  EXPECT_TRUE(ReloadRCSettings(dir_.path() / kIniFileName, s.RCInfo));
  EXPECT_EQ(s.RCInfo.Host, "10.0.0.6");
  EXPECT_TRUE(s.RCInfo.TEST_IsBigEndian());
  std::filesystem::remove(dir_.path() / kIniFileName);
  // Without a file it returns false and leaves RCInfo as the last read set it.
  EXPECT_FALSE(ReloadRCSettings(dir_.path() / kIniFileName, s.RCInfo));
  EXPECT_EQ(s.RCInfo.Host, "10.0.0.6");
}

// Velmora.ini as an editor on Windows may save it: UTF-16 with its byte order
// mark in either order, and any of the three line ends.
TEST_F(ConfigurationTest, IniFileInEveryEncodingAndLineEnd) {
  // The RC_IP value holds Hangul and an emoji outside the basic plane, so UTF-16 decoding has to
  // join a surrogate pair.
  const std::vector<std::string> lines = {"[COM-ENV]", "APP_CTRL_PORT=8080", "RC_IP=신호🚦"};
  const std::vector<std::u16string> wide = {u"[COM-ENV]", u"APP_CTRL_PORT=8080", u"RC_IP=신호🚦"};
  const auto narrow = [&](const std::string& eol) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + eol;
    return bytes;
  };
  const auto utf16 = [&](std::u16string_view eol, bool bigEndian) {
    // The byte order mark comes first: FE FF for big endian, FF FE for little endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const auto& line : wide)
      for (const char16_t unit : line + std::u16string(eol)) {
        // Each 16-bit unit is split into its high and low byte, and the high byte is written first
        // for big endian.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
      }
    return bytes;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"UTF-8, LF", narrow("\n")},
      {"UTF-8, CR LF", narrow("\r\n")},
      {"UTF-8, CR only", narrow("\r")},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + narrow("\r\n")},
      {"UTF-16 LE, CR LF", utf16(u"\r\n", false)},
      {"UTF-16 BE, CR LF", utf16(u"\r\n", true)},
      {"UTF-16 LE, CR only", utf16(u"\r", false)},
      {"UTF-16 BE, LF", utf16(u"\n", true)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Binary mode writes the bytes exactly as built, line ends included.
    std::ofstream(dir_.path() / kIniFileName, std::ios::binary) << bytes;
    const TIniFile ini(dir_.path() / kIniFileName);
    EXPECT_EQ(ini.ReadInteger("COM-ENV", "APP_CTRL_PORT", 0), 8080);
    EXPECT_EQ(ini.ReadString("COM-ENV", "RC_IP", ""), "신호🚦");
  }
  // A lone surrogate or an odd last byte reads as U+FFFD, never as a failure.
  const TIniFile broken =
      TIniFile::TEST_FromText(std::string("\xFF\xFE[\0A\0]\0\n\0K\0=\0\x00\xD8x\0y", 19));
  // Both bad pieces read as EF BF BD, the UTF-8 form of U+FFFD, on either side of the x.
  EXPECT_EQ(broken.ReadString("A", "K", "-"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

// A file that holds no section gives every default; the operator is told.
TEST_F(ConfigurationTest, IniFileWithoutAnySectionIsSaidOnStandardError) {
  // A key before any section and an empty file both count as holding no section; a comment line
  // before [COM-ENV] does not.
  const std::pair<const char*, bool> cases[] = {
      {"APP_CTRL_PORT=8080\n", true}, {"", true}, {"; a comment\n[COM-ENV]\n", false}};
  for (const auto& [text, said] : cases) {
    SCOPED_TRACE(text);
    std::ofstream(dir_.path() / kIniFileName) << text;
    ::testing::internal::CaptureStderr();
    // The message is written while TIniFile is constructed, so the capture wraps only the
    // constructor.
    const TIniFile ini(dir_.path() / kIniFileName);
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.find("holds no section") != std::string::npos, said) << error;
    if (said) {
      EXPECT_NE(error.find(kIniFileName), std::string::npos) << error;
    }
  }
}

TEST(IniIntegerTest, Forms) {
  // Decimal accepts a sign; 0x and 0X take hex digits in either case; $ also marks hex, with the
  // sign placed before it. Hex wraps into 32 bits, so $FFFFFFFF is -1, while decimal past
  // INT32_MAX gives nullopt, as do empty text, words, fractions, a bare 0x and inner blanks.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"10", 10},
      {"-7", -7},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"", std::nullopt},
      {"ten", std::nullopt},
      {"1.5", std::nullopt},
      {"0x", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseIniInteger(text), expected) << text;
}

// Up to 15 bytes keep the one-block form of every existing USER_PW value;
// longer passwords, up to the settings' 32 bytes, take as many blocks as they need.
TEST(CipherTest, EncryptThenDecryptRoundTrips) {
  const TCipherKeySource key{.hexKey = kTestKey};
  const struct {
    std::string password;
    std::size_t textSize;
  } cases[] = {{"", 24},
               {"scs", 24},
               {"p@ss;word=1", 24},
               {"123456789012345", 24},
               {"1234567890123456", 44},
               {std::string(31, 'x'), 44},
               {std::string(32, 'y'), 64}};
  // Up to 15 bytes give 24 characters, 16 to 31 bytes give 44, and 32 bytes give 64, so each added
  // block adds 20 characters.
  for (const auto& c : cases) {
    const std::string text = Encrypt(c.password, key);
    EXPECT_EQ(text.size(), c.textSize) << c.password;
    EXPECT_EQ(Decrypt(text, key), c.password);
  }
  // The built-in default passwords decrypt to scs and scsdb, the passwords in the default Oracle
  // and MariaDB connect strings.
  EXPECT_EQ(Decrypt(kDefaultPasswordA, key), "scs");
  EXPECT_EQ(Decrypt(kDefaultPasswordB, key), "scsdb");
  // 33 bytes is past the settings' 32-byte bound, so Encrypt throws instead of producing text.
  EXPECT_THROW(Encrypt(std::string(33, 'z'), key), TCipherError);
  // Not base64, well-formed base64 of the one-block length, empty text, a lone '=', 20 characters
  // and 68 characters: each one throws TCipherError.
  for (const char* bad :
       {"not base64 at all!!!!!!!", "AAAAAAAAAAAAAAAAAAAAAA==", "", "=", "AAAAAAAAAAAAAAAAAAAA",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})
    EXPECT_THROW(Decrypt(bad, key), TCipherError) << bad;
}

}  // namespace
}  // namespace hvd
