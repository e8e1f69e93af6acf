#include "core/reserving/known_copies.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace reserving {

namespace {

// A source time this close to the start of the pass that copied it may hide a later change: on
// a filesystem with coarse times, or with a clock a little off, a write just after the copy can
// leave the same times behind.
constexpr std::int64_t RacyWindow = std::int64_t{2} * 1'000'000'000;

// FAT keeps times to 2 s, exFAT and NTFS more finely: a copy's time this close to its source's
// was kept.
constexpr std::int64_t CoarsestTimes = std::int64_t{2} * 1'000'000'000;

bool KeptTime(std::int64_t copy, std::int64_t source, std::int64_t step = CoarsestTimes) {
  return copy > source - step && copy < source + step;
}

bool IsKnownTime(std::int64_t time) { return time != platform::UnknownTime; }

// A share that keeps no change time, where every write moves the modification time, kept finely
// enough that a write after a pass began cannot leave the old source's time on the copy. A stick
// or disk of another machine's filesystem, or a share whose times are not known to follow
// writes, proves nothing of its copies by their times.
bool TrustsSizeAndTime(const platform::StorageFacts& reserve) {
  return reserve.kind == platform::StorageKind::NetworkShare && !reserve.stamps.keepsChangeTime &&
         reserve.stamps.modifiedFollowsWrites && 2 * reserve.stamps.modifiedStep <= RacyWindow;
}

// The copy was installed with its source's time: a later write, after the source was old enough
// to trust, leaves another time on it.
bool CopyProven(const platform::FileStamp& copy, const platform::FileStamp& source,
                const ReserveFacts& reserve) {
  if (IsKnownTime(copy.changed)) return KeptTime(copy.modified, source.modified);
  const platform::StorageFacts& facts = reserve();
  return TrustsSizeAndTime(facts) &&
         KeptTime(copy.modified, source.modified, facts.stamps.modifiedStep);
}

bool SameBySizeAndTime(const platform::FileStamp& now, const platform::FileStamp& recorded,
                       const platform::StorageFacts& reserve) {
  return TrustsSizeAndTime(reserve) && !IsKnownTime(now.changed) && now.volume == recorded.volume &&
         now.size == recorded.size && now.modified == recorded.modified &&
         (!reserve.stamps.stableIds || now.SameFile(recorded));
}

bool CopyUntouched(const std::optional<platform::FileStamp>& now,
                   const platform::FileStamp& recorded, const ReserveFacts& reserve) {
  if (!now) return false;
  if (IsKnownTime(recorded.changed)) return *now == recorded;
  return SameBySizeAndTime(*now, recorded, reserve());
}

}  // namespace

void KnownCopies::BeginPass(const std::string& sourcePath, const std::string& reservePath,
                            std::int64_t passStart) {
  if (sourcePath != sourcePath_ || reservePath != reservePath_) Reset(sourcePath, reservePath);
  passStart_ = passStart;
  ++pass_;
}

std::optional<platform::FileStamp> KnownCopies::KnownSource(const std::string& name) const {
  if (const std::optional<std::size_t> recorded = FindInImage(name))
    return image_.Record(*recorded).source;
  if (const auto learned = copies_.find(name); learned != copies_.end())
    return learned->second.record.source;
  return std::nullopt;
}

// The source is looked at through links, as the copy opens it; the copy is not: whatever a link
// put in the copy's place leads to, it is not the copy.
bool KnownCopies::StillIdentical(const std::string& name, const platform::StampPair& now,
                                 const ReserveFacts& reserve) {
  const std::optional<std::size_t> recorded = FindInImage(name);
  const auto learned = recorded ? copies_.end() : copies_.find(name);
  if (!recorded && learned == copies_.end()) return false;
  const CopyRecord known = recorded ? image_.Record(*recorded) : learned->second.record;
  if (now.source != known.source || !CopyUntouched(now.copy, known.Copy(), reserve)) return false;
  (recorded ? imagePass_[*recorded] : learned->second.lastPass) = pass_;
  return true;
}

