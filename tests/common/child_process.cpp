/*
 * Runs a program as a child process whose output goes to files, then lets a test wait for it,
 * signal it and read its output. The constructor merges the current environment with the given
 * overrides and forks. In the child, standard input comes from /dev/null, and standard output and
 * error go to per-run files in the work folder before execve. Wait polls waitpid and caches the
 * status, which Running, the destructor and later Wait calls reuse. Stdout, Stderr and
 * WaitForOutput reread the files on every call.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hvd::test {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& workDir,
                           const std::map<std::string, std::string>& env) {
  // A process-wide counter keeps file names apart when a program runs more than once in one work
  // folder, e.g. halvard-ctl.0.out then halvard-ctl.1.out.
  static std::atomic<int> counter{0};
  const std::string tag =
      std::filesystem::path(program).filename().string() + "." + std::to_string(counter++);
  stdout_ = workDir / (tag + ".out");
  stderr_ = workDir / (tag + ".err");

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // An override replaces an inherited variable of the same name, and the map orders the final
  // entries by name.
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers point into envStrings and argStrings, which must stay unchanged until execve in
  // the child.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The test may have blocked signals; the child starts with a clean mask.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Status 126 means the child could not enter the work folder and 127 means execve failed; Wait
    // reports either one.
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    const int out = ::open(stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // A child that is still running is killed and reaped so it does not outlive the test.
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
}

void ChildProcess::Signal(int signal) const { ::kill(pid_, signal); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Once a status is cached the loop is skipped, so the pid is never waited on again.
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // A normal exit gives its exit status and a death by signal gives 128 plus the signal
      // number, e.g. 137 after SIGKILL (9).
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

// A zero limit makes a single non-blocking check.
bool ChildProcess::Running() { return !Wait(std::chrono::milliseconds(0)).has_value(); }

std::string ChildProcess::Stdout() const { return ReadAll(stdout_); }
std::string ChildProcess::Stderr() const { return ReadAll(stderr_); }

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The whole stdout file is reread every 20 ms until the text appears or the limit passes.
  while (Stdout().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace hvd::test
