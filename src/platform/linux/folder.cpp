/*
 * Holds a folder open for the object's lifetime, handing a failed open to the object rather than
 * throwing.
 */
#include "platform/folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

Folder Folder::Open(const std::string& path) {
  // An empty path would fail with ENOENT.
  const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Folder(NoHandle, path, Error(Operation::OpenFolder, path, errno));
  return Folder(fd, path, std::nullopt);
}

Folder::~Folder() {
  if (handle_ != NoHandle) close(handle_);
}

}  // namespace platform
