#pragma once

#include <chrono>
#include <memory>

namespace platform {

// The requests that stop zarvok-reserve (Ctrl+C, kill, a closed terminal). During a pass they
// keep their default action, so the copy under way is abandoned (the old copy stays as it was) and
// the process ends; between two passes of --every they end the wait, and the run exits with the
// worst status of the passes made.

// Waits until deadline; false when a stop request came first.
bool WaitForNextPass(std::chrono::steady_clock::time_point deadline);

// Holds stop requests back while alive, for work that must not be cut in half; one that comes
// meanwhile acts once it is gone.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace platform
