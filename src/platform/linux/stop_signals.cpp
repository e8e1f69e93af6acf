#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/named_temporaries.h"
#include "platform/linux/process_start.h"
#include "platform/linux/stop_mask.h"

namespace platform {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared by every thread, and never destroyed: the thread that takes the stop signals outlives
// main.
struct Stops {
  std::mutex guard;
  std::condition_variable changed;
  bool taken = false;          // by a thread of their own
  int holds = 0;               // StopSignalsHeld alive, in any thread
  bool waiting = false;        // a WaitForNextPass is under way
  bool stopRequested = false;  // a stop came during that wait
};

Stops& TheStops() {
  static Stops* const stops = new Stops;
  return *stops;
}

// As the signal's default action ends the process, once the temporaries that copies under way
// have under names of ours are gone.
[[noreturn]] void EndBy(int signal) {
  RemoveNamedTemporaries();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// A stop waits for the holds to go, and none begins after it: the lock stays taken.
void TakeStops(sigset_t taken) {
  Stops& stops = TheStops();
  for (;;) {
    int signal = 0;
    if (sigwait(&taken, &signal) != 0) continue;
    std::unique_lock lock(stops.guard);
    stops.changed.wait(lock, [&] { return stops.holds == 0; });
    if (!stops.waiting) EndBy(signal);
    stops.stopRequested = true;
    lock.unlock();
    stops.changed.notify_all();
  }
}

}  // namespace

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignals) sigaddset(&set, signal);
  return set;
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, &before_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

// A signal ignored from the start (as nohup ignores SIGHUP) stays ignored. Where no thread can
// be started, a stop ends the process at once, as by default.
void InstallStopHandlers() {
  sigset_t taken;
  sigemptyset(&taken);
  for (const int signal : StopSignals) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(&taken, signal);
  }
  if (sigisemptyset(&taken)) return;
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &taken, &before);
  try {
    std::thread(TakeStops, taken).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  RememberStartingSignalMask(before);
  const std::lock_guard lock(TheStops().guard);
  TheStops().taken = true;
}

bool WaitForNextPass(std::chrono::steady_clock::time_point deadline) {
  Stops& stops = TheStops();
  std::unique_lock lock(stops.guard);
  stops.waiting = true;
  stops.changed.wait_until(lock, deadline, [&] { return stops.stopRequested; });
  stops.waiting = false;
  return !std::exchange(stops.stopRequested, false);
}

// Where a thread takes the stops, a hold is counted, and that thread waits for it; otherwise
// (a program that installed no handlers) the stops are blocked in this thread while it holds.
struct StopSignalsHeld::Saved {
  StopSignalsBlocked blocked;
};

StopSignalsHeld::StopSignalsHeld() {
  Stops& stops = TheStops();
  {
    const std::lock_guard lock(stops.guard);
    if (stops.taken) {
      ++stops.holds;
      return;
    }
  }
  saved_ = std::make_unique<Saved>();
}

StopSignalsHeld::~StopSignalsHeld() {
  if (saved_) return;
  Stops& stops = TheStops();
  {
    const std::lock_guard lock(stops.guard);
    --stops.holds;
  }
  stops.changed.notify_all();
}

}  // namespace platform
