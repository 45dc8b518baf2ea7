// Static files and the client proxy script, asked of the file route directly
// (what it takes, with which status, type and bytes) and, where the wire
// matters (HEAD, 304, the route order), through a running server.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/beast/http/field.hpp>

#include "fake_service_host.h"
#include "http/http_date.h"
#include "http/http_server.h"
#include "http/page_security_headers.h"
#include "http/proxy_script.h"
#include "http/web_file_dispatcher.h"
#include "http_client.h"
#include "test_paths.h"

namespace hvd {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

// The page the running server answers with when no route takes a request; the route-order checks
// compare against it.
constexpr std::string_view kDefaultPageText =
    "<html><head><title>DataSnap Server</title></head><body>DataSnap Server</body></html>";

// Parent folders are made first so fixtures can sit at any depth; binary mode writes bytes such as
// the BOM unchanged.
void WriteFile(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes, used for the fixture proxy script and the shipped config.js.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void SetModified(const fs::path& p, fs::file_time_type time) { fs::last_write_time(p, time); }

// Builds a request in memory for the file route, with no socket; version 11 is HTTP/1.1, and
// headers are set by name.
THttpRequest Request(std::string_view method, std::string_view target,
                     const test::THeaders& headers = {}) {
  THttpRequest req;
  req.method_string(ToBeast(method));
  req.target(ToBeast(target));
  req.version(11);
  for (const auto& [name, value] : headers) req.set(ToBeast(name), value);
  return req;
}

// What the route answered, in one comparable shape.
struct TOutcome {
  // False when the route returned no answer, that is, it declined and left the request to later
  // routes; the other fields then stay at their defaults.
  bool taken = false;
  unsigned status = 0;
  std::string contentType;
  std::string body;
  // Set only for answers backed by an open file, so a test can prove no file was opened at all.
  bool isFile = false;
  // The console headers of a page: policy, framing, referrer.
  std::string pageHeaders;
};

// Joins the three headers with " | " so one comparison checks them all; a missing header reads as
// empty, so a file with none gives " |  | ".
template <class TFields>
std::string PageHeadersOf(const TFields& fields) {
  return std::string(ToStd(fields["Content-Security-Policy"])) + " | " +
         std::string(ToStd(fields[http::field::x_frame_options])) + " | " +
         std::string(ToStd(fields["Referrer-Policy"]));
}

// The bytes a file answer stands for: its range of the open file.
std::string ReadFileBody(TFileResponse& res) {
  // The body is an open file plus an offset and a size; seeking to the offset matters because an
  // answer may start past the file's first byte, as with the BOM of bom.html.
  auto& body = res.body();
  boost::beast::error_code ec;
  body.file().seek(body.offset(), ec);
  std::string out(static_cast<std::size_t>(body.size()), '\0');
  std::size_t got = 0;
  // Reads until the size is filled; a zero read stops at an early end of file, and the string is
  // cut to what was got.
  while (!ec && got < out.size()) {
    const std::size_t n = body.file().read(out.data() + got, out.size() - got, ec);
    if (n == 0) break;
    got += n;
  }
  if (ec) throw boost::system::system_error(ec);
  out.resize(got);
  return out;
}

// An empty optional means the route declined; otherwise the variant holds either a file answer or
// an in-memory one, and both are read into the same shape.
TOutcome Outcome(std::optional<THttpAnswer> answer) {
  TOutcome o;
  if (!answer) return o;
  o.taken = true;
  if (auto* file = std::get_if<TFileResponse>(&*answer)) {
    o.isFile = true;
    o.status = static_cast<unsigned>(file->result());
    o.contentType = std::string(ToStd((*file)[http::field::content_type]));
    o.body = ReadFileBody(*file);
    o.pageHeaders = PageHeadersOf(*file);
  } else {
    auto& res = std::get<THttpResponse>(*answer);
    o.status = static_cast<unsigned>(res.result());
    o.contentType = std::string(ToStd(res[http::field::content_type]));
    o.body = res.body();
    o.pageHeaders = PageHeadersOf(res);
  }
  return o;
}

// The program's folder with a few front-end files, a secret beside it, and
// an executable that the proxy script is compared with.
class StaticFilesTest : public ::testing::Test {
 protected:
  // Fixtures cover listed and unlisted extensions, a templates folder at the root and one nested
  // under www, a secret outside the root reached by links out, and links inside the root that are
  // relative, absolute, or lead into templates.
  void SetUp() override {
    WriteFile(root_ / "js/app.js", "var app = 1;");
    WriteFile(root_ / "templates/x.html", "<p>template</p>");
    WriteFile(root_ / "www/templates/y.html", "<p>nested template</p>");
    WriteFile(root_ / "bom.html", "\xEF\xBB\xBF<p>\xED\x95\x9C</p>");
    WriteFile(root_ / "plain.css", "body{}");
    WriteFile(root_ / "img/LOGO.PNG", "\x89PNG");
    WriteFile(root_ / "readme.txt", "not served");
    WriteFile(root_ / "Velmora.ini", "[DBMS]");
    WriteFile(root_ / "halvard",
              "\x7F"
              "ELF");
    WriteFile(dir_.path() / "secret.html", "SECRET");
    fs::create_symlink(dir_.path() / "secret.html", root_ / "out.html");
    fs::create_symlink(dir_.path(), root_ / "outdir");
    fs::create_symlink("js/app.js", root_ / "in.js");
    fs::create_symlink(root_ / "js/app.js", root_ / "absolute.js");
    fs::create_symlink("templates/x.html", root_ / "template-link.html");
    fs::create_symlink("templates", root_ / "templates-link");
    // The executable's time is set to now so the proxy script can later be made an hour newer or
    // older than it.
    SetModified(root_ / "halvard", fs::file_time_type::clock::now());
  }

  // Calls the dispatcher directly, so status, type and body are seen without any wire framing.
  TOutcome Get(std::string_view target, const test::THeaders& headers = {},
               std::string_view method = "GET") {
    return Outcome(files_.Dispatch(Request(method, target, headers)));
  }

  // Members initialise in declaration order: dir_ before root_, and made_ creates the root before
  // files_ is built on it.
  test::TempDir dir_;
  fs::path root_ = dir_.path() / "app";
  bool made_ = fs::create_directories(root_);
  TWebFileDispatcher files_{TWebFileRoot{root_, root_ / "halvard"}};
};

// taken false means the route declines; a request it takes but cannot serve, such as a missing
// file or an absolute link, is 404.
TEST_F(StaticFilesTest, TakesOnlyGetAndHeadOfTableExtensionsOutsideTemplates) {
  struct TCase {
    const char* fault;
    std::string method, target;
    bool taken;
    unsigned status;
    std::string contentType, body;
  };
  const std::vector<TCase> cases = {
      {"script not served with its type", "GET", "/js/app.js", true, 200, "text/javascript",
       "var app = 1;"},
      {"style sheet type", "GET", "/plain.css", true, 200, "text/css", "body{}"},
      {"extension compared with case", "GET", "/img/LOGO.PNG", true, 200, "image/x-png", "\x89PNG"},
      {"BOM sent or charset missing", "GET", "/bom.html", true, 200, "text/html; charset=utf-8",
       "<p>\xED\x95\x9C</p>"},
      {"query string taken as part of the name", "GET", "/js/app.js?v=3", true, 200,
       "text/javascript", "var app = 1;"},
      {"encoded name not decoded", "GET", "/js/%61pp.js", true, 200, "text/javascript",
       "var app = 1;"},
      {"link inside the folder refused", "GET", "/in.js", true, 200, "text/javascript",
       "var app = 1;"},
      {"missing file not 404", "GET", "/missing.css", true, 404, "", ""},
      {"absolute link followed (it could lead anywhere)", "GET", "/absolute.js", true, 404, "", ""},
      {"folder served as a file", "GET", "/js.js/", false, 0, "", ""},
      {"templates folder served", "GET", "/templates/x.html", false, 0, "", ""},
      {"templates mask case", "GET", "/TEMPLATES/x.html", false, 0, "", ""},
      {"templates mask dodged by a double slash", "GET", "//templates/x.html", false, 0, "", ""},
      {"templates mask dodged by a dot segment", "GET", "/./templates/x.html", false, 0, "", ""},
      {"templates reached through a link to a file", "GET", "/template-link.html", false, 0, "",
       ""},
      {"templates reached through a link to the folder", "GET", "/templates-link/x.html", false, 0,
       "", ""},
      {"mask applied below the root", "GET", "/www/templates/y.html", true, 200, "text/html",
       "<p>nested template</p>"},
      {"unlisted extension served", "GET", "/readme.txt", false, 0, "", ""},
      {"configuration served", "GET", "/Velmora.ini", false, 0, "", ""},
      {"executable served", "GET", "/halvard", false, 0, "", ""},
      {"POST served", "POST", "/js/app.js", false, 0, "", ""},
      {"PUT served", "PUT", "/js/app.js", false, 0, "", ""},
  };
  // Status is compared only when both sides took the request, and type and body only for a 200.
  for (const auto& c : cases) {
    const TOutcome o = Get(c.target, {}, c.method);
    EXPECT_EQ(o.taken, c.taken) << c.fault;
    if (!c.taken || !o.taken) continue;
    EXPECT_EQ(o.status, c.status) << c.fault;
    if (c.status == 200) {
      EXPECT_EQ(o.contentType, c.contentType) << c.fault;
      EXPECT_EQ(o.body, c.body) << c.fault;
    }
  }
}

// Ways out of the folder: dot segments, encoded slashes and backslashes, `%u` escapes, double
// encoding, NUL bytes, matrix-style ";" and links pointing outside.
TEST_F(StaticFilesTest, NeverServesAByteFromOutsideTheFolder) {
  const std::vector<std::string> attempts = {
      "/../secret.html",           "/js/../../secret.html",
      "/%2e%2e/secret.html",       "/%2E%2E%2Fsecret.html",
      "/js/..%2F..%2Fsecret.html", "/..%5Csecret.html",
      "/js\\..\\..\\secret.html",  "/%u002e%u002e/secret.html",
      "/./../secret.html",         "//../secret.html",
      "/%252e%252e/secret.html",   "/secret.html%00.js",
      "/%00/../secret.html",       "/out.html",
      "/outdir/secret.html",       "/outdir/../app/js/app.js",
      "/.%2e/secret.html",         "/..;/secret.html",
  };
  // Whatever the answer, it is never file-backed and never holds the secret's bytes; if the route
  // takes the request at all, only 400 or 404 are allowed.
  for (const auto& target : attempts) {
    const TOutcome o = Get(target);
    EXPECT_FALSE(o.isFile) << target;
    EXPECT_EQ(o.body.find("SECRET"), std::string::npos) << target;
    if (o.taken) {
      EXPECT_TRUE(o.status == 400 || o.status == 404) << target << " answered " << o.status;
    }
  }
  // A link out must give 404, not 400, so it cannot be told apart from a file that is not there.
  EXPECT_EQ(Get("/out.html").status, 404u)
      << "a link out of the folder must look like a missing file";
}

// Last-Modified carries whole seconds while file times are finer, so a date equal to the header
// must still count as not modified.
TEST_F(StaticFilesTest, RevalidationAnswers304WithinOneSecondOfTheFileTime) {
  TFileResponse first = std::get<TFileResponse>(*files_.Dispatch(Request("GET", "/js/app.js")));
  const std::string lastModified(ToStd(first[http::field::last_modified]));
  ASSERT_TRUE(ParseHttpDate(lastModified)) << lastModified;

  const TOutcome same = Get("/js/app.js", {{"If-Modified-Since", lastModified}});
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.contentType, "text/javascript");
  EXPECT_EQ(same.body, "");

  // Two seconds before the sent date is older than the file, so the whole body comes again with
  // 200.
  const auto older = FormatHttpDate(*ParseHttpDate(lastModified) - std::chrono::seconds{2});
  EXPECT_EQ(Get("/js/app.js", {{"If-Modified-Since", older}}).status, 200u)
      << "a changed file must be sent again";
  // A date that does not parse is treated as absent, giving 200.
  EXPECT_EQ(Get("/js/app.js", {{"If-Modified-Since", "yesterday"}}).status, 200u)
      << "an unreadable date";
  // Beyond the file clock's range; the sanitizer build catches an overflow in the comparison.
  for (const char* far : {"Sun, 13 Dec 1013 10:00:00 GMT", "Tue, 21 Sep 1677 00:12:44 GMT",
                          "Fri, 31 Dec 9999 23:59:59 GMT"})
    EXPECT_EQ(Get("/js/app.js", {{"If-Modified-Since", far}}).status, 200u) << far;
}

// The policy is built from config.js text: img-src gains the origin of tileUrl and connect-src the
// baseUrl. A `{s}` subdomain becomes a wildcard, a placeholder inside a name keeps only the
// scheme, a scheme-relative URL gives the host alone, and relative URLs, other schemes and
// commented lines add nothing.
TEST(PageSecurityHeaders, TheTileServerAndTheRestServerComeFromTheConfigScript) {
  constexpr std::string_view kPolicyStart =
      "default-src 'self'; script-src 'self'; style-src 'self'; ";
  constexpr std::string_view kPolicyEnd =
      "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
  struct TCase {
    const char* what;
    std::string script;
    std::string images;    // the img-src directive
    std::string requests;  // the connect-src directive
  };
  // The shipped config.js holds its tile example only in a comment, so it must give the same
  // policy as no file.
  const std::string kShipped = ReadFile(test::SourceDir() / "www/js/config.js");
  const std::vector<TCase> cases = {
      {"the shipped config.js: no tiles (the example is a comment)", kShipped,
       "img-src 'self' data:", "connect-src 'self'"},
      {"no config.js", "", "img-src 'self' data:", "connect-src 'self'"},
      {"a tile server", R"(  tileUrl: "https://tiles.example.org/{z}/{x}/{y}.png",)",
       "img-src 'self' data: https://tiles.example.org", "connect-src 'self'"},
      {"subdomains and a port, in single quotes",
       "tileUrl:'https://{s}.tile.example.net:8443/{z}/{x}/{y}.png'",
       "img-src 'self' data: https://*.tile.example.net:8443", "connect-src 'self'"},
      {"a placeholder inside the name: the scheme only",
       R"(tileUrl: "https://tile{s}.example.net/{z}.png")",
       "img-src 'self' data: https:", "connect-src 'self'"},
      {"scheme-relative", R"(tileUrl: "//tiles.example.org/{z}.png")",
       "img-src 'self' data: tiles.example.org", "connect-src 'self'"},
      {"relative to the page", R"(tileUrl: "tiles/{z}/{x}/{y}.png")",
       "img-src 'self' data:", "connect-src 'self'"},
      {"another scheme", R"(tileUrl: "ftp://tiles.example.org/x")",
       "img-src 'self' data:", "connect-src 'self'"},
      {"a try at adding a directive", R"(tileUrl: "https://a.example; script-src *",)",
       "img-src 'self' data: https:", "connect-src 'self'"},
      {"commented out", R"(// tileUrl: "https://old.example.org/{z}.png")",
       "img-src 'self' data:", "connect-src 'self'"},
      {"another server for the REST calls", R"(connectionInfo: {baseUrl: "http://10.1.2.3:12022"})",
       "img-src 'self' data:", "connect-src 'self' http://10.1.2.3:12022"},
      {"an IPv6 tile server", R"(tileUrl: "http://[fd00::7]:8080/{z}.png")",
       "img-src 'self' data: http://[fd00::7]:8080", "connect-src 'self'"},
  };
  // Expected policy: the fixed start, img-src, "; ", connect-src, then the fixed end.
  for (const auto& c : cases)
    EXPECT_EQ(PageContentSecurityPolicy(c.script),
              std::string(kPolicyStart) + c.images + "; " + c.requests + std::string(kPolicyEnd))
        << c.what;
}

// A page takes its policy from the config.js in its own folder; bom.html at the root has none, so
// it gets the empty-script policy.
TEST_F(StaticFilesTest, PagesCarryTheConsoleHeadersAndNoOtherFileDoes) {
  WriteFile(root_ / "www/index.html", "<p>map</p>");
  WriteFile(root_ / "www/js/config.js",
            R"(var HVD_MAP_CONFIG = { tileUrl: "https://tiles.example.org/{z}.png" };)");
  const std::string withTiles =
      PageContentSecurityPolicy(R"(tileUrl: "https://tiles.example.org/{z}.png")") +
      " | DENY | same-origin";
  ASSERT_NE(withTiles.find("https://tiles.example.org"), std::string::npos);

  EXPECT_EQ(Get("/www/index.html").pageHeaders, withTiles);
  // A double slash and a dot segment are normalised before config.js is looked up beside the page.
  EXPECT_EQ(Get("/www//./index.html").pageHeaders, withTiles) << "the page's folder, normalised";
  TFileResponse first =
      std::get<TFileResponse>(*files_.Dispatch(Request("GET", "/www/index.html")));
  const std::string lastModified(ToStd(first[http::field::last_modified]));
  // A 304 of a page still carries the page headers.
  const TOutcome revalidated = Get("/www/index.html", {{"If-Modified-Since", lastModified}});
  EXPECT_EQ(revalidated.status, 304u);
  EXPECT_EQ(revalidated.pageHeaders, withTiles) << "a 304 of a page";
  // A page with no config.js beside it: its own origin only.
  EXPECT_EQ(Get("/bom.html").pageHeaders, PageContentSecurityPolicy("") + " | DENY | same-origin");
  // Scripts, style sheets, images and config.js itself carry none of the three headers.
  for (const char* other : {"/js/app.js", "/plain.css", "/img/LOGO.PNG", "/www/js/config.js"})
    EXPECT_EQ(Get(other).pageHeaders, " |  | ") << other;
}

// Three date layouts are read, and output is always the first; the first case round-trips exactly.
TEST(HttpDate, ReadsTheThreeFormsAndWritesTheFirst) {
  const auto t = *ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), t);
  // The fixed layout's length, not its digits.
  EXPECT_EQ(ParseHttpDate("Sun,  6 Nov 1994 08:49:37 GMT"), t);
  // Rejected: empty input, an impossible day, a missing zone, an unknown month, hour 25 and
  // trailing text.
  for (const char* bad : {"", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37",
                          "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                          "Sun, 06 Nov 1994 08:49:37 GMT trailing"}) {
    EXPECT_FALSE(ParseHttpDate(bad)) << bad;
  }
}

// The proxy script, written by hand from how the generated script must read:
// header, one constructor, per operation its comment, member and _URL member,
// then the class list.
std::string ExpectedProxyScript() {
  // The fixture is kept beside the tests and must match ProxyScriptText byte for byte.
  return ReadFile(test::SourceDir() / "tests/http/fixtures/serverfunctions.js");
}

TEST_F(StaticFilesTest, ProxyScriptIsMadeWhenMissingOrOlderThanTheProgram) {
  // Checked first, so a later mismatch points at the file route rather than the generator.
  ASSERT_EQ(ProxyScriptText(), ExpectedProxyScript());
  fs::create_directories(root_ / "www/js");
  const fs::path script = root_ / "www/js/serverfunctions.js";

  // The script file does not exist yet: it is made from ProxyScriptText and served.
  TOutcome o = Get("/www/js/serverfunctions.js");
  EXPECT_EQ(o.status, 200u);
  EXPECT_EQ(o.contentType, "text/javascript");
  EXPECT_EQ(o.body, ExpectedProxyScript()) << "a missing script not made";

  WriteFile(script, "// edited by hand");
  // An hour newer than the executable, so a hand-edited script is kept as it is.
  SetModified(script, fs::last_write_time(root_ / "halvard") + std::chrono::hours{1});
  EXPECT_EQ(Get("/www/js/serverfunctions.js").body, "// edited by hand")
      << "a script newer than the program rewritten";

  // An hour older than the executable: the request rewrites it, even through a non-normalised
  // path.
  SetModified(script, fs::last_write_time(root_ / "halvard") - std::chrono::hours{1});
  EXPECT_EQ(Get("/www//./js/serverfunctions.js").body, ExpectedProxyScript())
      << "a stale script not rewritten";
}

// The exact name is made in any folder that exists, wherever a front end keeps
// its scripts; no other spelling and no missing folder ever makes a file (a
// client could otherwise fill the disk with copies).
TEST_F(StaticFilesTest, TheScriptIsMadeInAnyFolderUnderItsExactNameOnly) {
  // Three existing folders; templates is the excluded one.
  fs::create_directories(root_ / "www/js");
  fs::create_directories(root_ / "js");
  fs::create_directories(root_ / "templates");
  // Each existing folder outside templates gets the script under its exact name.
  for (const char* target :
       {"/js/serverfunctions.js", "/www/js/serverfunctions.js", "/serverfunctions.js",
        "/www/serverfunctions.js", "/img/serverfunctions.js"}) {
    const TOutcome o = Get(target);
    EXPECT_EQ(o.status, 200u) << target;
    EXPECT_EQ(o.body, ExpectedProxyScript()) << target;
  }
  // Records where the script now exists, so later checks can prove nothing else was written.
  std::set<fs::path> made;
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (entry.path().filename() == "serverfunctions.js") made.insert(entry.path());
  // A wrong case of the name or a folder, a missing folder or a link out of the root give 404.
  for (const char* target :
       {"/js/ServerFunctions.js", "/www/js/SERVERFUNCTIONS.JS", "/WWW/js/serverfunctions.js",
        "/nowhere/serverfunctions.js", "/outdir/serverfunctions.js"}) {
    EXPECT_EQ(Get(target).status, 404u) << target;
  }
  // The answer is ignored; only the absence of a new file matters here.
  Get("/templates/serverfunctions.js");  // the excluded folder: served nothing, written nothing
  EXPECT_FALSE(fs::exists(root_ / "nowhere")) << "a folder made for the script";
  EXPECT_FALSE(fs::exists(dir_.path() / "serverfunctions.js"))
      << "the script written outside the folder";
  // Names are lowered so any spelling of the script's name that was written is caught.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find("serverfunctions") != std::string::npos) {
      EXPECT_TRUE(made.contains(entry.path())) << "written: " << entry.path();
    }
  }
  // Exactly the five files from the first loop.
  EXPECT_EQ(made.size(), 5u);
}

