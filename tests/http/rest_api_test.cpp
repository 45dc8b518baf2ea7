// The REST interface and the route order as a client sees them, over a real
// socket: status and exact content for each kind of request.
#include <regex>

#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "http/http_server.h"
#include "http_client.h"

namespace hvd {
namespace {

using test::Fetch;
using test::THeaders;

// Prefix of the REST class path. Every case below that builds on it adds only the operation name
// and its arguments.
constexpr std::string_view kRest = "/datasnap/rest/TServerMethods/";
constexpr std::string_view kDefaultPageText =
    "<html><head><title>DataSnap Server</title></head><body>DataSnap Server</body></html>";

// Each test gets its own server on port 0, with default limits, activated in SetUp. Port() reads
// the port the system actually bound.
class RestApiTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.Activate(); }
  std::uint16_t Port() const { return server_.BoundPort(); }

  test::TFakeServiceHost host_;
  THttpServer server_{host_, 0};
};

// One request and its exact expected answer. fault names the wrong behaviour a failure of the case
// would show, and is printed with it.
struct TCase {
  const char* fault;  // what a failure of this case would mean
  std::string method;
  std::string target;
  THeaders headers;
  unsigned status;
  std::string body;
};

TEST_F(RestApiTest, AnswersEachRequestWithItsStatusAndExactContent) {
  const std::string r(kRest);
  // The cases cover echo and reverse, argument decoding, empty results for null, missing and empty
  // arguments, and 500s with exact texts for argument counts and malformed paths. POST, PUT and
  // DELETE are looked up as update, accept and cancel followed by the operation name. An override
  // header takes effect on POST but not on GET. Other verbs and protocols get 501, and other
  // contexts get 404, with the request escaped as HTML entities. JSON answers escape <, >, & and /
  // in their strings.
  const std::vector<TCase> cases = {
      {"echo does not reach the operation",
       "GET",
       r + "EchoString/abc",
       {},
       200,
       R"({"result":["abc"]})"},
      {"reverse does not reach the operation",
       "GET",
       r + "ReverseString/abc",
       {},
       200,
       R"({"result":["cba"]})"},
      {"blank of the empty feature answer lost",
       "GET",
       r + "Node/126.97,37.55,127.01,37.58",
       {},
       200,
       R"({"result":[" {\"type\":\"FeatureCollection\",\"features\":[]}"]})"},
      {"empty box answer not wrapped as a string",
       "GET",
       r + "NodeList/126.97,37.55,127.01,37.58",
       {},
       200,
       R"({"result":["{\"list\":[]}"]})"},
      {"argument with blanks not decoded",
       "GET",
       r + "EchoString/a%20b,c",
       {},
       200,
       R"({"result":["a b,c"]})"},
      {"plus sign decoded as blank",
       "GET",
       r + "EchoString/a+b%20c",
       {},
       200,
       R"({"result":["a+b c"]})"},
      {"%u escape not decoded",
       "GET",
       r + "EchoString/%uD55C%uAE00",
       {},
       200,
       R"({"result":["\uD55C\uAE00"]})"},
      {"surrogate pair not joined",
       "GET",
       r + "EchoString/%uD83D%uDE00",
       {},
       200,
       R"({"result":["\uD83D\uDE00"]})"},
      {"UTF-8 bytes not read as one character",
       "GET",
       r + "EchoString/%ED%95%9C",
       {},
       200,
       R"({"result":["\uD55C"]})"},
      {"escaped answer not escaped again",
       "GET",
       r + "EchoString/%5CuD55C",
       {},
       200,
       R"({"result":["\\uD55C"]})"},
      {"solidus of an escaped answer",
       "GET",
       r + "EchoString/%5C%2F",
       {},
       200,
       R"({"result":["\\\/"]})"},
      {"upper-case context refused",
       "GET",
       "/DATASNAP/REST/TServerMethods/EchoString/x",
       {},
       200,
       R"({"result":["x"]})"},
      {"query string taken as argument",
       "GET",
       r + "EchoString/abc?foo=bar",
       {},
       200,
       R"({"result":["abc"]})"},
      {"null not the empty text", "GET", r + "EchoString/null", {}, 200, R"({"result":[""]})"},
      {"missing argument not the empty text",
       "GET",
       r + "EchoString",
       {},
       200,
       R"({"result":[""]})"},
      {"empty argument segment", "GET", r + "EchoString//", {}, 200, R"({"result":[""]})"},
      {"operation without argument",
       "GET",
       r + "ReloadLCInfo",
       {},
       200,
       R"({"result":["{\"LCTotal\": 7}"]})"},
      {"too many arguments accepted",
       "GET",
       r + "EchoString/a/b",
       {},
       500,
       R"({"error":"Server method TServerMethods.EchoString consumed only 1 input parameters out of 2. Either call with more parameters or change method definition."})"},
      {"argument passed to an operation that takes none",
       "GET",
       r + "ReloadLCInfo/x",
       {},
       500,
       R"({"error":"Server method TServerMethods.ReloadLCInfo consumed only 0 input parameters out of 1. Either call with more parameters or change method definition."})"},
      {"malformed escape crashes or passes",
       "GET",
       r + "EchoString/%zz",
       {},
       500,
       R"({"error":"Invalid URL encoding in request segment %zz"})"},
      {"cut %u escape",
       "GET",
       r + "EchoString/%u12",
       {},
       500,
       R"({"error":"Invalid URL encoding in request segment %u12"})"},
      {"operation name missing",
       "GET",
       "/datasnap/rest/TServerMethods",
       {},
       500,
       R"({"error":"Invalid request format. \/className\/methodName and eventual parameters expected."})"},
      {"trailing slash taken as empty operation name",
       "GET",
       "/datasnap/rest/TServerMethods/",
       {},
       500,
       R"({"error":"Invalid request format. \/className\/methodName and eventual parameters expected."})"},
      {"empty class name",
       "GET",
       "/datasnap/rest//EchoString/a",
       {},
       500,
       R"({"error":"Invalid request format. \/className\/methodName and eventual parameters expected."})"},
      {"unknown class",
       "GET",
       "/datasnap/rest/TOther/EchoString/a",
       {},
       500,
       R"({"error":"Server class TOther not found."})"},
      {"unknown operation",
       "GET",
       r + "Nothing/a",
       {},
       500,
       R"({"error":"Server method TServerMethods.Nothing not found."})"},
      {"POST calls the operation without prefix",
       "POST",
       r + "NodeList/126.97,37.55,127.01,37.58",
       {},
       500,
       R"({"error":"Server method TServerMethods.updateNodeList not found."})"},
      {"PUT calls the operation without prefix",
       "PUT",
       r + "EchoString/a",
       {},
       500,
       R"({"error":"Server method TServerMethods.acceptEchoString not found."})"},
      {"DELETE calls the operation without prefix",
       "DELETE",
       r + "EchoString/a",
       {},
       500,
       R"({"error":"Server method TServerMethods.cancelEchoString not found."})"},
      {"X-HTTP-Method ignored",
       "POST",
       r + "EchoString/a",
       {{"X-HTTP-Method", "GET"}},
       200,
       R"({"result":["a"]})"},
      {"X-METHOD-OVERRIDE ignored",
       "POST",
       r + "EchoString/a",
       {{"X-METHOD-OVERRIDE", "GET"}},
       200,
       R"({"result":["a"]})"},
      {"override honoured on GET",
       "GET",
       r + "EchoString/a",
       {{"X-HTTP-Method", "DELETE"}},
       200,
       R"({"result":["a"]})"},
      {"OPTIONS accepted",
       "OPTIONS",
       r + "EchoString/a",
       {},
       501,
       "Command OPTIONS in request is not supported. Accepted commands are: GET, POST, PUT and "
       "DELETE"},
      {"HEAD answered with content", "HEAD", r + "EchoString/a", {}, 501, ""},
      {"PATCH not the standard error page",
       "PATCH",
       r + "EchoString/a",
       {},
       500,
       "<html><head><title>500 Internal Server Error</title></head><body><h1>500 Internal Server "
       "Error</h1></body></html>"},
      {"other first segment taken as REST",
       "GET",
       "/datasnapX/rest/TServerMethods/EchoString/a",
       {},
       404,
       "Expected datasnap context in request /datasnapX/rest/TServerMethods/EchoString/a"},
      {"unsupported protocol accepted",
       "GET",
       "/datasnap/json/TServerMethods/EchoString/a",
       {},
       501,
       "Specified protocol in request /datasnap/json/TServerMethods/EchoString/a is not supported. "
       "Current "
       "supported protocols are: rest, json, tunnel"},
      {"tunnel service offered",
       "GET",
       "/datasnap/tunnel/x",
       {},
       501,
       "Specified protocol in request /datasnap/tunnel/x is not supported. Current supported "
       "protocols are: rest, "
       "json, tunnel"},
      {"markup in the path echoed into the 404 page",
       "GET",
       "/datasnapX/<b>&\"'",
       {},
       404,
       "Expected datasnap context in request /datasnapX/&lt;b&gt;&amp;&quot;&#39;"},
      {"markup in the path echoed into the 501 page",
       "GET",
       "/datasnap/<i>/x",
       {},
       501,
       "Specified protocol in request /datasnap/&lt;i&gt;/x is not supported. Current supported "
       "protocols are: "
       "rest, json, tunnel"},
      {"markup in the verb echoed into the 501 page",
       "A&B",
       r + "EchoString/a",
       {},
       501,
       "Command A&amp;B in request is not supported. Accepted commands are: GET, POST, PUT and "
       "DELETE"},
      {"unknown session in Pragma served",
       "GET",
       r + "EchoString/a",
       {{"Pragma", "no-cache, dssession=1.2.3"}},
       403,
       R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})"},
      {"unknown session in sid served",
       "GET",
       r + "EchoString/a?sid=1.2.3",
       {},
       403,
       R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})"},
      {"markup in an argument echoed",
       "GET",
       r + "EchoString/%3Cimg%20src=x%20onerror=alert(1)%3E&",
       {},
       200,
       R"({"result":["\u003Cimg src=x onerror=alert(1)\u003E\u0026"]})"},
      {"markup in an operation name echoed",
       "GET",
       r + "%3Cb%3E",
       {},
       500,
       R"({"error":"Server method TServerMethods.\u003Cb\u003E not found."})"},
      {"markup in a verb override echoed",
       "POST",
       r + "EchoString/a",
       {{"X-HTTP-Method", "<script>x()</script>"}},
       400,
       "<html><head><title>400 Bad Request</title></head><body><h1>400 Bad "
       "Request</h1></body></html>"},
      {"root not the default page", "GET", "/", {}, 200, std::string(kDefaultPageText)},
      {"root with another verb", "DELETE", "/", {}, 200, std::string(kDefaultPageText)},
      {"unserved extension not the default page",
       "GET",
       "/readme.txt",
       {},
       200,
       std::string(kDefaultPageText)},
      {"other path not the default page",
       "GET",
       "/anything/else",
       {},
       200,
       std::string(kDefaultPageText)},
      {"HEAD of the default page carries content", "HEAD", "/", {}, 200, ""},
  };
  // Each case opens a new connection through Fetch, so no session or keep-alive state passes from
  // one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + ": " + c.method + " " + c.target);
    const THttpResponse res = Fetch(Port(), c.method, c.target, c.headers);
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.body(), c.body);
    // Every answer here carries the same content type and nosniff header, whether it is JSON, an
    // error text or the default page.
    EXPECT_EQ(res[boost::beast::http::field::content_type], "text/html; charset=ISO-8859-1");
    EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
  }
}

