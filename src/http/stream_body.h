// A Beast body for an answer whose content follows its header for as long as
// the connection lasts (an event stream): the listener writes the header and
// then hands the socket to the body's `start`, which writes from then on.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

namespace hvd {

// What a connection hands over once a stream answer's header is out.
struct TStreamHandOver {
  boost::asio::ip::tcp::socket& socket;  // lives as long as `connection`
  std::shared_ptr<void> connection;      // keep it while writing; let go at the end
  bool chunked = false;                  // the header announced chunked content
};

struct TStreamBody {
  struct value_type {
    std::function<void(TStreamHandOver)> start;
  };

  // No size: the content's end is the connection's.
  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, value_type&) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    // Nothing through the serializer: the listener writes only the header.
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      return boost::none;
    }
  };
};

}  // namespace hvd
