#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stamp.h"

namespace reserving {

// The record of copies as it lies on disk, and is used in place once read: a header, the pair
// of folders, fixed-size records, a table to find a record by its name, the names one after
// another, and a checksum of everything before it. Numbers are in the machine's own order: the
// file never leaves it. A run reads it whole and looks names up in it without taking it apart,
// so that a run over unchanged files costs little more than its looks at the files.

// Bumped whenever the layout changes; a file of another version is not read.
inline constexpr std::string_view CopyImageMagic = "zarvok copies 4\n";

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

// One installed copy: its source's stamp, and the copy's, which has the source's size.
struct StoredRecord {
  std::uint64_t sourceVolume;
  std::uint64_t sourceIdHigh;
  std::uint64_t sourceIdLow;
  std::int64_t size;
  std::int64_t sourceModified;
  std::int64_t sourceChanged;
  std::uint64_t copyVolume;
  std::uint64_t copyIdHigh;
  std::uint64_t copyIdLow;
  std::int64_t copyChanged;
  std::int64_t copyModified;
  std::uint32_t nameOffset;  // in the names
  std::uint32_t nameLength;
};
static_assert(sizeof(StoredHeader) == 32 && sizeof(StoredRecord) == 96,
              "the layout has no padding, so that equal copies give equal files");

// The table: a slot holds a record's number plus one, or 0 when empty. A name is looked for from
// slot FirstSlot(name, slotCount) onwards, until an empty slot; twice as many slots as records keep
// those runs short, and one empty slot at least ends every search.
using StoredSlot = std::uint32_t;

constexpr std::size_t SlotsFor(std::size_t count) {
  std::size_t slotCount = 1;
  while (slotCount < 2 * count) slotCount *= 2;
  return slotCount;
}

constexpr std::size_t PaddedTo8(std::size_t size) { return (size + 7) / 8 * 8; }

// The size of a whole file of that header.
constexpr std::size_t CopyImageSize(const StoredHeader& header) {
  return sizeof(StoredHeader) + PaddedTo8(header.pairSize) +
         std::size_t{header.count} * sizeof(StoredRecord) +
         std::size_t{header.slotCount} * sizeof(StoredSlot) + header.namesSize +
         sizeof(std::uint64_t);
}

// A name the pass could have copied: not empty, not too long, and neither a path nor cut short.
bool IsCopyName(std::string_view name);

// Where the search for name in a table of slots begins: the same from build to build, unlike
// std::hash.
std::size_t FirstSlot(std::string_view name, std::size_t slotCount);

// Sums bytes given in pieces of any size, eight at a time: a damaged byte anywhere changes it.
class Checksum {
 public:
  void Add(std::string_view bytes);
  std::uint64_t Value() const;

 private:
  void Mix(std::uint64_t word) { value_ = (value_ ^ word) * 0x9e3779b97f4a7c15ULL; }

  std::uint64_t value_ = 0xcbf29ce484222325ULL;
  std::uint64_t length_ = 0;
  char pending_[8] = {};
  std::size_t pendingSize_ = 0;
};

// One installed copy as it is kept from one run to the next: its source's stamp, and the copy's,
// which has the source's size and its modification time to the reserve's granularity.
struct CopyRecord {
  platform::FileStamp source;
  platform::FileStamp copy;
};

// The record of copy called by the nameLength bytes at nameOffset in the names.
StoredRecord StoredRecordOf(const CopyRecord& copy, std::uint32_t nameOffset,
                            std::uint32_t nameLength);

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
  StoredRecord Stored(std::size_t record) const;
  StoredSlot Slot(std::size_t slot) const;
  bool Checked() const;

  std::string bytes_;
  std::size_t count_ = 0;
  std::size_t slots_ = 0;
  std::size_t records_ = 0;  // where they start in bytes_, as the table and the names
  std::size_t table_ = 0;
  std::size_t names_ = 0;
  std::size_t namesSize_ = 0;
};

}  // namespace reserving
