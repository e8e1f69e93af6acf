#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Names of a folder's entries, packed one after another to stay small for folders of 100,000
// entries (at most 4 GiB of them).
class FolderNames {
 public:
  void Add(std::string_view name) {
    bytes_ += name;
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  }
  // Gives back the room that growing left spare, once every name is in.
  void ShrinkToFit() { bytes_.shrink_to_fit(); }

  std::size_t Size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;
};

}  // namespace core
