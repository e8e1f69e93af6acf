#pragma once

#include <chrono>
#include <memory>

namespace platform {

// The requests that stop a program (Ctrl+C, kill, a closed terminal). During a pass they end the
// process as by default, so the copy under way is abandoned (the old copy stays as it was), once
// the work held off below is done and the temporaries of the copies under way are removed;
// between two passes of zarvok-reserve --every they end the wait, and the run exits with the
// worst status of the passes made.

// Sets that up: called once at the start of each program's main, before it starts any thread.
// The requests are then taken by a thread of their own (or, on Windows, as the system delivers
// them), never by the program's other threads, which start with them held off.
void InstallStopHandlers();

// Waits until deadline; false when a stop request came first.
bool WaitForNextPass(std::chrono::steady_clock::time_point deadline);

// Holds stop requests back while alive, for work that must not be cut in half; one that comes
// meanwhile, on any thread, acts once every hold is gone.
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
