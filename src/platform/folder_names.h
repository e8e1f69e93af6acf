#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"

namespace platform {

// The names of a folder's entries (hidden ones, folders and links included; never "." and
// ".."), in the order the folder lists them, packed one after another to stay small for
// folders of 100,000 entries.
class FolderNames {
 public:
  // Reads the names of folder once (at most 4 GiB of them). When folder is not open, or the reading
  // fails part-way, Error() tells the errno and the names read before the failure are kept.
  static FolderNames Read(const Folder& folder);

  std::size_t Size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  int Error() const { return error_; }

 private:
  void Add(std::string_view name);

  std::string bytes_;
  std::vector<std::uint32_t> ends_;
  int error_ = 0;
};

}  // namespace platform
