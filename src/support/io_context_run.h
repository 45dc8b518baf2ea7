// The top of every thread that runs an io_context: a failure that escapes a
// handler is logged (folded) and the context runs on; only the context's own
// end (stop, or no work left) ends the call, so no exception leaves a thread.
#pragma once

#include <string_view>

#include <boost/asio/io_context.hpp>

namespace hvd {

// Runs `context` until it ends. A failure is logged as "<what>: <reason>".
void RunLoggingFailures(boost::asio::io_context& context, std::string_view what) noexcept;

}  // namespace hvd
