// halvard-ctl: sends one command to a running server over its local control
// channel and prints the reply line.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/control_socket_path.h"
#include "app/process_environment.h"
#include "app/runtime_dir.h"
#include "support/json_string.h"

namespace {

constexpr const char* kUsage =
    "usage: halvard-ctl [--socket PATH] reload|reconnect|close\n"
    "       halvard-ctl [--socket PATH] --raw TEXT\n"
    "\n"
    "Sends one command to the running server and prints its reply.\n"
    "  reload     reload the LC registry from the database (\"ReloadLCInfo\")\n"
    "  reconnect  re-read the RC settings and reconnect to the RC (\"Reconnect\")\n"
    "  close      end the server (\"AppClose\")\n"
    "  --raw TEXT send TEXT as the command, unchanged\n"
    "  --socket PATH  the control socket (default: <runtime folder>/Halvard.sock)\n"
    "Exit status: 0 when the server took the command, 1 when it could not be reached, 2 on bad\n"
    "usage, 3 when it refused the command (its reply says why).\n";

// Maps the command-line words to the server's command names; --raw sends any text instead.
const std::map<std::string, std::string> kCommands = {
    {"reload", "ReloadLCInfo"},
    {"reconnect", "Reconnect"},
    {"close", "AppClose"},
};

// A server that accepts but never answers must not hang the caller.
constexpr timeval kReplyTimeout = {10, 0};

int Usage(const std::string& problem) {
  std::cerr << "halvard-ctl: " << problem << "\n" << kUsage;
  return 2;
}

int Unreachable(const std::filesystem::path& socket, const std::string& why) {
  std::cerr << "halvard-ctl: cannot reach the server at " << socket.string() << ": " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> command;
  std::filesystem::path socketPath;
  // --socket may come before or after the command, and --help exits at once wherever it stands.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--socket") {
      if (i + 1 >= argc) return Usage("--socket needs a path");
      socketPath = argv[++i];
      continue;
    }
    // Checked before --raw or a name, so a second command of either kind is refused.
    if (command) return Usage("give one command only");
    if (arg == "--raw") {
      if (i + 1 >= argc) return Usage("--raw needs a text");
      command = argv[++i];
      continue;
    }
    const auto known = kCommands.find(arg);
    if (known == kCommands.end()) return Usage("unknown command '" + arg + "'");
    command = known->second;
  }
  if (!command) return Usage("no command given");

  try {
    // The default path comes from the runtime folder; a failure there counts as unreachable (exit
    // 1).
    if (socketPath.empty()) {
      const std::filesystem::path runtimeDir = hvd::ReadProcessEnvironment().runtimeDir;
      hvd::CheckRuntimeDir(runtimeDir);
      socketPath = hvd::ControlSocketPath(runtimeDir, hvd::kControlServerName);
    }
  } catch (const std::exception& e) {
    return Unreachable("(runtime folder)", e.what());
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep room for the closing NUL, so a path that fills it exactly is refused.
  if (socketPath.string().size() >= sizeof address.sun_path)
    return Unreachable(socketPath, "path too long");
  std::strcpy(address.sun_path, socketPath.c_str());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Unreachable(socketPath, std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return Unreachable(socketPath, std::strerror(errno));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyTimeout, sizeof kReplyTimeout);

  // One JSON object on one line, the command escaped as a JSON string; the newline ends the
  // request.
  std::string request = "{\"Command\":";
  hvd::AppendJsonString(request, *command);
  request += "}\n";
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial send also counts
  // as failure.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return Unreachable(socketPath, "request not sent");

  std::string reply;
  char chunk[4096];
  // Reads until the first newline; the receive timeout ends a silent server's wait with an error
  // from read.
  while (reply.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the server closed before ending its reply line.
    if (n <= 0) return Unreachable(socketPath, n == 0 ? "no reply" : std::strerror(errno));
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Anything after the first line is dropped.
  reply.resize(reply.find('\n'));
  std::cout << reply << "\n";
  // Parsing without exceptions: text that is not JSON yields a discarded value, which is not an
  // object, so it exits 3.
  const auto answer = nlohmann::json::parse(reply, nullptr, false);
  // Exit 0 only when Result is exactly "ok".
  return answer.is_object() && answer.contains("Result") && answer["Result"] == "ok" ? 0 : 3;
}
