// A Beast body that stands for a byte range of an open file: the answer to a
// static file request goes from disk to the socket by sendfile, never held
// whole in memory. The range lets a text file's byte order mark be
// left out.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

namespace hvd {

struct TFileRangeBody {
  class value_type {
   public:
    value_type() = default;
    // Sends `length` bytes of `file` from `offset` on.
    value_type(boost::beast::file file, std::uint64_t offset, std::uint64_t length)
        : file_(std::move(file)), offset_(offset), length_(length) {}

    std::uint64_t size() const { return length_; }
    std::uint64_t offset() const { return offset_; }
    boost::beast::file& file() { return file_; }

   private:
    friend struct TFileRangeBody;
    boost::beast::file file_;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
  };

  static std::uint64_t size(const value_type& body) { return body.length_; }

  // The body never goes through Beast: the connection writes the header and
  // then sends the range with sendfile. Beast's serializer still makes a
  // writer (and inits it before the header); this one gives no bytes.
  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, value_type&) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = boost::asio::error::operation_not_supported;
      return boost::none;
    }
  };
};

}  // namespace hvd
