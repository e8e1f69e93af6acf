/*
 * Reads the wall clock, which can jump backwards when set.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

std::int64_t NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Widened before multiplying, so a 32-bit time_t cannot overflow.
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform
