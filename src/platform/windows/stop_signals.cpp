#include "platform/stop_signals.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

// The handler runs on a thread of its own, which the system starts for each event.
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE holdsGone = CONDITION_VARIABLE_INIT;
int holds = 0;
bool waiting = false;
HANDLE stopEvent = nullptr;  // manual reset: a stop that comes during a pass ends the next wait

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  AcquireSRWLockExclusive(&lock);
  while (holds > 0) SleepConditionVariableSRW(&holdsGone, &lock, INFINITE, 0);
  const bool betweenPasses = waiting;
  if (betweenPasses) SetEvent(stopEvent);
  ReleaseSRWLockExclusive(&lock);
  // As the system's own handler ends a console program, but without running anything more: the
  // temporary under way goes with its handle, and wine too then tells 0xC000013A.
  if (!betweenPasses) TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  // A closed console ends the process as soon as the handler returns: give the run the time to
  // return its status instead.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

void SetWaiting(bool value) {
  AcquireSRWLockExclusive(&lock);
  waiting = value;
  ReleaseSRWLockExclusive(&lock);
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
}

}  // namespace

// In place before the first pass, so that a stop during it ends it as during any other.
void InstallStopHandlers() {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool WaitForNextPass(std::chrono::steady_clock::time_point deadline) {
  SetWaiting(true);
  bool stopped = false;
  for (DWORD left = MillisecondsUntil(deadline); !stopped && left > 0;
       left = MillisecondsUntil(deadline)) {
    stopped = WaitForSingleObject(stopEvent, left) == WAIT_OBJECT_0;
  }
  stopped = stopped || WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
  SetWaiting(false);
  return !stopped;
}

// Nothing to restore on Windows: the handler itself waits for the holds to go.
struct StopSignalsHeld::Saved {};

StopSignalsHeld::StopSignalsHeld() {
  AcquireSRWLockExclusive(&lock);
  ++holds;
  ReleaseSRWLockExclusive(&lock);
}

StopSignalsHeld::~StopSignalsHeld() {
  AcquireSRWLockExclusive(&lock);
  --holds;
  ReleaseSRWLockExclusive(&lock);
  WakeAllConditionVariable(&holdsGone);
}

}  // namespace platform
