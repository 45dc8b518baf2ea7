// Signals as control commands: other local programs reach the main thread's
// queue with SIGHUP (reload the LC registry), SIGUSR1 (reconnect to the RC)
// and SIGTERM or SIGINT (close). None of them ends the process
// directly: each becomes a command that the main thread carries out in order
// (the close ahead of anything still waiting, see TCommandQueue).
#pragma once

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "app/command_queue.h"

namespace hvd {

class TSignalCommands {
 public:
  // Blocks the four signals in the calling thread; call it in main before any
  // other thread starts, so that every thread inherits the mask and the
  // signal thread alone takes them.
  static void BlockSignals();

  // Starts the signal thread, which posts each signal's command to `commands`;
  // throws std::runtime_error when it cannot be started.
  explicit TSignalCommands(TCommandQueue& commands);
  ~TSignalCommands();  // stops and joins the signal thread
  TSignalCommands(const TSignalCommands&) = delete;
  TSignalCommands& operator=(const TSignalCommands&) = delete;

 private:
  void Run() noexcept;  // the signal thread: unblocks the signals and serves io_
  void WaitForNext();   // arms the wait for the next signal
  void Take(int signal);

  TCommandQueue& commands_;
  boost::asio::io_context io_{1};
  boost::asio::signal_set signals_{io_};  // the signal thread's after the constructor
  std::thread thread_;                    // started last
};

}  // namespace hvd