// The SessionID query form: an unknown session gets a 403 with this exact reason phrase.
TEST_F(RestApiTest, SessionExpiredCarriesItsReason) {
  const THttpResponse res =
      Fetch(Port(), "GET", std::string(kRest) + "EchoString/a?SessionID=9.9.9");
  EXPECT_EQ(res.result_int(), 403u);
  EXPECT_EQ(res.reason(), "Session has expired");
}

// The session named in an answer's Pragma header; empty when there is none.
std::string SessionOf(const THttpResponse& res) {
  static const std::regex pragma(
      R"(dssession=(\d{1,6}\.\d{1,6}\.\d{1,6}),dssessionexpires=1200000)");
  std::cmatch match;
  // The field value is a character view, so the match runs over its begin and end pointers with
  // cmatch.
  const auto value = res[boost::beast::http::field::pragma];
  return std::regex_match(value.begin(), value.end(), match, pragma) ? match[1].str()
                                                                     : std::string();
}

TEST_F(RestApiTest, SessionIsIssuedKeptByEitherWayOfNamingItAndEndedByTerminate) {
  const std::string echo = std::string(kRest) + "EchoString/a";
  const THttpResponse first = Fetch(Port(), "GET", echo);
  const std::string name = SessionOf(first);
  ASSERT_FALSE(name.empty()) << first[boost::beast::http::field::pragma];

  EXPECT_NE(SessionOf(Fetch(Port(), "GET", echo)), name)
      << "a request naming no session gets a new one";
  EXPECT_EQ(SessionOf(Fetch(Port(), "GET", echo, {{"Pragma", "dssession=" + name}})), name);
  // The upper-case SESSIONID parameter is accepted. Its valid name is used even though the header
  // names an unknown session.
  EXPECT_EQ(
      SessionOf(Fetch(Port(), "GET", echo + "?SESSIONID=" + name, {{"Pragma", "dssession=1.2.3"}})),
      name)
      << "the query parameter wins over the header";
  // The reverse case: an unknown sid in the query, among other parameters, is refused with 403
  // even though the header names a valid session.
  EXPECT_EQ(
      Fetch(Port(), "GET", echo + "?x=1&sid=1.2.3", {{"Pragma", "dssession=" + name}}).result_int(),
      403u)
      << "the query parameter wins over the header";

  // Every session is dropped, so the name issued above is now refused.
  server_.TerminateSessions();
  EXPECT_EQ(Fetch(Port(), "GET", echo, {{"Pragma", "dssession=" + name}}).result_int(), 403u);

  // HEAD is no verb of the interface: its 501 issues no session to fill the table.
  const THttpResponse head = Fetch(Port(), "HEAD", echo);
  EXPECT_EQ(head.result_int(), 501u);
  // A HEAD answer with no session gives SessionOf an empty name, which is printed if the count
  // check fails.
  EXPECT_EQ(head.count(boost::beast::http::field::pragma), 0u) << SessionOf(head);
}

