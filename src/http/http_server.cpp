#include "http/http_server.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/http_connection.h"
#include "http/request_dispatch.h"
#include "support/io_context_run.h"
#include "support/log.h"

namespace hvd {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kBindFailed = "Could not bind socket. Address and port are already in use.";
// Idle connections closed when an accept finds no descriptor left.
constexpr std::size_t kClosedPerFailedAccept = 16;
// How often the answer budget is asked whether a burst is over.
constexpr std::chrono::seconds kMemoryCheckPeriod{5};

// Opens, binds and listens on `port` on every address: one dual-stack IPv6
// socket, or an IPv4 socket where the system has no IPv6.
void Listen(tcp::acceptor& acceptor, std::uint16_t port) {
  boost::system::error_code ec;
  tcp::endpoint endpoint{tcp::v6(), port};
  acceptor.open(tcp::v6(), ec);
  if (!ec) acceptor.set_option(net::ip::v6_only(false), ec);
  if (ec) {
    acceptor.close(ec);
    endpoint = tcp::endpoint{tcp::v4(), port};
    acceptor.open(tcp::v4(), ec);
  }
  // Lets a restart bind again while connections of the previous run linger in TIME_WAIT.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error(kBindFailed);
}

// Every connection holds a descriptor: raises the soft open-file limit to the
// hard one (the system's default soft limit is often 1,024) and returns the
// limit the process got.
std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return RLIM_INFINITY;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

// Out of descriptors: closing idle connections is what frees some. Compared
// by value: matching an error condition calls into the category, which the
// sanitizers' vptr check misreads across Boost's libraries.
bool IsOutOfDescriptors(const boost::system::error_code& ec) {
  return ec.category() == boost::system::system_category() &&
         (ec.value() == EMFILE || ec.value() == ENFILE);
}

unsigned IoThreadCount(unsigned configured) {
  if (configured > 0) return configured;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t ConnectionBound(std::size_t configured, std::uint64_t descriptorLimit,
                            std::size_t reserved) {
  if (descriptorLimit == RLIM_INFINITY) return configured;
  const std::uint64_t kept = std::min<std::uint64_t>(reserved, descriptorLimit / 2);
  const std::uint64_t room = (descriptorLimit - kept) / 2;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(room, 1, std::max<std::size_t>(configured, 1)));
}

TClientShares ClientSharesFor(const THttpServerLimits& limits, std::size_t bound) {
  constexpr std::size_t kLeastConnections = 64, kLeastStreams = 16;
  TClientShares shares;
  shares.connections = limits.clientConnections == kShareOfTheBound
                           ? std::max(kLeastConnections, bound / 10)
                           : limits.clientConnections;
  shares.streams = limits.clientStreams == kShareOfTheBound
                       ? std::max(kLeastStreams, shares.connections / 4)
                       : limits.clientStreams;
  // Streams are connections too.
  if (shares.connections != 0 && (shares.streams == 0 || shares.streams > shares.connections))
    shares.streams = shares.connections;
  return shares;
}

std::size_t DefaultAnswerBudget(std::uint64_t physicalMemory) {
  constexpr std::uint64_t kMB = 1024 * 1024;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(physicalMemory / 256, 16 * kMB, 256 * kMB));
}

std::size_t DefaultAnswerBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                         static_cast<std::uint64_t>(pageSize)
                                                   : 0;
  // Within a container, the memory its control group may use.
  std::uint64_t groupMax = 0;
  if (std::ifstream("/sys/fs/cgroup/memory.max") >> groupMax && groupMax > 0)
    memory = memory == 0 ? groupMax : std::min(memory, groupMax);
  return DefaultAnswerBudget(memory);
}

// One I/O thread with a context of its own: connections are spread over
// them, so that threads never contend for one queue of work.
struct TIoThread {
  net::io_context io{1};  // run by `thread` alone
  // Keeps `thread` running while no operation is pending.
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  std::thread thread;
  // When the thread last ran a beat handler (steady clock ticks); see IoThreadsResponsive.
  std::atomic<std::chrono::steady_clock::rep> lastBeat{
      std::chrono::steady_clock::now().time_since_epoch().count()};
};

// One activation: the I/O threads, the acceptor and the workers.
struct THttpServer::TRun {
  TRun(TWebModule& module, const THttpServerLimits& limits, THttpMetrics* metrics,
       TAnswerBudget& budget)
      : ioThreads(MakeIoThreads(limits.ioThreads)),
        dispatch(module, limits.maxDispatching, metrics, &budget) {}

  static std::vector<std::unique_ptr<TIoThread>> MakeIoThreads(unsigned configured) {
    std::vector<std::unique_ptr<TIoThread>> threads;
    for (unsigned i = IoThreadCount(configured); i > 0; --i)
      threads.push_back(std::make_unique<TIoThread>());
    return threads;
  }

