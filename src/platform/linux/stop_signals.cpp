#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/select.h>

#include <csignal>
#include <iterator>

namespace platform {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignals) sigaddset(&set, signal);
  return set;
}

struct StopActions {
  struct sigaction before[std::size(StopSignals)];
};

// A signal ignored from the start (as nohup ignores SIGHUP) stays ignored. Returns the actions
// that stood before, for RestoreStopActions.
StopActions SetStopAction(void (*handler)(int)) {
  StopActions saved{};
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
    sigaction(StopSignals[i], nullptr, &saved.before[i]);
    if (saved.before[i].sa_handler != SIG_IGN) sigaction(StopSignals[i], &action, nullptr);
  }
  return saved;
}

void RestoreStopActions(const StopActions& saved) {
  for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
    sigaction(StopSignals[i], &saved.before[i], nullptr);
  }
}

timespec ToTimespec(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

bool WaitForNextPass(std::chrono::steady_clock::time_point deadline) {
  // Blocked outside pselect, a stop signal stays pending until pselect lets it in, so none slips
  // by between the check and the wait.
  const sigset_t stopSignals = StopSignalSet();
  sigset_t usualMask;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &usualMask);
  stopRequested = 0;
  const StopActions usualActions = SetStopAction(RequestStop);
  for (auto left = deadline - std::chrono::steady_clock::now();
       !stopRequested && left > left.zero(); left = deadline - std::chrono::steady_clock::now()) {
    const timespec timeout = ToTimespec(left);
    pselect(0, nullptr, nullptr, nullptr, &timeout, &usualMask);
  }
  RestoreStopActions(usualActions);
  pthread_sigmask(SIG_SETMASK, &usualMask, nullptr);
  return !stopRequested;
}

struct StopSignalsHeld::Saved {
  sigset_t usualMask;
};

namespace {

// Holds within a hold of the same thread change nothing, so they cost no calls.
thread_local int holds = 0;

}  // namespace

StopSignalsHeld::StopSignalsHeld() : saved_(std::make_unique<Saved>()) {
  if (holds++ > 0) return;
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, &saved_->usualMask);
}

StopSignalsHeld::~StopSignalsHeld() {
  if (--holds > 0) return;
  pthread_sigmask(SIG_SETMASK, &saved_->usualMask, nullptr);
}

}  // namespace platform
