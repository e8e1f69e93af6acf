#pragma once

// A program a test started, ended and reaped however the test ends: asked with SIGTERM, then
// killed after a grace period, so that a failing test leaves no run behind, not even one that
// ignores SIGTERM or was left stopped.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

class StartedProcess {
 public:
  static constexpr std::chrono::seconds Grace{5};

  explicit StartedProcess(pid_t pid) : pid_(pid) {}
  StartedProcess(StartedProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)), status_(other.status_) {}
  StartedProcess& operator=(StartedProcess&&) = delete;
  ~StartedProcess() {
    if (pid_ <= 0 || Ended()) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    EndWithin(Grace);
  }

  pid_t Pid() const { return pid_; }

  // Not once it is reaped: its number may be another process's by then.
  void Signal(int signal) const {
    if (!status_) kill(pid_, signal);
  }

  // How it ended, as waitpid tells; waits as long as it takes.
  int Wait() const {
    if (!status_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = status;
    }
    return *status_;
  }

  // Whether it has ended; it is reaped then.
  bool Ended() const {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  // How it ended, as waitpid tells, waiting at most limit; -1 when it was still running, and is
  // then killed.
  int EndWithin(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        Wait();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return *status_;
  }

 private:
  pid_t pid_;
  mutable std::optional<int> status_;
};

// Starts a program found on PATH, its input empty and its output and errors going to the file at
// log, with the variables of environment (NAME=VALUE) before the inherited ones.
inline StartedProcess StartProgram(const std::vector<std::string>& arguments,
                                   const std::string& log,
                                   const std::vector<std::string>& environment = {}) {
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    variables.emplace_back(*variable);
  const auto pointers = [](const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A group of its own: a server that signals its group as it ends (smbd) reaches no test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, arguments.at(0).c_str(), &actions, &attributes,
                                 pointers(arguments).data(), pointers(variables).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + arguments.at(0));
  return StartedProcess(pid);
}

}  // namespace testing_support
