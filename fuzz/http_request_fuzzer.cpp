// Bytes from an HTTP client as the listener reads them: the listener's request
// reader with the server's limits, fed in the reads that the first byte
// chooses (0: all at once; n: reads of 1 to n bytes), request after request
// (pipelined) while the connection stays open, each dispatched through the
// web module (static files, REST layer and sessions, default page) and its
// answer serialised. The database is unreachable (no connect string): every
// query fails at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/serializer.hpp>
#include <nlohmann/json.hpp>

#include "http/http_limits.h"
#include "http/http_request_reader.h"
#include "http/request_dispatch.h"
#include "http/rest_sessions.h"
#include "http/web_module.h"

namespace {

namespace http = boost::beast::http;

class TUnreachableHost : public hvd::TServiceHost {
 public:
  const hvd::TDBInfo& DB() const override { return db_; }
  hvd::TDBPool& DBPool() override { return pool_; }
  std::optional<int> LCPlanInfo(int) override { return std::nullopt; }
  int ReloadLCInfo() override { return 0; }
  void Reconnect() override {}

 private:
  hvd::TDBInfo db_;
  hvd::TDBPool pool_;
};

std::filesystem::path WebRoot() {
  return std::filesystem::temp_directory_path() / ("hvd-fuzz-www-" + std::to_string(::getpid()));
}

// A small front-end folder, made once per process and removed at its exit.
const hvd::TWebFileRoot& Files() {
  static const hvd::TWebFileRoot files = [] {
    const auto root = WebRoot();
    std::filesystem::create_directories(root / "js");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(WebRoot(), ignored);
    });
    std::ofstream(root / "index.html") << "<html>map</html>";
    std::ofstream(root / "js" / "map.js") << "var map;";
    std::ofstream(root / "style.css") << "body{}";
    return hvd::TWebFileRoot{root, "/proc/self/exe"};
  }();
  return files;
}

// What the client would receive: the whole answer, or a file answer's header.
template <class Body>
std::string Serialise(http::response<Body>& res, bool headerOnly) {
  http::response_serializer<Body> serializer(res);
  serializer.split(headerOnly);
  std::string out;
  boost::beast::error_code ec;
  while (!(headerOnly ? serializer.is_header_done() : serializer.is_done())) {
    serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      for (const auto buffer : boost::beast::buffers_range_ref(buffers))
        out.append(static_cast<const char*>(buffer.data()), buffer.size());
      serializer.consume(boost::asio::buffer_size(buffers));
    });
    if (ec) std::abort();
  }
  return out;
}

// The REST layer's envelopes are JSON whatever the path held.
void CheckRestAnswer(const hvd::THttpRequest& req, const hvd::THttpResponse& res) {
  const std::string_view target = hvd::ToStd(req.target());
  if (target.rfind("/datasnap/rest/", 0) != 0 || res.body().empty() || res.body().front() != '{')
    return;
  if (nlohmann::json::parse(res.body(), nullptr, false).is_discarded()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const hvd::THttpServerLimits limits;
  TUnreachableHost host;
  hvd::TRestSessionTable sessions(host);
  hvd::TRestDispatcher rest(sessions, {});
  hvd::TWebModule module(rest, Files());
  hvd::TRequestDispatch dispatch(module, 1);

  const unsigned cut = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  unsigned reads = 0;
  boost::beast::flat_buffer buffer;
  hvd::THttpRequestReader reader(limits);
  reader.Start();
  for (;;) {
    const auto progress = reader.Parse(buffer);
    if (progress == hvd::THttpRequestReader::TProgress::Refused) return 0;  // answered, then closed
    if (progress != hvd::THttpRequestReader::TProgress::Request) {
      if (bytes.empty()) return 0;  // cut short: the connection ends
      const std::size_t n = std::min<std::size_t>(
          bytes.size(), cut == 0 ? bytes.size() : 1 + (reads++ * 7 + cut) % cut);
      const auto room = buffer.prepare(n);
      std::memcpy(room.data(), bytes.data(), n);
      buffer.commit(n);
      bytes.remove_prefix(n);
      continue;
    }

    const hvd::THttpRequest& req = reader.Request();
    std::promise<hvd::THttpAnswer> answered;
    dispatch.Start(req, {},
                   [&](hvd::THttpAnswer answer) { answered.set_value(std::move(answer)); });
    hvd::THttpAnswer answer = answered.get_future().get();
    const bool keepAlive = std::visit(
        [&](auto& res) {
          using TBody = typename std::decay_t<decltype(res)>::body_type;
          if (res.find(http::field::content_type) == res.end()) std::abort();
          if (res.find(http::field::date) == res.end()) std::abort();
          if constexpr (std::is_same_v<TBody, http::string_body>) CheckRestAnswer(req, res);
          Serialise(res,
                    req.method() == http::verb::head || std::is_same_v<TBody, hvd::TFileRangeBody>);
          return res.keep_alive();
        },
        answer);
    if (!keepAlive) return 0;
    reader.Start();
  }
}
