#include "core/reserving/copy_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/reserving/copy_image.h"
#include "core/reserving/crc32c.h"
#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "platform/temporary_file.h"

namespace reserving {

namespace {

// FNV-1a, 64 bits, and not the hash of names: the record's file keeps the name that earlier
// versions gave it, so that a new record replaces the old one instead of leaving it behind.
std::uint64_t StableHash(std::string_view bytes) {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    value = (value ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
  }
  return value;
}

// Longer paths than any system gives mark a damaged file, and so does a file larger than a
// million copies would make.
constexpr std::size_t LongestPath = std::size_t{1} << 17;
constexpr std::size_t LargestFile = std::size_t{256} << 20;

// The pair of folders as the cache knows it: absolute, so that one folder has one file from
// wherever the command runs.
std::string AbsolutePair(const std::string& sourcePath, const std::string& reservePath) {
  std::string pair = platform::AbsolutePath(sourcePath);
  pair.push_back('\0');
  pair += platform::AbsolutePath(reservePath);
  return pair;
}

// Writes through a buffer of a bounded size, so that a large record never stands in memory twice,
// once known and once encoded.
class Writer {
 public:
  explicit Writer(platform::TemporaryFile& file) : file_(file) {}

  template <typename Value>
  void Write(const Value& value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    WriteText(std::string_view(bytes, sizeof value));
  }

  void WriteText(std::string_view text) {
    bytes_.append(text);
    sum_.Add(text);
    if (bytes_.size() >= BufferSize) Flush();
  }

  // The CRC of everything written, after it.
  void Finish() {
    const StoredSum sum = sum_.Value();
    Write(sum);
    Flush();
  }

 private:
  static constexpr std::size_t BufferSize = std::size_t{64} << 10;

  void Flush() {
    file_.Write(bytes_);
    bytes_.clear();
  }

  platform::TemporaryFile& file_;
  std::string bytes_;
  Crc32c sum_;
};

// Calls onCopy with the copies that a file can hold, always in the same order: the few past the
// most a file holds are left to be copied again.
void ForEachStored(const KnownCopies& known,
                   const std::function<void(std::string_view, const CopyRecord&)>& onCopy) {
  std::size_t stored = 0;
  known.ForEach([&](std::string_view name, const CopyRecord& record) {
    if (stored == MostCopies || !IsCopyName(name)) return;
    ++stored;
    onCopy(name, record);
  });
}

// The layout of core/copy_image.h: the records, their names' ends and the table first, then the
// names they give.
void WriteCopies(const KnownCopies& known, platform::TemporaryFile& file) {
  const std::string pair = AbsolutePair(known.SourcePath(), known.ReservePath());
  std::size_t count = 0;
  std::size_t namesSize = 0;
  ForEachStored(known, [&](std::string_view name, const CopyRecord&) {
    ++count;
    namesSize += name.size();
  });
  StoredHeader header{};
  std::memcpy(header.magic, CopyImageMagic.data(), sizeof header.magic);
  header.pairSize = static_cast<std::uint32_t>(pair.size());
  header.count = static_cast<std::uint32_t>(count);
  header.slotCount = static_cast<std::uint32_t>(SlotsFor(count));
  header.namesSize = static_cast<std::uint32_t>(namesSize);

  Writer writer(file);
  writer.Write(header);
  writer.WriteText(pair);
  writer.WriteText(std::string(PaddedTo8(pair.size()) - pair.size(), '\0'));
  std::vector<StoredNameEnd> nameEnds;
  nameEnds.reserve(count);
  std::vector<StoredSlot> table(header.slotCount);
  std::size_t nameEnd = 0;
  ForEachStored(known, [&](std::string_view name, const CopyRecord& record) {
    writer.Write(record);
    nameEnd += name.size();
    nameEnds.push_back(static_cast<StoredNameEnd>(nameEnd));
    std::size_t slot = FirstSlot(name, table.size());
    while (table[slot] != 0) slot = (slot + 1) & (table.size() - 1);
    table[slot] = static_cast<StoredSlot>(nameEnds.size());
  });
  writer.WriteText(std::string_view(reinterpret_cast<const char*>(nameEnds.data()),
                                    nameEnds.size() * sizeof(StoredNameEnd)));
  writer.WriteText(std::string_view(reinterpret_cast<const char*>(table.data()),
                                    table.size() * sizeof(StoredSlot)));
  ForEachStored(known, [&](std::string_view name, const CopyRecord&) { writer.WriteText(name); });
  writer.Finish();
}

// The largest file that the records of a source folder holding entries entries could make, with
// every name as long as a name may be: a larger one was not written for this folder, and is
// refused before it is read. Longest names leave room for files that left the folder since.
std::size_t LargestCacheFor(std::size_t entries, std::size_t pairSize) {
  StoredHeader largest{};
  largest.pairSize = static_cast<std::uint32_t>(pairSize);
  largest.count = static_cast<std::uint32_t>(std::min(entries, MostCopies));
  largest.slotCount = static_cast<std::uint32_t>(SlotsFor(largest.count));
  largest.namesSize = static_cast<std::uint32_t>(largest.count * LongestName);
  return std::min(CopyImageSize(largest), LargestFile);
}

// Every entry of the folder, whatever the extensions of this run: a copy recorded by a run with
// other extensions still belongs to the folder.
std::size_t EntriesOf(const std::string& sourcePath) {
  return platform::CountEntries(platform::Folder::Open(sourcePath));
}

}  // namespace

std::string CopyCacheFile(const std::string& cacheFolder, const std::string& sourcePath,
                          const std::string& reservePath) {
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string name(16, '0');
  for (std::uint64_t value = StableHash(AbsolutePair(sourcePath, reservePath)), i = 16; i-- > 0;
       value >>= 4)
    name[i] = Digits[value & 15];
  return platform::JoinPath(cacheFolder, name + ".copies");
}

void LoadCopyCache(const std::string& cacheFile, const std::string& sourcePath,
                   const std::string& reservePath, KnownCopies& known) {
  known.Reset(sourcePath, reservePath);
  const std::string pair = AbsolutePair(sourcePath, reservePath);
  if (pair.size() > 2 * LongestPath) return;
  // The source folder is read for a cache that exists only: a first run reads it once.
  if (!platform::RegularFileStamp(platform::Folder::Open(platform::FolderPart(cacheFile)),
                                  platform::NamePart(cacheFile), platform::Links::NotFollowed)) {
    return;
  }
  std::optional<std::string> bytes =
      platform::ReadWholeFile(cacheFile, LargestCacheFor(EntriesOf(sourcePath), pair.size()));
  if (!bytes) return;
  if (std::optional<CopyImage> image = CopyImage::Take(std::move(*bytes), pair)) {
    known.Adopt(std::move(*image));
  }
}

// Written as copies are: beside, then put in place whole. Only its owner may learn from the
// record which files exist.
bool SaveCopyCache(const std::string& cacheFile, const KnownCopies& known) {
  const std::string folderPath = platform::FolderPart(cacheFile);
  if (!folderPath.empty())
    platform::CreatePrivateFolder(folderPath.substr(0, folderPath.size() - 1));
  const platform::Folder folder = platform::Folder::Open(folderPath);
  if (!folder.IsOpen()) return false;
  platform::RemoveStaleTemporaries(folder);
  try {
    platform::TemporaryFile file(folder);
    WriteCopies(known, file);
    // Where a file stands under the name, the install notices and replaces it.
    file.InstallAs(platform::NamePart(cacheFile), false);
  } catch (const platform::Error&) {
    return false;
  }
  return true;
}

}  // namespace reserving
