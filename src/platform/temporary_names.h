#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace platform {

// Temporary names are hidden and recognisable as ours on every platform, so that a later run,
// on either, knows its own leftovers: the prefix and six characters of the alphabet.
inline constexpr std::string_view TemporaryPrefix = ".zarvok-tmp-";
inline constexpr std::size_t TemporaryUniqueLength = 6;
inline constexpr std::string_view TemporaryAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

inline std::string RandomTemporaryName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, TemporaryAlphabet.size() - 1);
  std::string name(TemporaryPrefix);
  for (std::size_t i = 0; i < TemporaryUniqueLength; ++i) {
    name += TemporaryAlphabet[pick(generator)];
  }
  return name;
}

inline bool IsTemporaryName(std::string_view name) {
  return name.size() == TemporaryPrefix.size() + TemporaryUniqueLength &&
         name.starts_with(TemporaryPrefix) &&
         name.find_first_not_of(TemporaryAlphabet, TemporaryPrefix.size()) == name.npos;
}

// name with every ASCII letter changed by change (std::tolower or std::toupper), for the probe
// of a folder that holds names differing only in case as one.
inline std::string InCase(std::string name, int (*change)(int)) {
  for (char& c : name) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace platform
