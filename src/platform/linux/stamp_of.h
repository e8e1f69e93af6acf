#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/file_stamp.h"

namespace platform {

// The stamp of the file of status, which fd is open on (O_PATH too).
FileStamp StampOf(const struct stat& status, int fd);
// The stamp of the file of status, called name in folder, where no descriptor on it is open.
FileStamp StampOf(const struct stat& status, int folder, const std::string& name, Links links);

}  // namespace platform
