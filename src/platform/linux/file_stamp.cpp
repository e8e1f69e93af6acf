#include "platform/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/folder.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/filesystems.h"
#include "platform/linux/stamp_of.h"
#include "platform/worker_thread.h"

namespace platform {

std::int64_t Nanoseconds(const timespec& time) {
  constexpr std::int64_t PerSecond = 1'000'000'000;
  constexpr std::int64_t MostSeconds = std::numeric_limits<std::int64_t>::max() / PerSecond - 1;
  if (time.tv_sec > MostSeconds || time.tv_sec < -MostSeconds) return UnknownTime;
  return std::int64_t{time.tv_sec} * PerSecond + time.tv_nsec;
}

namespace {

// A change time proves something only on a filesystem known to keep one, whatever the times
// look like: smbnetfs shows the modification time in its place, to 100 ns. Looked up once per
// filesystem; a pass stamps thousands of files of its source's and its reserve's filesystems in
// turn, so each thread keeps the last two answers at hand, without the lock. open gives a
// descriptor on the file, needed only for a filesystem not met before.
template <typename OpenOnIt>
bool KeepsChangeTime(dev_t device, const OpenOnIt& open) {
  struct Known {
    dev_t device;
    unsigned learned;  // FilesystemsLearned() then
    bool keeps;
  };
  using Answer = std::optional<Known>;
  thread_local Answer last, before;
  const unsigned learned = FilesystemsLearned();
  const auto holds = [&](const Answer& answer) {
    return answer && answer->device == device && answer->learned == learned;
  };
  if (holds(last)) return last->keeps;
  if (!holds(before)) {
    const int fd = open();
    struct stat status {};
    // A file put in the place of the one stamped may lie elsewhere: nothing is learned of it.
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_dev != device) return false;
    before = Known{device, learned, FilesystemTypeOf(fd).stamps.keepsChangeTime};
  }
  std::swap(last, before);
  return last->keeps;
}

// Where a change could hide from the times, the change time is not known, so that nothing is
// trusted by it.
FileStamp Stamp(const struct stat& status, bool keepsChangeTime) {
  return {static_cast<std::uint64_t>(status.st_dev),
          0,
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          Nanoseconds(status.st_mtim),
          keepsChangeTime ? Nanoseconds(status.st_ctim) : UnknownTime};
}

}  // namespace

FileStamp StampOf(const struct stat& status, int fd) {
  return Stamp(status, KeepsChangeTime(status.st_dev, [fd] { return fd; }));
}

FileStamp StampOf(const struct stat& status, int folder, const std::string& name, Links links) {
  FileDescriptor opened;
  return Stamp(status, KeepsChangeTime(status.st_dev, [&] {
                 const int noFollow = links == Links::Follow ? 0 : O_NOFOLLOW;
                 opened =
                     FileDescriptor(openat(folder, name.c_str(), O_PATH | O_CLOEXEC | noFollow));
                 return opened.Get();
               }));
}

std::optional<FileStamp> RegularFileStamp(const Folder& folder, const std::string& name,
                                          Links links) {
  struct stat status {};
  const int flags = links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(folder.Handle(), name.c_str(), &status, flags) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return StampOf(status, folder.Handle(), name, links);
}

// A lookup waits on the kernel's name cache and inode locks more than on a processor: a second
// thread takes the later half of the names. A few names are not worth a thread, and where none
// can be started this one takes them all. What the second thread met is thrown here, once it is
// done.
std::vector<StampPair> StampPairs(const Folder& source, const Folder& reserve,
                                  std::span<const std::string> names,
                                  std::span<const FileStamp> expectedSources) {
  constexpr std::size_t WorthAThread = 64;
  std::vector<StampPair> stamps(names.size());
  const std::size_t half = names.size() >= WorthAThread ? names.size() / 2 : names.size();
  const auto takeFrom = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i)
      stamps[i] = StampPairOf(source, reserve, names[i], expectedSources[i]);
  };
  std::exception_ptr laterFailure;
  bool laterTaken = false;
  {
    std::optional<WorkerThread> later;
    if (half < names.size()) {
      try {
        later.emplace([&] { takeFrom(half, names.size()); },
                      [&](std::exception_ptr failure) { laterFailure = failure; });
        laterTaken = true;
      } catch (const std::system_error&) {
      }
    }
    takeFrom(0, half);
  }
  if (laterFailure) std::rethrow_exception(laterFailure);
  if (!laterTaken) takeFrom(half, names.size());
  return stamps;
}

}  // namespace platform
