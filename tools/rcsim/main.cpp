// halvard-rcsim: a simulated RC for the monitoring thread's tests and demos.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "sim_server.h"

namespace {

// Printed to stdout for --help; parse errors print only a short message.
constexpr const char* kUsage = R"(usage: halvard-rcsim [options]
A simulated RC monitoring server on 127.0.0.1. It answers every state request
(command 2) with a 104,288-byte snapshot and records every message it receives.

  --port N             listen on port N; 0 picks a free port. The chosen port
                       is printed alone on the first line of stdout.
  --big-endian         header fields in big-endian order (default)
  --little-endian      header fields in little-endian order
  --scenario FILE      the LCs to report, one per line (see below)
  --record FILE        append one line per received message:
                         <epoch ms> <connection no> <command> <message code> <argument>
                       (command 2 = state request, 1 = close notice)
  --misbehave MODE     start in MODE instead of healthy (modes below)
  --slow-ms N          delay of the slow mode, default 3000
  --churn PERCENT      before every snapshot, flip the communication fault of
                       PERCENT % of the scenario's LCs (the next ones each time)
  --control FILE       read control lines from FILE as well (a named pipe: it
                       is opened again after every writer has closed it)
  --help               this text

Scenario lines: LCNO LCTYPE [OPR [PLANS [STATUS]]]   ('#' starts a comment)
  LCNO 1-1024; LCTYPE 1 or 2 selects the status layout; OPR the operating
  status byte (default 1); PLANS a comma list of plans 0-7 stepped through one
  per answer (default 0; type 1 reports plan != 0 as 1); STATUS the 29-byte
  status block as 58 hex digits. '-' keeps a default. "LCNO LCTYPE" lines of the
  city generator are valid as they stand.

Control lines on stdin. SIGTERM, SIGINT and EOF on stdin stop the server; EOF
counts only when stdin is a pipe, a socket or a terminal (so </dev/null keeps
it running):
  mode MODE            switch mode for the next answers
  plan LC N            LC reports plan N from now on
  opr LC N             LC reports operating status N from now on
  status LC HEX        LC reports the status block HEX (58 hex digits)
  fault LC NAME on|off sets or clears one fault bit of LC's status block:
                       power, comm, conflict, lights-out, flash, door
  churn PERCENT        as --churn, from now on (0 stops it)

Modes: healthy; wrong-code (header with message code 2, no body); body-0;
  body-1000 (announces and sends 1,000 bytes); body-2g (announces 2^31 bytes,
  sends none); short-body (announces 104,288, sends 1,000); drop-mid-header
  (16 header bytes, then closes); silent (never answers); slow (answers after
  --slow-ms).
)";

// Every startup failure exits with status 2.
int Fail(const std::string& message) {
  std::cerr << "halvard-rcsim: " << message << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hvd::rcsim;
  TSimOptions options;
  TScenario scenario;
  std::string controlPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // stoi throws on text with no leading number or out of int range; each option's throw is
    // reported as "bad value" for that option.
    try {
      if (arg == "--help") {
        std::cout << kUsage;
        return 0;
      } else if (arg == "--big-endian") {
        options.bigEndian = true;
      } else if (arg == "--little-endian") {
        options.bigEndian = false;
      } else if (arg == "--port" && hasValue) {
        // Port 0 lets the system pick one, which Port() reports below.
        const int port = std::stoi(argv[++i]);
        if (port < 0 || port > 65535) return Fail("port out of range");
        options.port = static_cast<std::uint16_t>(port);
      } else if (arg == "--slow-ms" && hasValue) {
        // The delay is taken as given, without a range check.
        options.slowDelay = std::chrono::milliseconds(std::stoi(argv[++i]));
      } else if (arg == "--churn" && hasValue) {
        options.churnPercent = std::stoi(argv[++i]);
        if (options.churnPercent < 0 || options.churnPercent > 100)
          return Fail("churn out of range");
      } else if (arg == "--control" && hasValue) {
        controlPath = argv[++i];
      } else if (arg == "--record" && hasValue) {
        options.recordPath = argv[++i];
      } else if (arg == "--misbehave" && hasValue) {
        // ModeByName gives nothing for an unknown name.
        const auto mode = ModeByName(argv[++i]);
        if (!mode) return Fail(std::string("unknown mode ") + argv[i]);
        options.mode = *mode;
      } else if (arg == "--scenario" && hasValue) {
        // The scenario is read while parsing, so an unreadable or bad file stops startup before
        // anything listens.
        std::ifstream file(argv[++i]);
        std::string error;
        if (!file) return Fail(std::string("cannot read ") + argv[i]);
        if (!scenario.Read(file, error)) return Fail(error);
      } else {
        return Fail("unknown or incomplete option " + arg + " (see --help)");
      }
    } catch (const std::exception&) {
      return Fail("bad value for " + arg);
    }
  }

  boost::asio::io_context io;
  // Held in an optional so the constructor, which opens the listener, can run inside the try and
  // fail with a message.
  std::optional<TSimServer> server;
  try {
    server.emplace(io, options, std::move(scenario));
  } catch (const std::exception& e) {
    return Fail(std::string("cannot listen: ") + e.what());
  }
  // endl flushes, so a parent reading stdout sees the port at once as the first line.
  std::cout << server->Port() << std::endl;

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // A signal only stops the loop; exit happens after io.run returns.
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

  // Control lines are read on their own thread and handed to the server's
  // thread; EOF stops the server. Detached: it may sit in a read at exit.
  struct stat in {};
  // EOF stops the server only for a pipe, socket or terminal; a regular file or /dev/null would
  // reach EOF at once.
  const bool controlled = ::fstat(STDIN_FILENO, &in) == 0 &&
                          (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode) || ::isatty(STDIN_FILENO));
  // Each line is posted to io, so Control always runs on the thread that runs io.run, never on a
  // reader thread.
  const auto obey = [&io, &server](const std::string& line) {
    boost::asio::post(io, [&server, line] {
      if (!server->Control(line))
        std::cerr << "halvard-rcsim: ignored control line: " << line << "\n";
    });
  };
  if (controlled)
    std::thread([&io, obey] {
      for (std::string line; std::getline(std::cin, line);) obey(line);
      // Stops the server once stdin ends.
      boost::asio::post(io, [&io] { io.stop(); });
    }).detach();

  // The control file: a named pipe is read again after each writer, until
  // the server stops; any other file once.
  struct stat controlFile {};
  // An empty path fails stat, so pipe is false when no control file was given.
  const bool pipe = ::stat(controlPath.c_str(), &controlFile) == 0 && S_ISFIFO(controlFile.st_mode);
  if (!controlPath.empty())
    std::thread([obey, controlPath, pipe] {
      // Opening a named pipe waits for a writer; after the writer closes, getline ends and the
      // loop opens it again.
      do {
        std::ifstream control(controlPath);
        // A file that cannot be opened ends the thread without a message.
        if (!control) return;
        for (std::string line; std::getline(control, line);) obey(line);
      } while (pipe);
    }).detach();

  // Runs until a signal, stdin EOF or a posted stop.
  io.run();
  // Leave without running destructors: the detached reader may still be
  // blocked in std::cin and must not see io or server destroyed under it.
  // The record file is flushed line by line.
  std::cout.flush();
  std::_Exit(0);
}
