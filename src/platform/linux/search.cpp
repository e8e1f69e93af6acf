#include "platform/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/match_fields.h"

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

}  // namespace platform
