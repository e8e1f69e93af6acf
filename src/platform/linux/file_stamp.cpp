#include "platform/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/folder.h"
#include "platform/linux/stamp_of.h"

namespace platform {

namespace {

// Nanoseconds since 1970, or UnknownTime for a time too far off to count so.
std::int64_t Nanoseconds(const timespec& time) {
  constexpr std::int64_t PerSecond = 1'000'000'000;
  constexpr std::int64_t MostSeconds = std::numeric_limits<std::int64_t>::max() / PerSecond - 1;
  if (time.tv_sec > MostSeconds || time.tv_sec < -MostSeconds) return UnknownTime;
  return std::int64_t{time.tv_sec} * PerSecond + time.tv_nsec;
}

}  // namespace

FileStamp StampOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          0,
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          Nanoseconds(status.st_mtim),
          Nanoseconds(status.st_ctim)};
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

}  // namespace platform
