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

bool SameTime(const timespec& a, const timespec& b);

struct CopyResult {
  bool copied = false;
  bool skipped = false;  // not copied because the entry is no regular file (a folder, a FIFO...)
  std::string failure;   // why not, in words
  FileStamp source;      // the source as it was while copied, the same before and after
  FileStamp copy;        // the installed copy, as it stands at the destination
};

// Copies the regular file source (or the regular file a link names) to destination with its
// bytes, modification time and permission bits, never set-id bits. The copy is written to a
// temporary file in destination's folder and takes the place of whatever stood at destination
// (a link there is replaced, not followed) only once complete. A copy that fails, because the
// source is not a regular file, is the destination itself, changes while being copied, or for
// any other reason, leaves destination as it was and no temporary file behind.
CopyResult CopyFileReplacing(const std::string& source, const std::string& destination);

// Removes this program's temporary files that a killed copy left in folder, once they have not
// been touched for an hour. Nothing else is touched, and links are not followed.
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace platform