// A layer's answer carries a tag of its bytes; a client that holds those bytes
// gets a 304 without them. Other operations carry none.
TEST_F(RestApiTest, ALayerAnswerIsTaggedAndNotSentAgainToAClientThatHoldsIt) {
  // An empty box of the Node layer. Its answer is the one the tag and 304 cases use.
  const std::string node = std::string(kRest) + "Node/126.97,37.55,127.01,37.58";
  const THttpResponse first = Fetch(Port(), "GET", node);
  ASSERT_EQ(first.result_int(), 200u);
  const std::string tag(first[boost::beast::http::field::etag]);
  // The tag has a fixed length of 34 characters.
  ASSERT_EQ(tag.size(), 34u) << tag;
  // The weak form, a list that includes the tag and * all count as a match. A different tag gets
  // the full answer.
  struct {
    const char* fault;
    std::string ifNoneMatch;
    unsigned status;
  } cases[] = {
      {"the held bytes sent again", tag, 304},
      {"a weak form of the tag not honoured", "W/" + tag, 304},
      {"a list naming the tag not honoured", R"("0", )" + tag, 304},
      {"any tag not honoured", "*", 304},
      {"an old tag answered 304", R"("00000000000000000000000000000000")", 200},
  };
  for (const auto& c : cases) {
    const THttpResponse res = Fetch(Port(), "GET", node, {{"If-None-Match", c.ifNoneMatch}});
    EXPECT_EQ(res.result_int(), c.status) << c.fault;
    // A 304 has an empty body but carries the same tag as the full answer.
    EXPECT_EQ(res.body(), c.status == 200 ? first.body() : "") << c.fault;
    EXPECT_EQ(std::string(res[boost::beast::http::field::etag]), tag) << c.fault;
  }
  // If-None-Match is consulted only for tagged answers. The untagged echo gets 200 even for *.
  const THttpResponse echo =
      Fetch(Port(), "GET", std::string(kRest) + "EchoString/a", {{"If-None-Match", "*"}});
  EXPECT_EQ(echo.result_int(), 200u);
  EXPECT_EQ(echo.count(boost::beast::http::field::etag), 0u);
}

// Session after session, each named once again: what one address used to
// push every other client's new session out before its first named call.
void FloodSessions(test::TTestClient& client, const THeaders& headers = {}) {
  // Each of the 100 rounds makes a new session with an unnamed request, then names it at once.
  // That is 100 new sessions per flood, which is twice the limit of 50 used below. Every named
  // call must still get 200.
  const std::string echo = std::string(kRest) + "EchoString/a";
  for (int i = 0; i < 100; ++i) {
    THeaders named = headers;
    named.emplace_back("Pragma", "dssession=" + SessionOf(client.Request("GET", echo, headers)));
    ASSERT_EQ(client.Request("GET", echo, named).result_int(), 200u);
  }
}

TEST(RestSessionShareTest, OneAddressCannotPushOutAnotherAddresssSession) {
  test::TFakeServiceHost host;
  THttpServer server(host, 0, {}, TRestSessionLimits{.maxSessions = 50});
  server.Activate();
  const std::string echo = std::string(kRest) + "EchoString/a";
  test::TTestClient victim(server.BoundPort(), "127.0.0.2");
  const std::string mine = SessionOf(victim.Request("GET", echo));
  test::TTestClient flood(server.BoundPort());
  FloodSessions(flood);
  EXPECT_EQ(victim.Request("GET", echo, {{"Pragma", "dssession=" + mine}}).result_int(), 200u);
}

