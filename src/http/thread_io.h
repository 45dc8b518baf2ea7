// Blocking network calls with time-outs, on the calling thread: an io_context
// that only its owner thread drives, one asynchronous operation at a time,
// until that operation completes. Other threads interrupt a waiting call by
// posting work (for example a close) with Post.
#pragma once

#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>

namespace hvd {

class TThreadIo {
 public:
  TThreadIo() = default;
  TThreadIo(const TThreadIo&) = delete;
  TThreadIo& operator=(const TThreadIo&) = delete;

  boost::asio::io_context& Context() { return context_; }

  // Owner thread only. Calls `start` with a completion handler, runs the
  // context until that handler has been called, and returns its error code.
  // Work posted meanwhile runs on this thread too.
  template <class Start>
  boost::beast::error_code Await(Start&& start) {
    boost::beast::error_code result;
    bool done = false;
    std::forward<Start>(start)([&](boost::beast::error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    while (!done) context_.run_one();
    return result;
  }

  // Any thread. `work` runs on the owner thread, inside its current or next Await.
  template <class Work>
  void Post(Work&& work) {
    boost::asio::post(context_, std::forward<Work>(work));
  }

 private:
  boost::asio::io_context context_;
  // Keeps run_one waiting while no operation is pending, instead of stopping the context.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{context_.get_executor()};
};

}  // namespace hvd