  std::vector<std::unique_ptr<TIoThread>> ioThreads;
  std::size_t nextIo = 0;  // the I/O thread of the next connection; acceptor only
  tcp::acceptor acceptor{ioThreads.front()->io};         // on the first I/O thread
  tcp::endpoint accepted;                                // the peer of the accept pending
  net::steady_timer acceptRetry{ioThreads.front()->io};  // after a failed accept
  net::steady_timer memoryCheck{ioThreads.front()->io};  // see CheckMemory
  TRequestDispatch dispatch;
};

THttpServer::THttpServer(TServiceHost& host, std::uint16_t port, THttpServerLimits limits,
                         TRestSessionLimits sessionLimits, const TWebFileRoot& files,
                         TLCStatusBoard* lcStatus, TOpsOptions ops)
    : port_(port),
      limits_(limits),
      sessions_(host, sessionLimits),
      rest_(sessions_, limits.trustedProxies),
      lcStatus_(lcStatus ? std::make_unique<TLCStatusRoutes>(
                               *lcStatus, TEventStreamLimits{.writeTimeout = limits.writeTimeout})
                         : nullptr),
      metrics_(ops.metrics ? std::make_unique<THttpMetrics>() : nullptr),
      ops_(ops.status,
           metrics_ ? std::function<void(TPrometheusText&)>([this](TPrometheusText& page) {
             metrics_->Write(page, {.openConnections = connections_.Size(),
                                    .evictedAtBound = connections_.EvictedAtBound(),
                                    .restSessions = sessions_.Count(),
                                    .restSessionsEvicted = sessions_.Evicted(),
                                    .answerBytesWaiting = answerBudget_.Held(),
                                    .answerBudget = answerBudget_.Max()});
           })
                    : nullptr),
      linkSaturation_(host),
      module_(rest_, files, lcStatus_.get(), &ops_, &linkSaturation_),
      connections_(limits.maxConnections),
      answerBudget_(limits.answerBudget != 0 ? limits.answerBudget : DefaultAnswerBudget()) {}

THttpServer::~THttpServer() { Deactivate(); }

void THttpServer::Activate() {
  MutexLock lifecycle(lifecycleMutex_);
  if (run_) return;
  const std::uint64_t descriptors = RaiseOpenFileLimit();
  // The reserved places hold a socket each.
  const std::size_t bound = ConnectionBound(limits_.maxConnections, descriptors,
                                            limits_.reservedDescriptors + limits_.reservedPlaces);
  if (bound < limits_.maxConnections) {
    Log().Warning("open-file limit ", descriptors, " leaves room for ", bound, " connections (not ",
                  limits_.maxConnections, ")");
  }
  connections_.SetMax(bound, ClientSharesFor(limits_, bound), limits_.reservedPlaces);
  auto run = std::make_unique<TRun>(module_, limits_, metrics_.get(), answerBudget_);
  Listen(run->acceptor, port_);
  boundPort_ = run->acceptor.local_endpoint().port();
  stopping_ = false;
  net::post(run->acceptor.get_executor(), [this, r = run.get()] {
    Accept(*r);
    CheckMemory(*r);
  });
  StartIoThreads(*run);
  run_ = std::move(run);
}

void THttpServer::StartIoThreads(TRun& run) {
  try {
    for (auto& io : run.ioThreads)
      io->thread = std::thread([&context = io->io] {
        // Only Deactivate ends the thread.
        RunLoggingFailures(context, "HTTP I/O thread: a failure escaped a handler");
      });
  } catch (const std::exception& e) {
    // A thread left running (or joinable) here would hang or abort the process.
    for (auto& io : run.ioThreads) {
      io->io.stop();
      if (io->thread.joinable()) io->thread.join();
    }
    throw std::runtime_error(std::string("cannot start the HTTP I/O threads: ") + e.what());
  }
}

void THttpServer::Close() {
  MutexLock lifecycle(lifecycleMutex_);
  CloseRun();
}

