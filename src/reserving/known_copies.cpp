#include "reserving/known_copies.h"

#include <sys/stat.h>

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

bool SameCopy(const struct stat& status, const CopyStamp& known) {
  return S_ISREG(status.st_mode) && status.st_dev == known.device && status.st_ino == known.inode &&
         status.st_size == known.size && platform::SameTime(status.st_mtim, known.modified);
}

// stat follows links, as the copy does when it opens its source.
bool SourceUnchanged(const std::string& source, const platform::FileStamp& known) {
  struct stat status {};
  return stat(source.c_str(), &status) == 0 &&
         platform::SameStamp(platform::StampOf(status), known);
}

// lstat: whatever a link put in the copy's place leads to, it is not the copy.
bool CopyUntouched(const std::string& destination, const CopyStamp& known) {
  struct stat status {};
  return lstat(destination.c_str(), &status) == 0 && SameCopy(status, known);
}

CopyStamp CopyStampOf(const platform::FileStamp& copy) {
  return {copy.device, copy.inode, copy.size, copy.modified};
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

bool KnownCopies::StillIdentical(const std::string& name, const std::string& source,
                                 const std::string& destination) {
  const auto known = copies_.find(name);
  if (known == copies_.end() || !SourceUnchanged(source, known->second.source) ||
      !CopyUntouched(destination, known->second.copy)) {
    return false;
  }
  known->second.lastPass = pass_;
  return true;
}

void KnownCopies::Learn(const std::string& name, const platform::CopyResult& result) {
  if (result.copied && OldEnoughToTrust(result.source)) {
    copies_.insert_or_assign(name, Known{result.source, CopyStampOf(result.copy), pass_});
  } else {
    copies_.erase(name);
  }
}

void KnownCopies::EndPass() {
  std::erase_if(copies_, [this](const auto& entry) { return entry.second.lastPass != pass_; });
}

// Remembering only what is old enough means a racy copy is made again on the next pass, which
// judges it against its own, later start.
bool KnownCopies::OldEnoughToTrust(const platform::FileStamp& source) const {
  const timespec limit{passStart_.tv_sec - RacyWindowSeconds, passStart_.tv_nsec};
  return NotLater(source.modified, limit) && NotLater(source.changed, limit);
}

}  // namespace reserving
