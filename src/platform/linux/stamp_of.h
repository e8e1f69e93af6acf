/*
 * Turns a stat result the caller has already obtained into a FileStamp.
 */
#pragma once

#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace platform {

FileStamp StampOf(const struct stat& status);

}  // namespace platform