void THttpServer::CloseRun() {
  if (!run_) return;
  TRun& run = *run_;
  stopping_ = true;
  // Once this has run on the acceptor's thread, no connection is admitted any more.
  std::promise<void> closed;
  net::post(run.acceptor.get_executor(), [&] {
    boost::system::error_code ignored;
    run.acceptor.close(ignored);
    run.acceptRetry.cancel();
    run.memoryCheck.cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  connections_.CloseAll();
  run.dispatch.Refuse();  // a request read before the close is answered 503 at once
  closed_.push_back(std::move(run_));
}

void THttpServer::Deactivate() {
  MutexLock lifecycle(lifecycleMutex_);
  CloseRun();
  if (closed_.empty()) return;
  for (auto& run : closed_)
    run->dispatch.Stop();  // requests in dispatch finish; their sockets are closed
  connections_.WaitUntilEmpty();
  for (auto& run : closed_) {
    for (auto& io : run->ioThreads) {
      io->work.reset();
      io->io.stop();
      io->thread.join();
    }
  }
  closed_.clear();
}

std::size_t THttpServer::CallsInDispatch() const {
  MutexLock lifecycle(lifecycleMutex_);
  std::size_t calls = run_ ? run_->dispatch.Busy() : 0;
  for (const auto& run : closed_) calls += run->dispatch.Busy();
  return calls;
}

bool THttpServer::Active() const {
  MutexLock lifecycle(lifecycleMutex_);
  return run_ != nullptr;
}

std::uint16_t THttpServer::BoundPort() const {
  MutexLock lifecycle(lifecycleMutex_);
  return boundPort_;
}

void THttpServer::TerminateSessions() { sessions_.TerminateAll(); }

bool THttpServer::IoThreadsResponsive(std::chrono::steady_clock::duration within) {
  MutexLock lifecycle(lifecycleMutex_);
  if (!run_) return false;
  const auto now = std::chrono::steady_clock::now();
  bool responsive = true;
  for (auto& io : run_->ioThreads) {
    const std::chrono::steady_clock::time_point beat{
        std::chrono::steady_clock::duration{io->lastBeat.load()}};
    responsive = responsive && now - beat <= within;
    net::post(io->io, [&beat = io->lastBeat] {
      beat = std::chrono::steady_clock::now().time_since_epoch().count();
    });
  }
  return responsive;
}

void THttpServer::TEST_RunOnIoThread(std::function<void()> work) {
  MutexLock lifecycle(lifecycleMutex_);
  if (run_) net::post(run_->ioThreads.front()->io, std::move(work));
}

void THttpServer::CheckMemory(TRun& run) {
  run.memoryCheck.expires_after(kMemoryCheckPeriod);
  run.memoryCheck.async_wait([this, &run](boost::system::error_code ec) {
    if (ec || stopping_) return;
    // A burst of large answers was made and let go of on many threads: the
    // allocator keeps much of that memory for itself unless told otherwise.
    if (answerBudget_.QuietAfterBurst()) ::malloc_trim(0);
    CheckMemory(run);
  });
}

void THttpServer::ReportRefusal(const TConnectionTable::TAdmission& admission,
                                const std::optional<std::string>& client) {
  const bool share = admission.refusal == TConnectionTable::TRefusal::ClientShare;
  if (metrics_) {
    metrics_->CountPlaceRefused(share ? THttpMetrics::TPlaceRefusal::ClientShare
                                      : THttpMetrics::TPlaceRefusal::Full);
  }
  const char* const outcome = admission.reserved
                                  ? "refused (503; /health and /ready answered on a reserved place)"
                                  : "closed at once (the reserved places taken too)";
  if (share) {
    Log().Folded(TLogLevel::Warning, "HTTP: client ", client.value_or(std::string()),
                 " holds its share of ", admission.bound, " connections, none idle: newcomers ",
                 outcome);
  } else {
    Log().Folded(TLogLevel::Warning, "HTTP: the connection table is full (", admission.bound,
                 " connections, none idle): newcomers ", outcome);
  }
}

void THttpServer::Accept(TRun& run) {
  net::io_context& io = run.ioThreads[run.nextIo++ % run.ioThreads.size()]->io;
  run.acceptor.async_accept(
      io, run.accepted, [this, &run](boost::system::error_code ec, tcp::socket socket) {
        if (stopping_ || ec == net::error::operation_aborted) return;
        if (ec) {
          // Out of descriptors or memory: every client waits in the backlog until
          // this clears, so the operator must hear of it; closing idle
          // connections frees descriptors. Then give the system a moment instead
          // of spinning.
          Log().Folded(TLogLevel::Error, "Could not accept a connection: ", ec.message());
          if (IsOutOfDescriptors(ec)) connections_.CloseLongestIdle(kClosedPerFailedAccept);
          run.acceptRetry.expires_after(std::chrono::milliseconds{100});
          run.acceptRetry.async_wait([this, &run](boost::system::error_code waited) {
            if (!waited && !stopping_) Accept(run);
          });
          return;
        }
        try {
          const TPeerAddress peer = run.accepted.address();
          std::optional<std::string> client = ClientOfPeer(peer, limits_.trustedProxies);
          auto connection = std::make_shared<THttpConnection>(
              std::move(socket), peer, client, connections_, answerBudget_, run.dispatch, limits_);
          if (metrics_) metrics_->CountAccepted();
          // Without a place, dropping it closes the socket.
          const TConnectionTable::TAdmission admission = connections_.Admit(connection, client);
          if (admission.ordinary || admission.reserved) connection->Start(admission.reserved);
          if (!admission.ordinary) ReportRefusal(admission, client);
        } catch (const std::exception& e) {  // out of memory: this client goes, the listener stays
          Log().Folded(TLogLevel::Error, "HTTP listener: a connection dropped: ", e.what());
        }
        Accept(run);
      });
}

}  // namespace hvd
