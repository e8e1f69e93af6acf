#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace {

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// A stream of its own over the folder, so that the folder itself stays open for the pass.
std::unique_ptr<DIR, FolderCloser> OpenStream(const Folder& folder) {
  const int fd = fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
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

void FolderNames::Add(std::string_view name) {
  bytes_ += name;
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

FolderNames FolderNames::Read(const Folder& folder) {
  FolderNames names;
  if (!folder.IsOpen()) {
    names.error_ = folder.Error();
    return names;
  }
  const std::unique_ptr<DIR, FolderCloser> dir = OpenStream(folder);
  if (!dir) {
    names.error_ = errno;
    return names;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.Add(name);
  }
  names.error_ = errno;
  names.bytes_.shrink_to_fit();
  return names;
}

}  // namespace platform
