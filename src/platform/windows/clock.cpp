/*
 * Reads the system clock as a FILETIME and rebases it to 1970.
 */
#include "platform/clock.h"

#include <windows.h>

#include "platform/windows/file_info.h"

namespace platform {

std::int64_t NowNanoseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // The high half is widened first, as shifting a 32-bit DWORD by 32 is undefined.
  return NanosecondsSince1970((std::int64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

}  // namespace platform