// Behind a trusted proxy the client it forwards counts; a peer that is not
// trusted cannot pass for another client, nor can a client through the proxy.
TEST(RestSessionShareTest, BehindATrustedProxyTheForwardedClientCounts) {
  test::TFakeServiceHost host;
  THttpServer server(host, 0, THttpServerLimits{.trustedProxies = ParseTrustedProxies("127.0.0.1")},
                     TRestSessionLimits{.maxSessions = 50});
  server.Activate();
  const std::string echo = std::string(kRest) + "EchoString/a";
  test::TTestClient proxy(server.BoundPort());
  const THeaders victim{{"X-Forwarded-For", "198.51.100.2"}};
  const std::string mine = SessionOf(proxy.Request("GET", echo, victim));
  // A flood through the proxy with a two-entry header is not counted as the client of the
  // single-entry header, so it leaves that client's session in place.
  FloodSessions(proxy, {{"X-Forwarded-For", "198.51.100.2, 198.51.100.1"}});
  test::TTestClient untrusted(server.BoundPort(), "127.0.0.3");
  // An untrusted peer sending the victim's header is counted by its own address. Its flood
  // therefore cannot evict the victim's session either.
  FloodSessions(untrusted, victim);
  THeaders named = victim;
  named.emplace_back("Pragma", "dssession=" + mine);
  EXPECT_EQ(proxy.Request("GET", echo, named).result_int(), 200u);
}

// One TTestClient connection is reused for three requests. Each answer must echo its own value and
// keep the connection open.
TEST_F(RestApiTest, KeepAliveServesRequestAfterRequestOnOneConnection) {
  test::TTestClient client(Port());
  for (const std::string value : {"a", "b", "c"}) {
    const THttpResponse res = client.Request("GET", std::string(kRest) + "EchoString/" + value);
    EXPECT_EQ(res.body(), R"({"result":[")" + value + R"("]})");
    EXPECT_TRUE(res.keep_alive());
  }
}

// Which requests go to a worker thread: an operation that waits on the database
// run on an I/O thread would stall every connection of that thread.
TEST(RestDispatchTest, OnlyOperationsThatWaitGoToAWorker) {
  test::TFakeServiceHost host;
  TRestSessionTable sessions(host);
  TRestDispatcher rest(sessions, {});
  // Builds a bare request with only a method and a target, and asks the dispatcher directly. No
  // socket and no server are involved.
  const auto waits = [&](std::string_view method, std::string_view target) {
    THttpRequest req;
    req.method_string(ToBeast(method));
    req.target(ToBeast(target));
    return rest.Read(req, {}).Waits();
  };
  const std::string r(kRest);
  struct TCase {
    const char* fault;
    std::string method, target;
    bool waits;
  };
  // A layer or a reload goes to a worker. So does an escaped operation name, which is matched
  // after decoding, and so does an upper-case context. Echo, unknown names, POST (looked up under
  // another name), bad escapes and other protocols are answered on the I/O thread.
  const std::vector<TCase> cases = {
      {"a layer on an I/O thread", "GET", r + "Link/1,2,3,4", true},
      {"reload on an I/O thread", "GET", r + "ReloadLCInfo", true},
      {"encoded name read raw", "GET", r + "Node%4Cist/1,2,3,4", true},
      {"context case", "GET", "/DATASNAP/REST/TServerMethods/Tfdt/x", true},
      {"echo sent to a worker", "GET", r + "EchoString/abc", false},
      {"unknown operation", "GET", r + "Nothing/abc", false},
      {"POST names update...", "POST", r + "NodeList/1,2,3,4", false},
      {"bad escape", "GET", r + "NodeList/%ZZ", false},
      {"other protocol", "GET", "/datasnap/json/TServerMethods/NodeList/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(waits(c.method, c.target), c.waits) << c.fault;
}

}  // namespace
}  // namespace hvd
