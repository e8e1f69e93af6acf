#include "platform/process.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>

#include "platform/linux/process_start.h"

namespace platform {

namespace {

// Two windows of at most 1024 copies and as many replaced copies being released, with the files
// a pass opens besides.
constexpr rlim_t PassOpenFiles = 4096;

std::mutex guard;
bool maskRemembered = false;
sigset_t startingMask;
bool limitRaised = false;
rlimit startingLimit{};

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= PassOpenFiles) return;
  const rlimit raised{std::min(PassOpenFiles, limit.rlim_max), limit.rlim_max};
  if (raised.rlim_cur <= limit.rlim_cur || setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
  const std::lock_guard lock(guard);
  startingLimit = limit;
  limitRaised = true;
}

sigset_t StartingSignalMask() {
  {
    const std::lock_guard lock(guard);
    if (maskRemembered) return startingMask;
  }
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

void RememberStartingSignalMask(const sigset_t& mask) {
  const std::lock_guard lock(guard);
  startingMask = mask;
  maskRemembered = true;
}

// Only the soft limit moves, and back: the hard one is as the process found it.
StartingOpenFileLimit::StartingOpenFileLimit() {
  const std::lock_guard lock(guard);
  if (!limitRaised || getrlimit(RLIMIT_NOFILE, &raised_) != 0) return;
  lowered_ = setrlimit(RLIMIT_NOFILE, &startingLimit) == 0;
}

StartingOpenFileLimit::~StartingOpenFileLimit() {
  if (lowered_) setrlimit(RLIMIT_NOFILE, &raised_);
}

}  // namespace platform
