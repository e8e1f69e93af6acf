#pragma once

#include <algorithm>

namespace tools {

// What zarvok-reserve's exit status tells, from best to worst; a run of several passes exits with
// the worst of them.
enum ExitStatus : int {
  ExitAllReserved = 0,
  ExitSomeFailed = 1,        // each failed entry, or the reserve folder not made durable, is told
  ExitNoReserveFolder = 2,   // the reserve folder could not be created
  ExitSourceUnreadable = 3,  // what was listed before the error was still reserved
  ExitUsage = 64,            // EX_USAGE
  ExitOutputFailed = 74,     // EX_IOERR: standard output could not be written
  // EX_TEMPFAIL: another run waits on the reserve folder's storage, which does not answer; a
  // later run may succeed, where one more waiting behind it would help nothing
  ExitAnotherRunWaits = 75,
};

inline int Worst(int a, int b) { return std::max(a, b); }

}  // namespace tools
