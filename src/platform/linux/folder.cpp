/*
 * Opens folders as read-only directory descriptors, closed when the Folder is destroyed; a failed
 * open is returned as a Folder holding NoHandle and the Error.
 */
#include "platform/folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/owned_links.h"

namespace platform {

Folder Folder::Open(const std::string& path) {
  const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Folder(NoHandle, path, Error(Operation::OpenFolder, path, errno));
  return Folder(fd, path, std::nullopt);
}

Folder Folder::OpenToWrite(const std::string& path) {
  if (!FollowsOnlyOwnedLinks()) return Open(path);
  try {
    const FileDescriptor found = LocateThroughOwnedLinks(path, Operation::OpenFolder);
    // Opening "." relative to found reaches the very folder located, without walking path again,
    // and gives a descriptor that outlives found.
    const int fd = openat(found.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Folder(NoHandle, path, Error(Operation::OpenFolder, path, errno));
    return Folder(fd, path, std::nullopt);
  } catch (const Error& error) {
    return Folder(NoHandle, path, error);
  }
}

Folder::~Folder() {
  if (handle_ != NoHandle) close(handle_);
}

}  // namespace platform
