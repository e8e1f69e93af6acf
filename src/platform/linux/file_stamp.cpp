#include "platform/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/folder.h"
#include "platform/linux/mount_table.h"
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

bool LookUpTimesMissWrites(dev_t device) {
  static std::mutex guard;
  static std::unordered_map<dev_t, bool> known;
  const std::lock_guard lock(guard);
  const auto [entry, fresh] = known.try_emplace(device, false);
  if (fresh) {
    const std::optional<Mount> mount = MountOf(device);
    entry->second = mount && (mount->type == "tmpfs" || mount->type == "ramfs");
  }
  return entry->second;
}

// On tmpfs and ramfs a write through a shared map moves no time of the file, so their times
// prove nothing. Looked up once per filesystem; a pass stamps thousands of files of its source's
// and its reserve's filesystems in turn, so each thread keeps the last two answers at hand,
// without the lock.
bool TimesMissWrites(dev_t device) {
  using Answer = std::optional<std::pair<dev_t, bool>>;
  thread_local Answer last, before;
  if (last && last->first == device) return last->second;
  if (!before || before->first != device) before = Answer({device, LookUpTimesMissWrites(device)});
  std::swap(last, before);
  return last->second;
}

// exFAT and FAT have no change time: their drivers give the modification time in its place,
// which setting that time moves with it. Their times are whole hundredths of a second.
bool NoChangeTime(const struct stat& status) {
  constexpr long Hundredth = 10'000'000;
  return status.st_ctim.tv_sec == status.st_mtim.tv_sec &&
         status.st_ctim.tv_nsec == status.st_mtim.tv_nsec &&
         status.st_mtim.tv_nsec % Hundredth == 0;
}

}  // namespace

// Where a change could hide from the times, the change time is not known, so that nothing is
// trusted by them.
FileStamp StampOf(const struct stat& status) {
  const bool unproven = NoChangeTime(status) || TimesMissWrites(status.st_dev);
  return {static_cast<std::uint64_t>(status.st_dev),
          0,
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          Nanoseconds(status.st_mtim),
          unproven ? UnknownTime : Nanoseconds(status.st_ctim)};
}

std::optional<FileStamp> RegularFileStamp(const Folder& folder, const std::string& name,
                                          Links links) {
  struct stat status {};
  const int flags = links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(folder.Handle(), name.c_str(), &status, flags) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return StampOf(status);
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
