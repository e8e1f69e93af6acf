#include "core/reserving/copy_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/native.h"

namespace reserving {

namespace {

template <typename Value>
Value Load(const char* bytes) {
  Value value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool IsKnownTime(std::int64_t time) { return time != platform::UnknownTime; }

}  // namespace

StoredRecord StoredRecordOf(const CopyRecord& copy, std::uint32_t nameOffset,
                            std::uint32_t nameLength) {
  const platform::FileStamp& source = copy.source;
  return {source.volume,       source.fileIdHigh, source.fileIdLow,   source.size,
          source.modified,     source.changed,    copy.copy.volume,   copy.copy.fileIdHigh,
          copy.copy.fileIdLow, copy.copy.changed, copy.copy.modified, nameOffset,
          nameLength};
}

bool IsCopyName(std::string_view name) {
  return !name.empty() && name.size() <= LongestName &&
         name.find(platform::PathDelimiter) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Eight bytes at a time, for a pass looks up every entry; the last steps bring every byte's
// bits down to the low ones that pick the slot.
std::size_t FirstSlot(std::string_view name, std::size_t slotCount) {
  constexpr std::uint64_t Odd = 0x9e3779b97f4a7c15ULL;
  std::uint64_t value = name.size();
  for (; name.size() >= 8; name.remove_prefix(8)) {
    value = (value ^ Load<std::uint64_t>(name.data())) * Odd;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, name.data(), name.size());
  value = (value ^ tail) * Odd;
  value ^= value >> 31;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 29;
  return static_cast<std::size_t>(value) & (slotCount - 1);
}

void Checksum::Add(std::string_view bytes) {
  length_ += bytes.size();
  if (pendingSize_ > 0) {
    const std::size_t taken = std::min(sizeof pending_ - pendingSize_, bytes.size());
    std::memcpy(pending_ + pendingSize_, bytes.data(), taken);
    pendingSize_ += taken;
    bytes.remove_prefix(taken);
    if (pendingSize_ < sizeof pending_) return;
    Mix(Load<std::uint64_t>(pending_));
    pendingSize_ = 0;
  }
  for (; bytes.size() >= sizeof pending_; bytes.remove_prefix(sizeof pending_)) {
    Mix(Load<std::uint64_t>(bytes.data()));
  }
  std::memcpy(pending_, bytes.data(), bytes.size());
  pendingSize_ = bytes.size();
}

// The length goes in too, so that zeros added at the end change the sum.
std::uint64_t Checksum::Value() const {
  Checksum last = *this;
  std::uint64_t tail = 0;
  std::memcpy(&tail, pending_, pendingSize_);
  last.Mix(tail);
  last.Mix(length_);
  std::uint64_t value = last.value_;
  value ^= value >> 29;
  value *= 0xbf58476d1ce4e5b9ULL;
  return value ^ (value >> 32);
}

std::optional<CopyImage> CopyImage::Take(std::string bytes, std::string_view pair) {
  if (bytes.size() < sizeof(StoredHeader)) return std::nullopt;
  const auto header = Load<StoredHeader>(bytes.data());
  if (std::string_view(header.magic, sizeof header.magic) != CopyImageMagic ||
      header.pairSize != pair.size() || header.count > MostCopies ||
      header.slotCount != SlotsFor(header.count) || CopyImageSize(header) != bytes.size() ||
      std::string_view(bytes).substr(sizeof header, pair.size()) != pair) {
    return std::nullopt;
  }
  const std::size_t sumAt = bytes.size() - sizeof(std::uint64_t);
  Checksum sum;
  sum.Add(std::string_view(bytes).substr(0, sumAt));
  if (Load<std::uint64_t>(bytes.data() + sumAt) != sum.Value()) return std::nullopt;

  CopyImage image;
  image.count_ = header.count;
  image.slots_ = header.slotCount;
  image.records_ = sizeof header + PaddedTo8(header.pairSize);
  image.table_ = image.records_ + image.count_ * sizeof(StoredRecord);
  image.names_ = image.table_ + image.slots_ * sizeof(StoredSlot);
  image.namesSize_ = header.namesSize;
  image.bytes_ = std::move(bytes);
  if (!image.Checked()) return std::nullopt;
  return image;
}

// Summed right, yet not trusted until every number in it is seen to lead inside it: the names
// one after another filling their block, every slot empty or naming a record, and an empty slot
// left to end every search.
bool CopyImage::Checked() const {
  std::size_t nameEnd = 0;
  for (std::size_t record = 0; record < count_; ++record) {
    const StoredRecord stored = Stored(record);
    if (stored.nameOffset != nameEnd || stored.nameLength > namesSize_ - nameEnd) return false;
    nameEnd += stored.nameLength;
    // No copy with a time not known is ever kept: such a record is damaged.
    if (!IsCopyName(Name(record)) || !IsKnownTime(stored.sourceModified) ||
        !IsKnownTime(stored.sourceChanged) || !IsKnownTime(stored.copyChanged) ||
        !IsKnownTime(stored.copyModified)) {
      return false;
    }
  }
  if (nameEnd != namesSize_) return false;
  std::size_t used = 0;
  for (std::size_t slot = 0; slot < slots_; ++slot) {
    const StoredSlot value = Slot(slot);
    if (value > count_) return false;
    used += value != 0;
  }
  return used <= count_;
}

std::optional<std::size_t> CopyImage::Find(std::string_view name) const {
  if (count_ == 0) return std::nullopt;
  for (std::size_t slot = FirstSlot(name, slots_);; slot = (slot + 1) & (slots_ - 1)) {
    const StoredSlot value = Slot(slot);
    if (value == 0) return std::nullopt;
    if (Name(value - 1) == name) return value - 1;
  }
}

// Only the name's place is loaded: a search compares the names of several records.
std::string_view CopyImage::Name(std::size_t record) const {
  const char* stored = bytes_.data() + records_ + record * sizeof(StoredRecord);
  const auto offset = Load<std::uint32_t>(stored + offsetof(StoredRecord, nameOffset));
  const auto length = Load<std::uint32_t>(stored + offsetof(StoredRecord, nameLength));
  return std::string_view(bytes_.data() + names_ + offset, length);
}

CopyRecord CopyImage::Record(std::size_t record) const {
  const StoredRecord stored = Stored(record);
  return {{stored.sourceVolume, stored.sourceIdHigh, stored.sourceIdLow, stored.size,
           stored.sourceModified, stored.sourceChanged},
          {stored.copyVolume, stored.copyIdHigh, stored.copyIdLow, stored.size, stored.copyModified,
           stored.copyChanged}};
}

void CopyImage::Replace(std::size_t record, const CopyRecord& copy) {
  const StoredRecord old = Stored(record);
  const StoredRecord stored = StoredRecordOf(copy, old.nameOffset, old.nameLength);
  std::memcpy(bytes_.data() + records_ + record * sizeof stored, &stored, sizeof stored);
}

StoredRecord CopyImage::Stored(std::size_t record) const {
  return Load<StoredRecord>(bytes_.data() + records_ + record * sizeof(StoredRecord));
}

StoredSlot CopyImage::Slot(std::size_t slot) const {
  return Load<StoredSlot>(bytes_.data() + table_ + slot * sizeof(StoredSlot));
}

}  // namespace reserving
