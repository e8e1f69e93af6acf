#pragma once

#include <signal.h>

namespace platform {

// The stop signals: SIGINT, SIGTERM and SIGHUP.
sigset_t StopSignalSet();

// Blocks the stop signals in this thread while alive, for a thread started meanwhile to start
// with them blocked.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace platform
