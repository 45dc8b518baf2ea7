// A Beast body that streams a byte range of an open file: the answer to a
// static file request is read from disk a chunk at a time while it is sent,
// never held whole in memory. The range lets a text file's byte order mark be
// left out.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/error.hpp>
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

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { body_.file_.seek(body_.offset_, ec); }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      const std::uint64_t left = body_.length_ - sent_;
      if (left == 0) {
        ec = {};
        return boost::none;
      }
      if (!chunk_) chunk_ = std::make_unique<char[]>(kChunkBytes);
      const std::size_t want = left < kChunkBytes ? static_cast<std::size_t>(left) : kChunkBytes;
      const std::size_t got = body_.file_.read(chunk_.get(), want, ec);
      if (ec) return boost::none;
      if (got == 0) {  // the file shrank while it was being sent
        ec = boost::beast::http::error::short_read;
        return boost::none;
      }
      sent_ += got;
      return std::make_pair(const_buffers_type{chunk_.get(), got}, sent_ < body_.length_);
    }

   private:
    // Large enough that a typical script or picture goes out in a few writes.
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    value_type& body_;
    std::uint64_t sent_ = 0;
    std::unique_ptr<char[]> chunk_;  // allocated on the first read, freed with the writer
  };
};

}  // namespace hvd
