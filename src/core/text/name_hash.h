#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace core {

// The hash of a name, for every table of names in the program, in memory or in the record of
// copies: the same from build to build, unlike std::hash, so that a table written by one run is
// read by the next. Eight bytes at a time, for a pass hashes every entry's name; each step brings
// the high bits down, so that names differing only in high bits spread too.
inline std::uint64_t NameHash(std::string_view name) {
  constexpr std::uint64_t Odd = 0x9e3779b97f4a7c15ULL;
  std::uint64_t value = name.size();
  const auto mix = [&value](std::uint64_t word) {
    value = (value ^ word) * Odd;
    value ^= value >> 32;
  };
  std::uint64_t word = 0;
  for (; name.size() >= sizeof word; name.remove_prefix(sizeof word)) {
    std::memcpy(&word, name.data(), sizeof word);
    mix(word);
  }
  word = 0;
  if (!name.empty()) std::memcpy(&word, name.data(), name.size());
  mix(word);
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// NameHash for the standard library's unordered containers.
struct NameHasher {
  std::size_t operator()(std::string_view name) const noexcept {
    return static_cast<std::size_t>(NameHash(name));
  }
};

}  // namespace core
