#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/text/name_hash.h"
#include "platform/file_stamp.h"

namespace reserving {

// The record of copies as it lies on disk, and is used in place once read: a header, the pair
// of folders, fixed-size records, where each record's name ends, a table to find a record by its
// name, the names one after another, and a CRC-32C of everything before it. Numbers are in the
// machine's own order: the file never leaves it. A run reads it whole and looks names up in it
// without taking it apart, so that a run over unchanged files costs little more than its looks at
// the files.

// Bumped whenever the layout changes; a file of another version is not read.
inline constexpr std::string_view CopyImageMagic = "zarvok copies 5\n";

// Longer names than any system gives mark a damaged file, and so do more copies than a folder
// of a million entries could leave.
inline constexpr std::size_t LongestName = 1024;
inline constexpr std::size_t MostCopies = std::size_t{1} << 20;

struct StoredHeader {
  char magic[16];
  std::uint32_t pairSize;   // the pair of folders follows, then zeros up to a multiple of 8
  std::uint32_t count;      // records
  std::uint32_t slotCount;  // of the table, SlotsFor(count)
  std::uint32_t namesSize;  // every record's name, in the records' order, without gaps
};
static_assert(sizeof(StoredHeader) == 32, "the header has no padding");

// One installed copy as it is kept from one run to the next, in memory as on disk: its source's
// stamp, and the copy's, which has the source's size and its modification time to the reserve's
// granularity.
struct CopyRecord {
  platform::FileStamp source;
  std::uint64_t copyVolume;
  std::uint64_t copyIdHigh;
  std::uint64_t copyIdLow;
  std::int64_t copyModified;
  // Taken once installed: any later touch of the copy changes it. UnknownTime on a share that
  // keeps none, where the copy's size, modification time and id where kept stand for it.
  std::int64_t copyChanged;

  static CopyRecord Of(const platform::FileStamp& source, const platform::FileStamp& copy) {
    return {source, copy.volume, copy.fileIdHigh, copy.fileIdLow, copy.modified, copy.changed};
  }
  platform::FileStamp Copy() const {
    return {copyVolume, copyIdHigh, copyIdLow, source.size, copyModified, copyChanged};
  }
};
static_assert(sizeof(CopyRecord) == sizeof(platform::FileStamp) + 5 * sizeof(std::uint64_t) &&
                  std::is_trivially_copyable_v<CopyRecord>,
              "a record has no padding, so that equal copies give equal files");

// Where the name of each record ends in the names, which begin where the last one's ended.
using StoredNameEnd = std::uint32_t;

// The table: a slot holds a record's number plus one, or 0 when empty. A name is looked for from
// slot FirstSlot(name, slotCount) onwards, until an empty slot; twice as many slots as records keep
// those runs short, and one empty slot at least ends every search.
using StoredSlot = std::uint32_t;

using StoredSum = std::uint32_t;

constexpr std::size_t SlotsFor(std::size_t count) {
  std::size_t slotCount = 1;
  while (slotCount < 2 * count) slotCount *= 2;
  return slotCount;
}

constexpr std::size_t PaddedTo8(std::size_t size) { return (size + 7) / 8 * 8; }

// The size of a whole file of that header.
constexpr std::size_t CopyImageSize(const StoredHeader& header) {
  return sizeof(StoredHeader) + PaddedTo8(header.pairSize) +
         std::size_t{header.count} * (sizeof(CopyRecord) + sizeof(StoredNameEnd)) +
         std::size_t{header.slotCount} * sizeof(StoredSlot) + header.namesSize + sizeof(StoredSum);
}

// A name the pass could have copied: not empty, not too long, and neither a path nor cut short.
bool IsCopyName(std::string_view name);

// Where the search for name in a table of slotCount slots begins.
inline std::size_t FirstSlot(std::string_view name, std::size_t slotCount) {
  return static_cast<std::size_t>(core::NameHash(name)) & (slotCount - 1);
}

// A file of the layout above, read whole and checked through; empty when there is none.
class CopyImage {
 public:
  CopyImage() = default;

  // The image that bytes hold for pair (the source and reserve folders, absolute, joined by a
  // 0), or nothing when bytes are not such a file whole, whatever is wrong with them.
  static std::optional<CopyImage> Take(std::string bytes, std::string_view pair);

  std::size_t Count() const { return count_; }
  // The number of the record called name.
  std::optional<std::size_t> Find(std::string_view name) const;
  std::string_view Name(std::size_t record) const;
  CopyRecord Record(std::size_t record) const;
  // Puts copy in the place of what the record called as before holds, where it lies.
  void Replace(std::size_t record, const CopyRecord& copy);

 private:
  std::size_t NameEnd(std::size_t record) const;
  StoredSlot Slot(std::size_t slot) const;
  bool Checked() const;

  std::string bytes_;
  std::size_t count_ = 0;
  std::size_t slots_ = 0;
  std::size_t records_ = 0;  // where they start in bytes_, as the name ends, the table, the names
  std::size_t nameEnds_ = 0;
  std::size_t table_ = 0;
  std::size_t names_ = 0;
  std::size_t namesSize_ = 0;
};

}  // namespace reserving