// A script that cannot be written: the request gets what is there, and the
// failure is logged once, not once per request.
TEST_F(StaticFilesTest, AScriptThatCannotBeWrittenIsLoggedOnce) {
  const fs::path script = root_ / "www/js/serverfunctions.js";
  // A folder in the script's place, aged an hour before the executable, makes every request try to
  // regenerate it and fail.
  fs::create_directories(script);  // a folder in its place: renaming onto it fails
  SetModified(script, fs::last_write_time(root_ / "halvard") - std::chrono::hours{1});
  ::testing::internal::CaptureStderr();
  // The path is a folder, not a file, so each request gets 404.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get("/www/js/serverfunctions.js").status, 404u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  // Counts " ERROR " occurrences; five failed requests must leave one line.
  for (std::size_t at = log.find(" ERROR "); at != std::string::npos;
       at = log.find(" ERROR ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("serverfunctions.js"), std::string::npos) << log;
  // The only entry left is the folder itself: no temporary file stays behind.
  for (const auto& entry : fs::directory_iterator(root_ / "www/js"))
    EXPECT_EQ(entry.path(), script) << "left behind";
}

// Through a running server: what only the wire shows.
TEST_F(StaticFilesTest, OverTheWireHeadCarriesTheLengthAndTheRouteOrderHolds) {
  // Port 0 lets the system pick a free port, read back with BoundPort.
  test::TFakeServiceHost host;
  THttpServer server(host, 0, {}, {}, TWebFileRoot{root_, root_ / "halvard"});
  server.Activate();
  test::TTestClient client(server.BoundPort());

  // HEAD reports the length of "var app = 1;", 12 bytes, with no body.
  const auto head = client.Request("HEAD", "/js/app.js");
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_EQ(ToStd(head[http::field::content_length]), "12");
  EXPECT_EQ(head.body(), "");
  // On the same connection, any body bytes sent after the HEAD would corrupt this answer.
  const auto get =
      client.Request("GET", "/js/app.js");  // the same connection: HEAD sent no stray bytes
  EXPECT_EQ(get.body(), "var app = 1;");
  EXPECT_EQ(ToStd(get[http::field::content_length]), "12");
  // The three-byte mark is skipped by starting the file body past it.
  EXPECT_EQ(client.Request("GET", "/bom.html").body(), "<p>\xED\x95\x9C</p>")
      << "sent from past the mark";

  const auto again =
      client.Request("GET", "/js/app.js",
                     {{"If-Modified-Since", std::string(ToStd(get[http::field::last_modified]))}});
  EXPECT_EQ(again.result(), http::status::not_modified);
  EXPECT_EQ(again.body(), "");
  // A 304 has no Content-Length, yet still carries a Date.
  EXPECT_EQ(again.count(http::field::content_length), 0u) << "a 304 carries no length";
  EXPECT_EQ(again.count(http::field::date), 1u);
  EXPECT_EQ(client.Request("GET", "/js/app.js").body(), "var app = 1;")
      << "the connection survived the 304";

  // The file route declines templates and POST, and no other route takes them, so the default page
  // comes back.
  EXPECT_EQ(client.Request("GET", "/templates/x.html").body(), kDefaultPageText);
  EXPECT_EQ(client.Request("POST", "/js/app.js").body(), kDefaultPageText);
  const auto missing = client.Request("GET", "/missing.css");
  EXPECT_EQ(missing.result(), http::status::not_found);
  // The body is the server's standard error page, which mentions 404.
  EXPECT_NE(missing.body().find("404"), std::string::npos) << "the standard error page";
  // A REST path ending in ".js" goes to the REST route, not the file route, and the method echoes
  // its argument.
  EXPECT_EQ(client.Request("GET", "/datasnap/rest/TServerMethods/EchoString/a.js").body(),
            R"({"result":["a.js"]})");
}

}  // namespace
}  // namespace hvd
