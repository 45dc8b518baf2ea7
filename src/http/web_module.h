// The web module: the dispatch of one request to its route. Routes are tried
// in a fixed order (Dispatch shows it as one list); every request gets an
// answer. Holds no state of its own, so one module serves all connection
// threads at once; the listener limits how many run at a time.
#pragma once

#include <optional>
#include <string_view>

#include "http/http_message.h"
#include "http/rest_dispatcher.h"

namespace hvd {

// The default page's content, exactly.
inline constexpr std::string_view kDefaultPage =
    "<html><head><title>DataSnap Server</title></head><body>DataSnap Server</body></html>";

class TWebModule {
 public:
  explicit TWebModule(TRestDispatcher& rest) : rest_(rest) {}
  TWebModule(const TWebModule&) = delete;
  TWebModule& operator=(const TWebModule&) = delete;

  // The answer to `req`; failures inside a route may escape as exceptions
  // (the listener answers them with 500).
  THttpResponse Dispatch(const THttpRequest& req);

 private:
  // Static files of the front end: not served yet, so this never takes a request.
  std::optional<THttpResponse> ServeStaticFile(const THttpRequest& req);

  TRestDispatcher& rest_;
};

}  // namespace hvd
