#include "http/worker_pool.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "support/io_context_run.h"
#include "support/log.h"

namespace hvd {

TWorkerPool::TWorkerPool(std::size_t count)
    : io_(static_cast<int>(count)), work_(boost::asio::make_work_guard(io_)) {
  try {
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  } catch (const std::exception& e) {
    const std::string started = std::to_string(threads_.size());
    io_.stop();
    Join();
    throw std::runtime_error("cannot start the HTTP worker threads (" + started + " of " +
                             std::to_string(count) + " started): " + e.what());
  }
}

TWorkerPool::~TWorkerPool() { Join(); }

void TWorkerPool::Run() {
  // The top of a worker thread: a failure that escapes a call is logged and
  // the thread serves on; only Join ends it.
  RunLoggingFailures(io_, "HTTP worker: a failure escaped a call");
}

void TWorkerPool::Join() {
  work_.reset();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace hvd
