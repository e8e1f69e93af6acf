#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

class Folder;

// A time not known, or out of the range that nanoseconds since 1970 can hold: never trusted.
inline constexpr std::int64_t UnknownTime = std::numeric_limits<std::int64_t>::min();

// The fields that tell whether a file is still the one seen before. Times are nanoseconds since
// 1970 UTC.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t fileIdHigh = 0;  // the file's id within its volume: 128 bits
  std::uint64_t fileIdLow = 0;
  std::int64_t size = 0;
  std::int64_t modified = UnknownTime;
  std::int64_t changed = UnknownTime;  // of the file's content or attributes

  bool operator==(const FileStamp&) const = default;
  bool SameFile(const FileStamp& other) const {
    return volume == other.volume && fileIdHigh == other.fileIdHigh && fileIdLow == other.fileIdLow;
  }
};

// What the stamps of a filesystem's files prove. What is not known is taken at its worst.
struct StampFacts {
  // A change time that every change of a file's content or attributes moves, and that nobody can
  // set: where there is none, a stamp's change time is UnknownTime.
  bool keepsChangeTime = false;
  // Every write moves the modification time, also a write through a shared map.
  bool modifiedFollowsWrites = false;
  // The coarsest step, in nanoseconds, in which a modification time given to a file may be kept.
  std::int64_t modifiedStep = std::int64_t{2} * 1'000'000'000;
  // A file keeps its id for as long as it lives, from one mount to the next.
  bool stableIds = false;
};

enum class Links { Follow, NotFollowed };

// The stamp of the regular file called name in folder; nothing when there is none (a link not
// followed is none) or it cannot be seen.
std::optional<FileStamp> RegularFileStamp(const Folder& folder, const std::string& name,
                                          Links links);

// One entry as it stands in two folders under the same name: the source through links, the copy
// not, as RegularFileStamp gives each.
struct StampPair {
  std::optional<FileStamp> source;
  std::optional<FileStamp> copy;  // looked at only where the source was as expected
};

// The stamps of the entry called name in source and, where the source's is still expectedSource, in
// reserve: a copy whose source changed is not worth a look.
inline StampPair StampPairOf(const Folder& source, const Folder& reserve, const std::string& name,
                             const FileStamp& expectedSource) {
  StampPair stamps{RegularFileStamp(source, name, Links::Follow), std::nullopt};
  if (stamps.source == expectedSource)
    stamps.copy = RegularFileStamp(reserve, name, Links::NotFollowed);
  return stamps;
}

// StampPairOf for every names[i] and expectedSources[i]. Entries are shared out among threads
// where the platform can, so that a pass over unchanged files does not wait for every lookup in
// turn.
std::vector<StampPair> StampPairs(const Folder& source, const Folder& reserve,
                                  std::span<const std::string> names,
                                  std::span<const FileStamp> expectedSources);

}  // namespace platform
