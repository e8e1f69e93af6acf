#pragma once

#include <cstdint>

namespace platform {

// Now on the clock that file times are taken from, in nanoseconds since 1970 UTC.
std::int64_t NowNanoseconds();

}  // namespace platform
