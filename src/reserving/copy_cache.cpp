#include "reserving/copy_cache.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_system.h"

namespace reserving {

namespace {

// Bumped whenever the layout below changes; a file of another version is not read.
constexpr std::string_view Magic = "zarvok copies 1\n";

// Every record the same size: what an entry costs is bounded by its name.
static_assert(sizeof(KnownCopies::Record) == 64, "a record is eight 64-bit numbers");

// A name is one path component; a longer one marks a damaged file.
constexpr std::size_t LongestName = NAME_MAX;
constexpr std::size_t LongestPath = PATH_MAX;

// FNV-1a, 64 bits: stable from build to build, unlike std::hash.
class Checksum {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3ULL;
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// The pair of folders as the cache knows it: absolute, so that one folder has one file from
// wherever the command runs.
std::string AbsolutePair(const std::string& sourcePath, const std::string& reservePath) {
  const auto absolute = [](const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path.empty() ? "." : path, ignored)
        .lexically_normal()
        .string();
  };
  std::string pair = absolute(sourcePath);
  pair.push_back('\0');
  pair += absolute(reservePath);
  return pair;
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads fixed-size values and counted texts from the file, summing every byte read.
class Reader {
 public:
  explicit Reader(FILE* file) : file_(file) {}

  template <typename Value>
  bool Read(Value& value) {
    return ReadBytes(&value, sizeof value);
  }

  bool ReadText(std::string& text, std::size_t length) {
    text.resize(length);
    return ReadBytes(text.data(), length);
  }

  // The sum of everything read so far, then the stored sum itself.
  bool ChecksumMatches() {
    const std::uint64_t expected = sum_.Value();
    std::uint64_t stored = 0;
    return Read(stored) && stored == expected && fgetc(file_) == EOF;
  }

 private:
  bool ReadBytes(void* data, std::size_t size) {
    if (fread(data, 1, size, file_) != size) return false;
    sum_.Add(data, size);
    return true;
  }

  FILE* file_;
  Checksum sum_;
};

class Writer {
 public:
  explicit Writer(FILE* file) : file_(file) {}

  template <typename Value>
  void Write(const Value& value) {
    WriteBytes(&value, sizeof value);
  }

  void WriteText(std::string_view text) { WriteBytes(text.data(), text.size()); }

  void WriteChecksum() {
    const std::uint64_t sum = sum_.Value();
    Write(sum);
  }

 private:
  void WriteBytes(const void* data, std::size_t size) {
    fwrite(data, 1, size, file_);
    sum_.Add(data, size);
  }

  FILE* file_;
  Checksum sum_;
};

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
    if (!reader.ReadText(text, nameLength) || !reader.Read(record)) return false;
    if (text.find_first_of(std::string_view("/\0", 2)) != std::string::npos) return false;
    known.Remember(text, record);
  }
}

}  // namespace

std::string CopyCacheFile(const std::string& cacheFolder, const std::string& sourcePath,
                          const std::string& reservePath) {
  const std::string pair = AbsolutePair(sourcePath, reservePath);
  Checksum sum;
  sum.Add(pair.data(), pair.size());
  char name[32];
  snprintf(name, sizeof name, "%016llx.copies", static_cast<unsigned long long>(sum.Value()));
  return platform::JoinPath(cacheFolder, name);
}

void LoadCopyCache(const std::string& cacheFile, const std::string& sourcePath,
                   const std::string& reservePath, KnownCopies& known) {
  known.Reset(sourcePath, reservePath);
  const std::string pair = AbsolutePair(sourcePath, reservePath);
  if (pair.size() > 2 * LongestPath) return;
  const File file(fopen(cacheFile.c_str(), "rbe"));
  if (!file) return;
  Reader reader(file.get());
  if (!ReadCopies(reader, pair, known)) known.Reset(sourcePath, reservePath);
}

bool SaveCopyCache(const std::string& cacheFile, const KnownCopies& known) {
  const std::string folder = platform::FolderPart(cacheFile);
  // Only its owner may learn from the record which files exist.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path().parent_path(),
                                      ignored);
  mkdir(folder.c_str(), 0700);
  std::string temporary = folder + ".copies-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  File file(fdopen(fd, "wb"));
  if (!file) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  const std::string pair = AbsolutePair(known.SourcePath(), known.ReservePath());
  Writer writer(file.get());
  writer.WriteText(Magic);
  writer.Write(static_cast<std::uint32_t>(pair.size()));
  writer.WriteText(pair);
  known.ForEach([&](const std::string& name, const KnownCopies::Record& record) {
    if (name.empty() || name.size() > LongestName) return;
    writer.Write(static_cast<std::uint16_t>(name.size()));
    writer.WriteText(name);
    writer.Write(record);
  });
  writer.Write(std::uint16_t{0});
  writer.WriteChecksum();
  const bool written = fflush(file.get()) == 0 && ferror(file.get()) == 0;
  if (fclose(file.release()) != 0 || !written ||
      rename(temporary.c_str(), cacheFile.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace reserving
