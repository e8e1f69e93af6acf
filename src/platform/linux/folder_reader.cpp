/*
 * Lists a folder through a duplicate of its descriptor, so that closing the stream leaves the
 * Folder's handle open; OpenStream passes its failures to ReadFolder in errno.
 */
#include "platform/linux/folder_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace platform {

namespace {

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::unique_ptr<DIR, FolderCloser> OpenStream(const Folder& folder) {
  if (!folder.IsOpen()) {
    errno = folder.Failure() ? folder.Failure()->Code() : EBADF;
    return nullptr;
  }
  const int fd = fcntl(folder.Handle(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // close may overwrite errno, which ReadFolder returns as the reason.
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  // The copy shares the folder's reading position: start from the first entry whatever it is.
  rewinddir(dir);
  return std::unique_ptr<DIR, FolderCloser>(dir);
}

}  // namespace

int ReadFolder(const Folder& folder, const std::function<void(const dirent& entry)>& onEntry) {
  const std::unique_ptr<DIR, FolderCloser> dir = OpenStream(folder);
  if (!dir) return errno;
  for (;;) {
    // readdir returns null both at the end and on failure, and only a failure sets errno; a value
    // left by onEntry would otherwise pass for one.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) return errno;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") onEntry(*entry);
  }
}

}  // namespace platform
