/*
 * Opens a folder as a descriptor held together with the open's errno, or 0.
 */
#include "platform/folder.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

Folder Folder::Open(const std::string& path) {
  FileDescriptor fd(open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Taken at once, before another call can overwrite errno.
  const int error = fd.IsOpen() ? 0 : errno;
  return Folder(std::move(fd), error);
}

}  // namespace platform
