#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/file_stamp.h"

namespace platform {

// The stamp of the file of status, which fd is open on (O_PATH too).
FileStamp StampOf(const struct stat& status, int fd);
// The stamp of the file of status, called name in folder, where no descriptor on it is open.
FileStamp StampOf(const struct stat& status, int folder, const std::string& name, Links links);

// Nanoseconds since 1970, or UnknownTime for a time too far off to count so.
std::int64_t Nanoseconds(const timespec& time);

}  // namespace platform
