#include "core/copy_cache.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "platform/temporary_file.h"

namespace reserving {

namespace {

// Bumped whenever the layout below changes; a file of another version is not read.
constexpr std::string_view Magic = "zarvok copies 3\n";

// Longer names and paths than any system gives mark a damaged file, and so does a file larger
// than a million copies would make.
constexpr std::size_t LongestName = 1024;
constexpr std::size_t LongestPath = std::size_t{1} << 17;
constexpr std::size_t LargestFile = std::size_t{256} << 20;

// A record's fields, as WriteRecord writes them.
constexpr std::size_t RecordSize = 11 * sizeof(std::uint64_t);

constexpr char NotInANameCharacters[] = {platform::PathDelimiter, '\0'};
constexpr std::string_view NotInAName(NotInANameCharacters, 2);

// FNV-1a, 64 bits: stable from build to build, unlike std::hash.
class Checksum {
 public:
  void Add(std::string_view bytes) {
    for (const char byte : bytes) {
      value_ = (value_ ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// The pair of folders as the cache knows it: absolute, so that one folder has one file from
// wherever the command runs.
std::string AbsolutePair(const std::string& sourcePath, const std::string& reservePath) {
  std::string pair = platform::AbsolutePath(sourcePath);
  pair.push_back('\0');
  pair += platform::AbsolutePath(reservePath);
  return pair;
}

// Takes fixed-size values and counted texts from the front of the bytes, summing every byte
// taken.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename Value>
  bool Read(Value& value) {
    std::string_view taken;
    if (!Take(sizeof value, taken)) return false;
    std::memcpy(&value, taken.data(), sizeof value);
    return true;
  }

  bool ReadText(std::string& text, std::size_t length) {
    std::string_view taken;
    if (!Take(length, taken)) return false;
    text.assign(taken);
    return true;
  }

  // The sum of everything read so far, then the stored sum itself, and nothing after it.
  bool ChecksumMatches() {
    const std::uint64_t expected = sum_.Value();
    std::uint64_t stored = 0;
    return Read(stored) && stored == expected && bytes_.empty();
  }

 private:
  bool Take(std::size_t size, std::string_view& taken) {
    if (bytes_.size() < size) return false;
    taken = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    sum_.Add(taken);
    return true;
  }

  std::string_view bytes_;
  Checksum sum_;
};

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

  // The checksum of everything written, after it.
  void Finish() {
    const std::uint64_t sum = sum_.Value();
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
  Checksum sum_;
};

// A record: the source's stamp, then the copy's volume, file id, change time and modification
// time (its size is the source's).
void WriteRecord(Writer& writer, const KnownCopies::Record& record) {
  const platform::FileStamp& source = record.source;
  for (const std::uint64_t number : {source.volume, source.fileIdHigh, source.fileIdLow}) {
    writer.Write(number);
  }
  for (const std::int64_t number : {source.size, source.modified, source.changed}) {
    writer.Write(number);
  }
  for (const std::uint64_t number :
       {record.copy.volume, record.copy.fileIdHigh, record.copy.fileIdLow}) {
    writer.Write(number);
  }
  writer.Write(record.copy.changed);
  writer.Write(record.copy.modified);
}

bool ReadRecord(Reader& reader, KnownCopies::Record& record) {
  platform::FileStamp& source = record.source;
  platform::FileStamp& copy = record.copy;
  const bool read =
      reader.Read(source.volume) && reader.Read(source.fileIdHigh) &&
      reader.Read(source.fileIdLow) && reader.Read(source.size) && reader.Read(source.modified) &&
      reader.Read(source.changed) && reader.Read(copy.volume) && reader.Read(copy.fileIdHigh) &&
      reader.Read(copy.fileIdLow) && reader.Read(copy.changed) && reader.Read(copy.modified);
  copy.size = source.size;
  // No copy with a time not known is ever kept: such a record is damaged.
  return read && source.modified != platform::UnknownTime &&
         source.changed != platform::UnknownTime && copy.changed != platform::UnknownTime &&
         copy.modified != platform::UnknownTime;
}

// The layout: Magic, the pair's length and bytes, then per copy its name's length (never 0)
// and bytes and its record, then a length of 0, then the checksum of all that. Numbers are in
// the machine's own order: the file never leaves it.
bool ReadCopies(Reader& reader, const std::string& pair, KnownCopies& known) {
  std::string text;
  std::uint32_t length = 0;
  if (!reader.ReadText(text, Magic.size()) || text != Magic) return false;
  if (!reader.Read(length) || length != pair.size()) return false;
  if (!reader.ReadText(text, length) || text != pair) return false;
  for (;;) {
    std::uint16_t nameLength = 0;
    if (!reader.Read(nameLength) || nameLength > LongestName) return false;
    if (nameLength == 0) return reader.ChecksumMatches();
    KnownCopies::Record record{};
    if (!reader.ReadText(text, nameLength) || !ReadRecord(reader, record)) return false;
    if (text.find_first_of(NotInAName) != std::string::npos) return false;
    known.Remember(text, record);
  }
}

void WriteCopies(const KnownCopies& known, platform::TemporaryFile& file) {
  const std::string pair = AbsolutePair(known.SourcePath(), known.ReservePath());
  Writer writer(file);
  writer.WriteText(Magic);
  writer.Write(static_cast<std::uint32_t>(pair.size()));
  writer.WriteText(pair);
  known.ForEach([&](const std::string& name, const KnownCopies::Record& record) {
    if (name.empty() || name.size() > LongestName) return;
    writer.Write(static_cast<std::uint16_t>(name.size()));
    writer.WriteText(name);
    WriteRecord(writer, record);
  });
  writer.Write(std::uint16_t{0});
  writer.Finish();
}

// The largest file that the records of a source folder holding entries entries could make, with
// every name as long as a name may be: a larger one was not written for this folder, and is
// refused before it is read. Longest names leave room for files that left the folder since.
std::size_t LargestCacheFor(std::size_t entries, std::size_t pairSize) {
  constexpr std::size_t LargestCopy = sizeof(std::uint16_t) + LongestName + RecordSize;
  constexpr std::size_t Frame =
      Magic.size() + sizeof(std::uint32_t) + sizeof(std::uint16_t) + sizeof(std::uint64_t);
  if (entries > (LargestFile - Frame - pairSize) / LargestCopy) return LargestFile;
  return Frame + pairSize + entries * LargestCopy;
}

// Every entry of the folder, whatever the extensions of this run: a copy recorded by a run with
// other extensions still belongs to the folder.
std::size_t EntriesOf(const std::string& sourcePath) {
  return platform::SearchFields(platform::Folder::Open(sourcePath), {"*"}).names.Size();
}

}  // namespace

std::string CopyCacheFile(const std::string& cacheFolder, const std::string& sourcePath,
                          const std::string& reservePath) {
  Checksum sum;
  sum.Add(AbsolutePair(sourcePath, reservePath));
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string name(16, '0');
  for (std::uint64_t value = sum.Value(), i = 16; i-- > 0; value >>= 4)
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
  const std::optional<std::string> bytes =
      platform::ReadWholeFile(cacheFile, LargestCacheFor(EntriesOf(sourcePath), pair.size()));
  if (!bytes) return;
  Reader reader(*bytes);
  if (!ReadCopies(reader, pair, known)) known.Reset(sourcePath, reservePath);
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
