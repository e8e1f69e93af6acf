#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/file_stamp.h"

namespace platform {

FileStamp StampOf(const struct stat& status);

// Nanoseconds since 1970, or UnknownTime for a time too far off to count so.
std::int64_t Nanoseconds(const timespec& time);

}  // namespace platform
