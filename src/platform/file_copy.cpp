#include "platform/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_content.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"

namespace platform {

namespace {

// Temporary names are hidden and recognisable as ours; mkostemp replaces the Xs with characters
// of its alphabet.
constexpr std::string_view TemporaryPrefix = ".zarvok-tmp-";
constexpr std::string_view TemporaryUniquePart = "XXXXXX";
constexpr std::string_view TemporaryAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr time_t StaleTemporaryAge = 60 * 60;

constexpr mode_t TemporaryMode = 0600;

// Not a failure: what the entry is, not what happened to it, keeps it from being copied.
class NotRegularFile : public CopyFailed {
 public:
  NotRegularFile() : CopyFailed("not a regular file") {}
};

constexpr char SameFile[] = "source and destination are the same file";

// A temporary file in the destination's folder that is removed again unless installed.
class NamedTemporary {
 public:
  explicit NamedTemporary(const std::string& destination)
      : path_(FolderPart(destination).append(TemporaryPrefix).append(TemporaryUniquePart)),
        fd_(mkostemp(path_.data(), O_CLOEXEC)) {
    if (fd_.Get() < 0) FailWithError(errno);
  }
  NamedTemporary(const NamedTemporary&) = delete;
  NamedTemporary& operator=(const NamedTemporary&) = delete;
  ~NamedTemporary() {
    if (!installed_) unlink(path_.c_str());
  }

  int Get() const { return fd_.Get(); }

  // The rename replaces whatever stands at destination itself; a link there is not followed.
  void InstallAs(const std::string& destination) {
    if (rename(path_.c_str(), destination.c_str()) != 0) FailWithError(errno);
    installed_ = true;
  }

 private:
  std::string path_;
  FileDescriptor fd_;
  bool installed_ = false;
};

struct Stamps {
  FileStamp source;
  FileStamp copy;
};

// An empty folder text stands for the current folder, as a path without a folder does.
std::string FolderOrCurrent(std::string folder) { return folder.empty() ? "." : folder; }

struct stat StatusOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) FailWithError(errno);
  return status;
}

FileStamp StampOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

// Links to regular files are followed; O_NONBLOCK keeps a FIFO from waiting for a writer, and
// regular files ignore it.
FileDescriptor OpenSource(const std::string& source) {
  FileDescriptor input(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (input.Get() < 0) {
    const int error = errno;
    // A socket cannot be opened at all.
    if (error == ENXIO) throw NotRegularFile();
    FailWithError(error);
  }
  return input;
}

struct stat RegularFileStatus(int input) {
  const struct stat status = StatusOf(input);
  if (!S_ISREG(status.st_mode)) throw NotRegularFile();
  return status;
}

// Whether anything, a dangling link included, stands at destination. Fails when that is the
// source itself, directly or through a link, which a copy must leave alone.
bool DestinationTaken(const std::string& destination, const struct stat& source) {
  struct stat status {};
  if (lstat(destination.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    FailWithError(errno);
  }
  if (S_ISLNK(status.st_mode) && stat(destination.c_str(), &status) != 0) return true;
  if (status.st_dev == source.st_dev && status.st_ino == source.st_ino) throw CopyFailed(SameFile);
  return true;
}

// Gives output the source's bytes, permission bits and modification time, and returns the
// source's stamp once it has proved unchanged since source was taken.
FileStamp FillCopy(int input, const struct stat& source, int output) {
  CopyContent(input, output, source);
  CopyAccess(input, output, source);
  const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
  if (futimens(output, times) != 0) FailWithError(errno);
  const FileStamp after = StampOf(StatusOf(input));
  if (!SameStamp(after, StampOf(source))) throw CopyFailed(SourceChanged);
  return after;
}

// Linking an unnamed file into place goes through its entry in /proc.
bool UnnamedFilesCanBeLinked() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Where nothing stands yet, a new copy can appear whole without a rename: an unnamed file
// linked into place once complete. Returns nothing where that cannot be done (no /proc, a
// filesystem without unnamed files, a name that appeared at destination meanwhile), so that
// the caller copies through a named temporary instead.
std::optional<Stamps> TryCopyAsNewFile(int input, const struct stat& source,
                                       const std::string& destination) {
  if (!UnnamedFilesCanBeLinked()) return std::nullopt;
  const std::string folder = FolderOrCurrent(FolderPart(destination));
  const FileDescriptor output(
      open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, TemporaryMode));
  if (output.Get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR) return std::nullopt;
    FailWithError(errno);
  }
  Stamps stamps{FillCopy(input, source, output.Get()), {}};
  const std::string link = "/proc/self/fd/" + std::to_string(output.Get());
  if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return std::nullopt;
    FailWithError(errno);
  }
  stamps.copy = StampOf(StatusOf(output.Get()));
  return stamps;
}

Stamps CopyReplacing(int input, const struct stat& source, const std::string& destination) {
  NamedTemporary temporary(destination);
  Stamps stamps{FillCopy(input, source, temporary.Get()), {}};
  temporary.InstallAs(destination);
  stamps.copy = StampOf(StatusOf(temporary.Get()));
  return stamps;
}

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsTemporaryName(std::string_view name) {
  return name.size() == TemporaryPrefix.size() + TemporaryUniquePart.size() &&
         name.starts_with(TemporaryPrefix) &&
         name.find_first_not_of(TemporaryAlphabet, TemporaryPrefix.size()) == name.npos;
}

}  // namespace

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

CopyResult CopyFileReplacing(const std::string& source, const std::string& destination) {
  CopyResult result;
  try {
    const FileDescriptor input = OpenSource(source);
    const struct stat status = RegularFileStatus(input.Get());
    std::optional<Stamps> stamps;
    if (!DestinationTaken(destination, status)) {
      stamps = TryCopyAsNewFile(input.Get(), status, destination);
    }
    if (!stamps) stamps = CopyReplacing(input.Get(), status, destination);
    result.copied = true;
    result.source = stamps->source;
    result.copy = stamps->copy;
  } catch (const NotRegularFile& failure) {
    result.skipped = true;
    result.failure = failure.what();
  } catch (const CopyFailed& failure) {
    result.failure = failure.what();
  }
  return result;
}

// A temporary that has not changed for an hour was left by a copy that was killed.
void RemoveStaleTemporaries(const std::string& folder) {
  const std::unique_ptr<DIR, FolderCloser> dir(opendir(FolderOrCurrent(folder).c_str()));
  if (!dir) return;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat status {};
    // Only a regular file can be our leftover; a link of that name is not ours.
    if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && now - status.st_mtime >= StaleTemporaryAge) {
      unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

}  // namespace platform
