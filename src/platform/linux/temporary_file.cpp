#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/linux/folder_reader.h"
#include "platform/linux/named_temporaries.h"
#include "platform/linux/stamp_of.h"
#include "platform/paths.h"
#include "platform/run_owner.h"
#include "platform/stop_signals.h"
#include "platform/temporary_names.h"

namespace platform {

namespace {

constexpr int TemporaryNameAttempts = 100;

constexpr mode_t TemporaryMode = 0600;

[[noreturn]] void FailWriting(const Folder& folder, int error) {
  throw Error(Operation::WriteFile, folder.Path(), error);
}

// Calls create(name) with fresh temporary names until one was free; create returns 0 or an errno.
// Returns the name taken. Throws Error.
template <typename Create>
std::string TakeTemporaryName(const Folder& folder, Create create) {
  int error = EEXIST;
  for (int attempt = 0; attempt < TemporaryNameAttempts && error == EEXIST; ++attempt) {
    std::string name = RandomTemporaryName();
    error = create(name);
    if (error == 0) return name;
  }
  FailWriting(folder, error);
}

// Linking an unnamed file into place goes through its entry in /proc.
bool UnnamedFilesCanBeLinked() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

// -1 where the filesystem has no unnamed files.
int OpenUnnamed(const Folder& folder, mode_t permissions) {
  if (!UnnamedFilesCanBeLinked()) return -1;
  const int fd = openat(folder.Handle(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR) FailWriting(folder, errno);
  return fd;
}

// Links the unnamed file open as fd at name in folder: by the descriptor itself where the kernel
// lets this process (root may), which spares a walk through /proc for every copy, otherwise
// through its entry in /proc. Returns 0 or an errno.
int LinkUnnamed(int fd, const Folder& folder, const std::string& name) {
  static std::atomic<bool> byDescriptor = true;
  if (byDescriptor) {
    if (linkat(fd, "", folder.Handle(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // Refused for want of the right, the descriptor is not tried again.
    if (errno != ENOENT && errno != EPERM) return errno;
    byDescriptor = false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), folder.Handle(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  return errno;
}

// Where nothing stands at name, the file appears there whole by one link. Otherwise it takes a
// temporary name only for the instant before the rename that puts it in place.
void LinkUnnamedAs(const Folder& folder, int fd, const std::string& name, bool taken) {
  if (!taken) {
    const int error = LinkUnnamed(fd, folder, name);
    if (error == 0) return;
    if (error != EEXIST) throw Error(Operation::WriteFile, JoinPath(folder.Path(), name), error);
  }
  // The instant in which the file has a temporary name is never the last one of a run.
  const StopSignalsHeld held;
  const std::string temporary = TakeTemporaryName(
      folder, [&](const std::string& candidate) { return LinkUnnamed(fd, folder, candidate); });
  if (renameat(folder.Handle(), temporary.c_str(), folder.Handle(), name.c_str()) != 0) {
    const int error = errno;
    unlinkat(folder.Handle(), temporary.c_str(), 0);
    throw Error(Operation::WriteFile, JoinPath(folder.Path(), name), error);
  }
}

}  // namespace

TemporaryFile::TemporaryFile(const Folder& folder, unsigned permissions, bool named)
    : folder_(folder) {
  if (!folder.IsOpen()) throw *folder.Failure();
  if (!named) handle_ = OpenUnnamed(folder, permissions);
  if (handle_ != NoHandle) return;
  // A stop waits until the file it must remove is remembered.
  const StopSignalsHeld held;
  temporaryName_ = TakeTemporaryName(folder, [&](const std::string& name) {
    handle_ =
        openat(folder.Handle(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    return handle_ != NoHandle ? 0 : errno;
  });
  RememberNamedTemporary(folder.Handle(), temporaryName_, handle_);
}

// Closed first: a share may refuse to remove a file still open (SMB).
TemporaryFile::~TemporaryFile() {
  if (handle_ != NoHandle && !temporaryName_.empty()) {
    NamedTemporaryClosing(folder_.Handle(), temporaryName_);
  }
  if (handle_ != NoHandle) close(handle_);
  if (!installed_ && !temporaryName_.empty()) {
    OnceReleased([&] { return unlinkat(folder_.Handle(), temporaryName_.c_str(), 0); });
    ForgetNamedTemporary(folder_.Handle(), temporaryName_);
  }
}

void TemporaryFile::Close() {
  if (!temporaryName_.empty()) NamedTemporaryClosing(folder_.Handle(), temporaryName_);
  const int fd = std::exchange(handle_, NoHandle);
  if (close(fd) != 0) FailWriting(folder_, errno);
}

void TemporaryFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(handle_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailWriting(folder_, errno);
    if (count == 0) FailWriting(folder_, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void TemporaryFile::InstallAs(const std::string& name, bool taken) {
  const int folder = folder_.Handle();
  if (temporaryName_.empty()) {
    LinkUnnamedAs(folder_, handle_, name, taken);
  } else if (OnceReleased([&] {
               return renameat(folder, temporaryName_.c_str(), folder, name.c_str());
             }) != 0) {
    throw Error(Operation::WriteFile, JoinPath(folder_.Path(), name), errno);
  } else {
    ForgetNamedTemporary(folder, temporaryName_);
  }
  installed_ = true;
}

// A name of ours in lower case, looked up in upper case.
bool NamesDifferingInCaseAreOne(const Folder& folder) {
  if (!folder.IsOpen()) return false;
  const StopSignalsHeld held;  // the probe never stays behind
  std::string name;
  try {
    name = InCase(TakeTemporaryName(folder,
                                    [&](const std::string& candidate) {
                                      const int fd = openat(
                                          folder.Handle(), InCase(candidate, std::tolower).c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, TemporaryMode);
                                      if (fd < 0) return errno;
                                      close(fd);
                                      return 0;
                                    }),
                  std::tolower);
  } catch (const Error&) {
    return false;  // a folder we cannot write in fails every copy anyway
  }
  const std::string upper = InCase(name, std::toupper);
  // Some FUSE drivers number an entry anew for each name it is looked up by, so the upper-case
  // name's being there at all tells: no one else makes names of ours.
  struct stat status {};
  const bool one = fstatat(folder.Handle(), upper.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  OnceReleased([&] { return unlinkat(folder.Handle(), name.c_str(), 0); });
  return one;
}

// Only a regular file can be our leftover: a link or folder of that name is not ours. A
// temporary's time is its own last write, so a run still copying into one keeps it young.
void RemoveStaleTemporaries(const Folder& folder) {
  if (!folder.IsOpen()) return;
  const std::int64_t now = NowNanoseconds();
  ReadFolder(folder, [&](const dirent& entry) {
    const std::optional<RunOwner> owner = OwnerOfTemporary(entry.d_name);
    if (!owner) return;
    struct stat status {};
    if (fstatat(folder.Handle(), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && LeftByGoneRun(*owner, Nanoseconds(status.st_mtim), now)) {
      unlinkat(folder.Handle(), entry.d_name, 0);
    }
  });
}

}  // namespace platform
