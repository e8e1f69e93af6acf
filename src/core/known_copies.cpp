#include "core/known_copies.h"

#include <cstdint>
#include <optional>

namespace reserving {

namespace {

// A source time this close to the start of the pass that copied it may hide a later change: on
// a filesystem with coarse times, or with a clock a little off, a write just after the copy can
// leave the same times behind.
constexpr std::int64_t RacyWindow = std::int64_t{2} * 1'000'000'000;

// FAT keeps times to 2 s, exFAT and NTFS more finely: a copy's time this close to its source's
// was kept.
constexpr std::int64_t CoarsestTimes = std::int64_t{2} * 1'000'000'000;

bool KeptTime(std::int64_t copy, std::int64_t source) {
  return copy > source - CoarsestTimes && copy < source + CoarsestTimes;
}

bool IsKnownTime(std::int64_t time) { return time != platform::UnknownTime; }

}  // namespace

void KnownCopies::BeginPass(const std::string& sourcePath, const std::string& reservePath,
                            std::int64_t passStart) {
  if (sourcePath != sourcePath_ || reservePath != reservePath_) {
    copies_.clear();
    sourcePath_ = sourcePath;
    reservePath_ = reservePath;
  }
  passStart_ = passStart;
  ++pass_;
}

// The source is looked at through links, as the copy opens it; the copy is not: whatever a link
// put in the copy's place leads to, it is not the copy.
bool KnownCopies::StillIdentical(const std::string& name, const platform::Folder& source,
                                 const platform::Folder& reserve) {
  const auto known = copies_.find(name);
  if (known == copies_.end() ||
      platform::RegularFileStamp(source, name, platform::Links::Follow) != known->second.source ||
      platform::RegularFileStamp(reserve, name, platform::Links::NotFollowed) !=
          known->second.Copy()) {
    return false;
  }
  known->second.lastPass = pass_;
  return true;
}

void KnownCopies::Learn(const std::string& name, const platform::CopyResult& result) {
  const platform::FileStamp& source = result.source;
  if (result.copied && OldEnoughToTrust(source) && IsKnownTime(source.modified) &&
      IsKnownTime(source.changed) && result.copy && IsKnownTime(result.copy->changed) &&
      result.copy->size == source.size && IsKnownTime(result.copy->modified) &&
      KeptTime(result.copy->modified, source.modified)) {
    Keep(name, source, *result.copy);
  } else {
    copies_.erase(name);
  }
}

void KnownCopies::Keep(const std::string& name, const platform::FileStamp& source,
                       const platform::FileStamp& copy) {
  copies_.insert_or_assign(name, Known{source, copy.volume, copy.fileIdHigh, copy.fileIdLow,
                                       copy.changed, copy.modified, pass_});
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
  Keep(name, record.source, record.copy);
}

void KnownCopies::ForEach(
    const std::function<void(const std::string& name, const Record&)>& onCopy) const {
  for (const auto& [name, known] : copies_) onCopy(name, Record{known.source, known.Copy()});
}

// Remembering only what is old enough means a racy copy is made again on the next pass, which
// judges it against its own, later start.
bool KnownCopies::OldEnoughToTrust(const platform::FileStamp& source) const {
  const std::int64_t limit = passStart_ - RacyWindow;
  return source.modified <= limit && source.changed <= limit;
}

}  // namespace reserving
