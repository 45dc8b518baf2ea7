// TWorkerPool: a fixed number of threads that run posted work in the order
// posted, for the REST calls that wait on the database or the RC. Unlike
// Asio's own thread pool, a pool whose threads cannot all be started (a
// process or memory limit) ends the ones it did start and says so, instead of
// waiting for them for ever.
#pragma once

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace hvd {

class TWorkerPool {
 public:
  // Starts `count` threads. Throws std::runtime_error naming what failed when
  // one cannot be started, after the others have ended.
  explicit TWorkerPool(std::size_t count);
  // Joins.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Any thread, until Join: `work` runs on one of the threads.
  template <typename F>
  void Post(F&& work) {
    boost::asio::post(io_, std::forward<F>(work));
  }

  // Runs the work posted so far to its end, then ends the threads.
  void Join();

 private:
  void Run();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      work_;  // keeps idle threads running
  std::vector<std::thread> threads_;
};

}  // namespace hvd
