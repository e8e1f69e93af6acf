#pragma once

// A program a test started, ended and reaped however the test ends: asked with SIGTERM, then
// killed after a grace period, so that a failing test leaves no run behind, not even one that
// ignores SIGTERM or was left stopped.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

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
  bool Ended() const {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  pid_t pid_;
  mutable std::optional<int> status_;
};

}  // namespace testing_support
