#include "platform/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/text/match_fields.h"
#include "platform/linux/file_descriptor.h"

namespace platform {

namespace {

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// A stream of its own over the folder, so that the folder itself stays open for the pass.
std::unique_ptr<DIR, FolderCloser> OpenStream(const Folder& folder) {
  const int fd = fcntl(folder.Handle(), F_DUPFD_CLOEXEC, 0);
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

// Reads the names of folder once, in the order the folder lists them; the errno of a failure,
// part-way or at once, or 0.
int ReadNames(const Folder& folder, core::FolderNames& names) {
  const std::unique_ptr<DIR, FolderCloser> dir = OpenStream(folder);
  if (!dir) return errno;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.Add(name);
  }
  const int error = errno;
  names.ShrinkToFit();
  return error;
}

}  // namespace

// The folder is read once, whatever the number of fields, and matched by our own matcher.
FieldSearch SearchFields(const Folder& folder, const std::vector<std::string>& fields) {
  FieldSearch found;
  if (!folder.IsOpen()) {
    found.failure = folder.Failure();
  } else if (const int error = ReadNames(folder, found.names)) {
    found.failure = Error(Operation::ReadFolder, folder.Path(), error);
  }
  found.matches = core::MatchFields(fields, found.names);
  return found;
}

// The kernel's records taken as they come, without a name copied: a count of 100,000 entries
// costs little more than the kernel's reading of them. The folder is opened again, so that its
// own reading position stays where it is.
std::size_t CountEntries(const Folder& folder) {
  const FileDescriptor stream(openat(folder.Handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!stream.IsOpen()) return 0;
  std::size_t count = 0;
  alignas(dirent64) char buffer[1 << 16];
  for (;;) {
    const ssize_t size = getdents64(stream.Get(), buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return count;
    for (ssize_t at = 0; at < size;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const std::string_view name(buffer + at + offsetof(dirent64, d_name));
      if (name != "." && name != "..") ++count;
      at += length;
    }
  }
}

}  // namespace platform
