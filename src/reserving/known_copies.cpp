#include "reserving/known_copies.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

namespace reserving {

namespace {

// A source time this close to the start of the pass that copied it may hide a later change: on
// a filesystem with coarse times, or with a clock a little off, a write just after the copy can
// leave the same times behind.
constexpr time_t RacyWindowSeconds = 2;

bool NotLater(const timespec& a, const timespec& b) {
  return std::tie(a.tv_sec, a.tv_nsec) <= std::tie(b.tv_sec, b.tv_nsec);
}

// Nanoseconds since the epoch, or nothing for a time too far off to count so; a copy with such a
// time is simply not remembered.
std::optional<std::int64_t> Nanoseconds(const timespec& time) {
  constexpr std::int64_t PerSecond = 1'000'000'000;
  constexpr std::int64_t MostSeconds = std::numeric_limits<std::int64_t>::max() / PerSecond - 1;
  if (time.tv_sec > MostSeconds || time.tv_sec < -MostSeconds) return std::nullopt;
  return std::int64_t{time.tv_sec} * PerSecond + time.tv_nsec;
}

}  // namespace

void KnownCopies::BeginPass(const std::string& sourcePath, const std::string& reservePath,
                            timespec passStart) {
  if (sourcePath != sourcePath_ || reservePath != reservePath_) {
    copies_.clear();
    sourcePath_ = sourcePath;
    reservePath_ = reservePath;
  }
  passStart_ = passStart;
  ++pass_;
}

bool KnownCopies::StillIdentical(const std::string& name, const platform::Folder& source,
                                 const platform::Folder& reserve) {
  const auto known = copies_.find(name);
  if (known == copies_.end() || !SourceUnchanged(source, name, known->second) ||
      !CopyUntouched(reserve, name, known->second)) {
    return false;
  }
  known->second.lastPass = pass_;
  return true;
}

// Links are followed, as the copy does when it opens its source.
bool KnownCopies::SourceUnchanged(const platform::Folder& source, const std::string& name,
                                  const Known& known) {
  struct stat status {};
  return fstatat(source.Fd(), name.c_str(), &status, 0) == 0 &&
         status.st_dev == known.sourceDevice && status.st_ino == known.sourceInode &&
         status.st_size == known.size && Nanoseconds(status.st_mtim) == known.modified &&
         Nanoseconds(status.st_ctim) == known.changed;
}

// Links are not followed: whatever a link put in the copy's place leads to, it is not the copy.
bool KnownCopies::CopyUntouched(const platform::Folder& reserve, const std::string& name,
                                const Known& known) {
  struct stat status {};
  return fstatat(reserve.Fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && status.st_dev == known.copyDevice &&
         status.st_ino == known.copyInode && status.st_size == known.size &&
         Nanoseconds(status.st_mtim) == known.modified &&
         Nanoseconds(status.st_ctim) == known.copyChanged;
}

void KnownCopies::Learn(const std::string& name, const platform::CopyResult& result) {
  const platform::FileStamp& source = result.source;
  const auto modified = Nanoseconds(source.modified);
  const auto changed = Nanoseconds(source.changed);
  const auto copyChanged = result.copy ? Nanoseconds(result.copy->changed) : std::nullopt;
  if (result.copied && OldEnoughToTrust(source) && modified && changed && copyChanged &&
      result.copy->size == source.size &&
      platform::SameTime(result.copy->modified, source.modified)) {
    copies_.insert_or_assign(name,
                             Known{source.device, source.inode, source.size, *modified, *changed,
                                   result.copy->device, result.copy->inode, *copyChanged, pass_});
  } else {
    copies_.erase(name);
  }
}

void KnownCopies::EndPass() {
  std::erase_if(copies_, [this](const auto& entry) { return entry.second.lastPass != pass_; });
}

void KnownCopies::Reset(const std::string& sourcePath, const std::string& reservePath) {
  copies_.clear();
  sourcePath_ = sourcePath;
  reservePath_ = reservePath;
}

void KnownCopies::Remember(const std::string& name, const Record& record) {
  copies_.insert_or_assign(
      name, Known{record.sourceDevice, record.sourceInode, record.size, record.modified,
                  record.changed, record.copyDevice, record.copyInode, record.copyChanged, pass_});
}

void KnownCopies::ForEach(
    const std::function<void(const std::string& name, const Record&)>& onCopy) const {
  for (const auto& [name, known] : copies_) {
    onCopy(name, Record{known.sourceDevice, known.sourceInode, known.size, known.modified,
                        known.changed, known.copyDevice, known.copyInode, known.copyChanged});
  }
}

// Remembering only what is old enough means a racy copy is made again on the next pass, which
// judges it against its own, later start.
bool KnownCopies::OldEnoughToTrust(const platform::FileStamp& source) const {
  const timespec limit{passStart_.tv_sec - RacyWindowSeconds, passStart_.tv_nsec};
  return NotLater(source.modified, limit) && NotLater(source.changed, limit);
}

}  // namespace reserving
