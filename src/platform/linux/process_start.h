#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace platform {

// The signal mask the process had before it took its stop signals on a thread of their own,
// for the programs it starts; the calling thread's mask where it never did.
sigset_t StartingSignalMask();
void RememberStartingSignalMask(const sigset_t& mask);

// While alive, the limit on open files is the one the process started with, for a program
// started meanwhile to inherit it rather than the one raised for passes.
class StartingOpenFileLimit {
 public:
  StartingOpenFileLimit();
  ~StartingOpenFileLimit();
  StartingOpenFileLimit(const StartingOpenFileLimit&) = delete;
  StartingOpenFileLimit& operator=(const StartingOpenFileLimit&) = delete;

 private:
  bool lowered_ = false;
  rlimit raised_{};
};

}  // namespace platform
