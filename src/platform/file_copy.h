#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace platform {

// The fields that tell whether a file is still the one seen before.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

struct CopyResult {
  bool copied = false;
  std::string failure;  // why not, in words
  FileStamp source;     // the source as it was while copied
  FileStamp copy;       // the installed copy
};

// Copies the regular file source to destination with its bytes, modification time and
// permission bits. Whatever stood at destination is replaced only once the new copy is
// complete, so a failed copy leaves it as it was.
CopyResult CopyFileReplacing(const std::string& source, const std::string& destination);

// Removes this program's temporary files that a killed copy left in folder, once they have not
// been touched for an hour. Nothing else is touched.
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace platform
