// Answers compressed with gzip: which clients get it, and that what they
// inflate is exactly what a client without gzip receives, byte for byte.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/beast/http/field.hpp>

#include "fake_service_host.h"
#include "http/answer_compression.h"
#include "http/http_server.h"
#include "http_client.h"
#include "test_paths.h"

namespace hvd {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

std::string Gunzip(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out;
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(result, Z_STREAM_END) << "not one whole gzip member";
  return out;
}

TEST(AnswerCompression, AcceptEncodingIsReadWithItsWeights) {
  struct TCase {
    const char* value;
    bool accepts;
  };
  const std::vector<TCase> cases = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br,GZIP", true},
      {"x-gzip", true},
      {" deflate ; q=1 , gzip ; q=0.5 ", true},
      {"*", true},
      {"", false},
      {"deflate, br", false},
      {"identity", false},
      {"gzip;q=0", false},  // refused outright
      {"gzip;q=0.000", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // refused by name, whatever * says
      {"*, gzip;q=0", false},
      {"gzip;q=junk", false},  // an unreadable weight
      {"gzipped", false},      // a name that merely begins like it
      // Weights outside the q-value grammar (0 to 1, three decimals at most).
      {"gzip;q=inf", false},
      {"gzip;q=1e-9", false},
      {"gzip;q=0x1", false},
      {"gzip;q=1.001", false},
      {"gzip;q=0.0001", false},
      {"gzip;q=-1", false},
      {"gzip;q=0.001", true},
      {"gzip;q=1.000", true},
      {"gzip;q=1.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.value), c.accepts) << '"' << c.value << '"';
}

// Gzipped bytes are another representation of the same content: the tag of
// the plain answer stays, made weak.
TEST(AnswerCompression, ACompressedAnswerCarriesItsTagWeak) {
  THttpRequest req{http::verb::get, "/", 11};
  req.set(http::field::accept_encoding, "gzip");
  THttpResponse res = MakeResponse(THttpStatus::ok, std::string(5000, 'a'));
  res.set(http::field::content_type, "application/json");
  res.set(http::field::etag, "\"abc\"");
  TCompressedFiles files;
  TCompressedAnswers answers;
  const THttpAnswer answer = CompressForClient(req, std::move(res), files, answers);
  const auto& packed = std::get<THttpResponse>(answer);
  EXPECT_EQ(ToStd(packed[http::field::content_encoding]), "gzip");
  EXPECT_EQ(ToStd(packed[http::field::etag]), "W/\"abc\"");
  // The same tag names the same bytes: a second client gets the kept
  // compressed copy (here told apart by a body that the tag does not name).
  THttpResponse again = MakeResponse(THttpStatus::ok, std::string(5000, 'b'));
  again.set(http::field::content_type, "application/json");
  again.set(http::field::etag, "\"abc\"");
  const THttpAnswer second = CompressForClient(req, std::move(again), files, answers);
  EXPECT_EQ(Gunzip(std::get<THttpResponse>(second).body()), std::string(5000, 'a'));
}

// The files kept gzipped start over once the next would pass their bound: a
// file asked for again after that is compressed anew; within it, it is kept.
TEST(AnswerCompression, KeptFilesStartOverAtTheirBound) {
  test::TempDir dir;
  std::ofstream(dir.path() / "a.js") << std::string(4000, 'a');
  std::ofstream(dir.path() / "b.js") << std::string(4000, 'b') + "b";
  const auto file = [&dir](const char* name) {
    boost::beast::file opened;
    boost::beast::error_code ec;
    opened.open((dir.path() / name).c_str(), boost::beast::file_mode::scan, ec);
    EXPECT_FALSE(ec) << name;
    const std::uint64_t size = fs::file_size(dir.path() / name);
    TFileResponse res;
    res.body() = TFileRangeBody::value_type(std::move(opened), 0, size);
    return res;
  };
  const auto gzipped = [&file](TCompressedFiles& files, const char* name) {
    TFileResponse res = file(name);
    return files.Gzipped(res);
  };
  TCompressedFiles roomy;
  const std::size_t both = gzipped(roomy, "a.js")->size() + gzipped(roomy, "b.js")->size();

  TCompressedFiles exact(both);
  const auto a = gzipped(exact, "a.js");
  gzipped(exact, "b.js");
  EXPECT_EQ(gzipped(exact, "a.js"), a) << "both fit: a is kept";

  TCompressedFiles tight(both - 1);
  const auto first = gzipped(tight, "a.js");
  EXPECT_EQ(gzipped(tight, "a.js"), first);
  gzipped(tight, "b.js");
  const auto again = gzipped(tight, "a.js");
  EXPECT_NE(again, first) << "b did not fit: the kept files started over";
  EXPECT_EQ(Gunzip(*again), std::string(4000, 'a'));
}

TEST(AnswerCompression, GzipRoundTripsAndShrinksRepetitiveText) {
  std::string json;
  for (int i = 0; i < 2000; ++i)
    json += R"({"LINK_ID":")" + std::to_string(i) + R"(","DS":"#31c22f"},)";
  const std::string packed = Gzip(json);
  EXPECT_EQ(Gunzip(packed), json);
  EXPECT_LT(packed.size() * 5, json.size());
  EXPECT_EQ(Gunzip(Gzip("")), "");
  // Answers on both sides of the fast compressor's threshold inflate to
  // themselves, and so does one it cannot shrink at all.
  std::string layer;
  while (layer.size() < 2 * kFastGzipFromBytes) layer += json;
  std::string noise(kFastGzipFromBytes + 1, '\0');
  std::uint32_t seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  for (const std::string* answer : {&json, &layer, &noise})
    EXPECT_EQ(Gunzip(GzipAnswer(*answer)), *answer) << answer->size() << " bytes";
  EXPECT_LT(GzipAnswer(layer).size() * 5, layer.size());
}

// Through a running server: a REST answer and static files, each asked with
// and without gzip on one connection.
class CompressionOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("js/big.js", script_);
    Write("js/small.js", "var a = 1;");
    Write("bom.html", "\xEF\xBB\xBF" + script_);
    Write("img/big.png", std::string(5000, 'P'));
  }

  void Write(const std::string& name, const std::string& bytes) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  test::TTestResponse Get(std::string_view target, bool gzip, std::string_view method = "GET") {
    test::THeaders headers;
    if (gzip) headers.push_back({"Accept-Encoding", "gzip, deflate, br"});
    return client_.Request(method, target, headers);
  }

  std::string script_ = [] {
    std::string text;
    for (int i = 0; i < 500; ++i)
      text += "layer.setStyle({color: \"#dc1219\"}); // " + std::to_string(i) + "\n";
    return text;
  }();
  test::TempDir dir_;
  fs::path root_ = dir_.path();
  test::TFakeServiceHost host_;
  THttpServer server_{host_, 0, {}, {}, TWebFileRoot{root_, root_ / "halvard"}};
  test::TTestClient client_{(server_.Activate(), server_.BoundPort())};
};

TEST_F(CompressionOverTheWire, LargeTextIsGzippedAndInflatesToThePlainAnswer) {
  const std::string echo = "/datasnap/rest/TServerMethods/EchoString/" + std::string(3000, 'x');
  for (const std::string& target : {echo, std::string("/js/big.js"), std::string("/bom.html")}) {
    const auto plain = Get(target, false);
    const auto packed = Get(target, true);
    ASSERT_EQ(packed.result(), http::status::ok) << target;
    EXPECT_EQ(ToStd(packed[http::field::content_encoding]), "gzip") << target;
    EXPECT_EQ(ToStd(packed[http::field::vary]), "Accept-Encoding") << target;
    EXPECT_EQ(ToStd(packed[http::field::content_type]), ToStd(plain[http::field::content_type]))
        << target;
    EXPECT_EQ(ToStd(packed[http::field::content_length]), std::to_string(packed.body().size()));
    EXPECT_EQ(ToStd(packed[http::field::last_modified]), ToStd(plain[http::field::last_modified]));
    EXPECT_LT(packed.body().size() * 3, plain.body().size()) << target;
    EXPECT_EQ(Gunzip(packed.body()), plain.body()) << target << ": not the same content";
  }
  EXPECT_EQ(Gunzip(Get("/bom.html", true).body()), script_) << "the byte order mark is sent";
}

TEST_F(CompressionOverTheWire, EverythingElseGoesOutAsItWasMade) {
  const std::string echo = "/datasnap/rest/TServerMethods/EchoString/" + std::string(3000, 'x');
  struct TCase {
    const char* fault;
    std::string target;
    bool gzip;
    std::string method = "GET";
  };
  const std::vector<TCase> cases = {
      {"compressed for a client that did not ask", echo, false},
      {"static file compressed for a client that did not ask", "/js/big.js", false},
      {"small answer compressed", "/js/small.js", true},
      {"small REST answer compressed", "/datasnap/rest/TServerMethods/EchoString/abc", true},
      {"picture compressed again", "/img/big.png", true},
      {"HEAD announces a compressed length", "/js/big.js", true, "HEAD"},
  };
  for (const auto& c : cases) {
    const auto res = Get(c.target, c.gzip, c.method);
    EXPECT_EQ(res.find(http::field::content_encoding), res.end()) << c.fault;
    EXPECT_EQ(res.find(http::field::vary), res.end()) << c.fault;
  }
  EXPECT_EQ(Get("/js/small.js", true).body(), "var a = 1;");
  EXPECT_EQ(Get("/img/big.png", true).body(), std::string(5000, 'P'));
  EXPECT_EQ(ToStd(Get("/js/big.js", true, "HEAD")[http::field::content_length]),
            std::to_string(script_.size()));
}

// Several Accept-Encoding fields are one list; a 304 carries the validator
// and the Vary that the 200 in its place would carry.
TEST_F(CompressionOverTheWire, EveryAcceptEncodingFieldCountsAndA304VariesAsThe200) {
  const auto twoFields = client_.Request(
      "GET", "/js/big.js", {{"Accept-Encoding", "identity"}, {"Accept-Encoding", "gzip"}});
  EXPECT_EQ(ToStd(twoFields[http::field::content_encoding]), "gzip");

  const auto full = Get("/js/big.js", true);
  const std::string modified(ToStd(full[http::field::last_modified]));
  for (const bool gzip : {true, false}) {
    test::THeaders headers{{"If-Modified-Since", modified}};
    if (gzip) headers.push_back({"Accept-Encoding", "gzip"});
    const auto again = client_.Request("GET", "/js/big.js", headers);
    ASSERT_EQ(again.result(), http::status::not_modified);
    EXPECT_EQ(ToStd(again[http::field::last_modified]), modified);
    EXPECT_EQ(again.count(http::field::vary), gzip ? 1u : 0u) << gzip;
  }
}

// Static files are compressed once and kept: a file that changes, even to
// the same size, is compressed anew.
TEST_F(CompressionOverTheWire, AChangedFileIsNotAnsweredFromWhatWasKept) {
  ASSERT_EQ(Gunzip(Get("/js/big.js", true).body()), script_);
  EXPECT_EQ(Gunzip(Get("/js/big.js", true).body()), script_);
  std::string changed = script_;
  changed.replace(0, 5, "LAYER");
  const auto time = fs::last_write_time(root_ / "js/big.js");
  Write("js/big.js", changed);
  // A second later, whatever the grain of the file system's clock.
  fs::last_write_time(root_ / "js/big.js", time + std::chrono::seconds(1));
  EXPECT_EQ(Gunzip(Get("/js/big.js", true).body()), changed);
  EXPECT_EQ(Gunzip(Get("/bom.html", true).body()), script_) << "another file's kept answer";
}

}  // namespace
}  // namespace hvd
