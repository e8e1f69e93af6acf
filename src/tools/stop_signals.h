#pragma once

#include <signal.h>

#include <chrono>

namespace tools {

// SIGINT, SIGTERM and SIGHUP stop zarvok-reserve. During a pass they keep their default action,
// so the copy under way is abandoned (the old copy stays as it was) and the process ends by
// the signal; between two passes of --every they end the wait, and the run exits with the
// worst status of the passes made.

// Waits until deadline; false when a stop signal came first.
bool WaitForNextPass(std::chrono::steady_clock::time_point deadline);

// Holds the stop signals back while alive, for work that must not be cut in half; one that
// comes meanwhile acts once it is gone.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t usualMask_;
};

}  // namespace tools
