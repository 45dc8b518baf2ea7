/*
 * Keeps an io_context running across handler exceptions, logging each one.
 */
#include "support/io_context_run.h"

#include <exception>

#include "support/log.h"

namespace hvd {

void RunLoggingFailures(boost::asio::io_context& context, std::string_view what) noexcept {
  for (;;) {
    try {
      // A normal return means the context stopped or ran out of work.
      context.run();
      return;
    } catch (const std::exception& e) {
      Log().Folded(TLogLevel::Error, what, ": ", e.what());
    } catch (...) {
      Log().Folded(TLogLevel::Error, what);
    }
  }
}

}  // namespace hvd