void KnownCopies::Learn(const std::string& name, const CopyResult& result,
                        const ReserveFacts& reserve) {
  const platform::FileStamp& source = result.source;
  if (result.copied && OldEnoughToTrust(source) && IsKnownTime(source.modified) &&
      IsKnownTime(source.changed) && result.copy && result.copy->size == source.size &&
      IsKnownTime(result.copy->modified) && CopyProven(*result.copy, source, reserve)) {
    Remember(name, CopyRecord::Of(source, *result.copy));
  } else {
    ForgetInImage(name);
    copies_.erase(name);
  }
}

void KnownCopies::EndPass() {
  std::erase_if(copies_, [this](const auto& entry) { return entry.second.lastPass != pass_; });
  for (std::uint32_t& lastPass : imagePass_) {
    if (lastPass != pass_ && lastPass != Forgotten) {
      lastPass = Forgotten;
      --imageKnown_;
    }
  }
  // An image mostly forgotten would hold memory for nothing: what is left of it moves over.
  if (2 * imageKnown_ < imagePass_.size()) LetImageGo();
}

void KnownCopies::LetImageGo() {
  for (std::size_t record = 0; record < imagePass_.size(); ++record) {
    if (imagePass_[record] == Forgotten) continue;
    copies_.insert_or_assign(std::string(image_.Name(record)),
                             Known{image_.Record(record), imagePass_[record]});
  }
  image_ = CopyImage();
  imagePass_ = std::vector<std::uint32_t>();
  imageKnown_ = 0;
}

void KnownCopies::Reset(const std::string& sourcePath, const std::string& reservePath) {
  image_ = CopyImage();
  imagePass_ = std::vector<std::uint32_t>();
  imageKnown_ = 0;
  copies_.clear();
  sourcePath_ = sourcePath;
  reservePath_ = reservePath;
}

// A copy the image names is kept in it, whether forgotten or not: a run that makes every copy
// again holds each once.
void KnownCopies::Remember(const std::string& name, const CopyRecord& record) {
  if (const std::optional<std::size_t> recorded = image_.Find(name)) {
    image_.Replace(*recorded, record);
    if (imagePass_[*recorded] == Forgotten) ++imageKnown_;
    imagePass_[*recorded] = pass_;
    return;
  }
  copies_.insert_or_assign(name, Known{record, pass_});
}

void KnownCopies::Adopt(CopyImage image) {
  image_ = std::move(image);
  copies_.clear();
  imagePass_.assign(image_.Count(), pass_);
  imageKnown_ = image_.Count();
}

void KnownCopies::ForEach(
    const std::function<void(std::string_view name, const CopyRecord&)>& onCopy) const {
  for (std::size_t record = 0; record < imagePass_.size(); ++record) {
    if (imagePass_[record] != Forgotten) onCopy(image_.Name(record), image_.Record(record));
  }
  for (const auto& [name, known] : copies_) onCopy(name, known.record);
}

// A copy of the image that this run forgot is not known any more.
std::optional<std::size_t> KnownCopies::FindInImage(std::string_view name) const {
  const std::optional<std::size_t> record = image_.Find(name);
  if (!record || imagePass_[*record] == Forgotten) return std::nullopt;
  return record;
}

void KnownCopies::ForgetInImage(std::string_view name) {
  if (const std::optional<std::size_t> record = FindInImage(name)) {
    imagePass_[*record] = Forgotten;
    --imageKnown_;
  }
}

// Remembering only what is old enough means a racy copy is made again on the next pass, which
// judges it against its own, later start.
bool KnownCopies::OldEnoughToTrust(const platform::FileStamp& source) const {
  const std::int64_t limit = passStart_ - RacyWindow;
  return source.modified <= limit && source.changed <= limit;
}

}  // namespace reserving
