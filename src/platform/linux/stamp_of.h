#pragma once

#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace platform {

// The stamp of the file of status, which fd is open on (O_PATH too).
FileStamp StampOf(const struct stat& status, int fd);

}  // namespace platform
