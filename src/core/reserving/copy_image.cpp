/*
 * Takes a stored record of copies and answers lookups straight from its bytes, without building
 * any other structure. Take checks the header, then the sum, then calls Checked, and hands out an
 * image only when all three hold. Find, Name, Record and Replace check no bounds themselves: they
 * rely on those checks and on record numbers below Count().
 */
#include "core/reserving/copy_image.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/reserving/crc32c.h"
#include "platform/native.h"

namespace reserving {

namespace {

template <typename Value>
Value Load(const char* bytes) {
  // Copied out, since a number may lie at any address here: the sum follows names of any length,
  // so a cast pointer could be misaligned.
  Value value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool IsKnownTime(std::int64_t time) { return time != platform::UnknownTime; }

}  // namespace

bool IsCopyName(std::string_view name) {
  return !name.empty() && name.size() <= LongestName &&
         name.find(platform::PathDelimiter) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<CopyImage> CopyImage::Take(std::string bytes, std::string_view pair) {
  if (bytes.size() < sizeof(StoredHeader)) return std::nullopt;
  const auto header = Load<StoredHeader>(bytes.data());
  // The order matters: the count is bounded before the size is worked out from it, and an exact
  // size puts every block inside bytes. With 3 records only 8 slots are accepted, a power of two
  // as the mask in Find needs.
  if (std::string_view(header.magic, sizeof header.magic) != CopyImageMagic ||
      header.pairSize != pair.size() || header.count > MostCopies ||
      header.slotCount != SlotsFor(header.count) || CopyImageSize(header) != bytes.size() ||
      std::string_view(bytes).substr(sizeof header, pair.size()) != pair) {
    return std::nullopt;
  }
  const std::size_t sumAt = bytes.size() - sizeof(StoredSum);
  Crc32c sum;
  sum.Add(std::string_view(bytes).substr(0, sumAt));
  if (Load<StoredSum>(bytes.data() + sumAt) != sum.Value()) return std::nullopt;

  CopyImage image;
  image.count_ = header.count;
  image.slots_ = header.slotCount;
  image.records_ = sizeof header + PaddedTo8(header.pairSize);
  image.nameEnds_ = image.records_ + image.count_ * sizeof(CopyRecord);
  image.table_ = image.nameEnds_ + image.count_ * sizeof(StoredNameEnd);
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
  std::size_t nameStart = 0;
  for (std::size_t record = 0; record < count_; ++record) {
    // An end that steps back or passes namesSize_ must be turned down before Name is called below,
    // which subtracts the previous end from this one.
    const std::size_t nameEnd = NameEnd(record);
    if (nameEnd < nameStart || nameEnd > namesSize_) return false;
    nameStart = nameEnd;
    const CopyRecord copy = Record(record);
    // No copy is ever kept with a time not known, but for the change time of a copy on a share
    // that keeps none: such a record is damaged.
    if (!IsCopyName(Name(record)) || !IsKnownTime(copy.source.modified) ||
        !IsKnownTime(copy.source.changed) || !IsKnownTime(copy.copyModified)) {
      return false;
    }
  }
  if (nameStart != namesSize_) return false;
  std::size_t used = 0;
  for (std::size_t slot = 0; slot < slots_; ++slot) {
    const StoredSlot value = Slot(slot);
    if (value > count_) return false;
    used += value != 0;
  }
  // With 3 records and 8 slots at most 3 are used, so 5 stay empty.
  return used <= count_;
}

std::optional<std::size_t> CopyImage::Find(std::string_view name) const {
  // An image made by default has no table at all, and slots_ - 1 would wrap.
  if (count_ == 0) return std::nullopt;
  // The mask wraps the search: of 8 slots, 0 follows 7.
  for (std::size_t slot = FirstSlot(name, slots_);; slot = (slot + 1) & (slots_ - 1)) {
    const StoredSlot value = Slot(slot);
    if (value == 0) return std::nullopt;
    if (Name(value - 1) == name) return value - 1;
  }
}

std::string_view CopyImage::Name(std::size_t record) const {
  const std::size_t start = record == 0 ? 0 : NameEnd(record - 1);
  return std::string_view(bytes_.data() + names_ + start, NameEnd(record) - start);
}

CopyRecord CopyImage::Record(std::size_t record) const {
  return Load<CopyRecord>(bytes_.data() + records_ + record * sizeof(CopyRecord));
}

void CopyImage::Replace(std::size_t record, const CopyRecord& copy) {
  // The sum at the end of bytes_ is left as it was, so it no longer vouches for them.
  std::memcpy(bytes_.data() + records_ + record * sizeof copy, &copy, sizeof copy);
}

std::size_t CopyImage::NameEnd(std::size_t record) const {
  return Load<StoredNameEnd>(bytes_.data() + nameEnds_ + record * sizeof(StoredNameEnd));
}

StoredSlot CopyImage::Slot(std::size_t slot) const {
  return Load<StoredSlot>(bytes_.data() + table_ + slot * sizeof(StoredSlot));
}

}  // namespace reserving
