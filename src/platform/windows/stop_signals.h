#pragma once

#include <chrono>

namespace platform {

// Ctrl+C, Ctrl+Break and closing the console stop zarvok-reserve. During a pass the system's
// default action ends the process (status 0xC000013A), abandoning the copy under way: the old copy
// stays as it was, and a later pass clears the temporary. Between two passes of --every they end
// the wait, and the run exits with the worst status of the passes made.

// Waits until deadline; false when a stop came first.
bool WaitForNextPass(std::chrono::steady_clock::time_point deadline);

// Holds a stop back while alive, for work that must not be cut in half; one that comes meanwhile
// acts once it is gone.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
};

}  // namespace platform
