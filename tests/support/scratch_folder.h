#pragma once

// Real files in a fresh temporary folder, through std::filesystem only, so that the same tests
// run on every platform. Paths are UTF-8 strings, as the program keeps them.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

inline fs::path FromUtf8(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// folder joined with name by the platform's delimiter.
inline std::string Join(const std::string& folder, const std::string& name) {
  return Utf8(FromUtf8(folder) / FromUtf8(name));
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() / ("zarvok-test-" + std::to_string(random()));
      if (fs::create_directory(path_)) return;
    }
  }
  // Read-only files included: Windows refuses to delete those.
  ~ScratchFolder() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path() const { return Utf8(path_); }
  std::string operator/(const std::string& name) const { return Utf8(path_ / FromUtf8(name)); }

 private:
  fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(FromUtf8(path), std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(FromUtf8(path), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline void MakeFolder(const std::string& path) { fs::create_directory(FromUtf8(path)); }

// The names a folder holds, sorted.
inline std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(FromUtf8(folder))) {
    names.push_back(Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Moves a file's modification time into the past, out of reach of the racy rule.
inline void AgeBy(const std::string& path, std::chrono::seconds age) {
  const fs::path file = FromUtf8(path);
  fs::last_write_time(file, fs::last_write_time(file) - age);
}

// Read-only for everyone: the read-only attribute on Windows.
inline void MakeReadOnly(const std::string& path) {
  fs::permissions(FromUtf8(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

inline bool IsReadOnly(const std::string& path) {
  return (fs::status(FromUtf8(path)).permissions() & fs::perms::owner_write) == fs::perms::none;
}

}  // namespace testing_support
