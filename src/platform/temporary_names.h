#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/run_owner.h"

namespace platform {

// Temporary names are hidden and recognisable as ours on every platform, and tell which run made
// them, so that a run on any machine sharing the folder knows what was left by a run that is
// gone: the prefix, the host, the process and six characters of the alphabet, each after a "-":
// ".zarvok-tmp-laptop-4711-k3x9qa". All in lower case, so that a folder that changes the case of
// names shows them as they were made.
inline constexpr std::string_view TemporaryPrefix = ".zarvok-tmp-";
inline constexpr std::size_t TemporaryUniqueLength = 6;
inline constexpr std::string_view TemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// Host names are cut to this, which keeps a name well within what every filesystem takes.
inline constexpr std::size_t TemporaryHostLength = 24;
inline constexpr std::string_view HostAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789-";

// The host name as names of ours carry it: in lower case, of the characters of HostAlphabet, at
// most TemporaryHostLength long. A name that needs more than the change of case (one cut, one
// with a domain or other characters, or none at all) keeps a mark of the whole: the first 18
// characters left and 6 of its hash, so that machines whose names differ beyond the cut differ.
inline std::string HostPart(std::string_view hostName) {
  std::string host;
  for (const char c : hostName) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (HostAlphabet.find(lower) != std::string_view::npos) host += lower;
  }
  if (!host.empty() && host.size() == hostName.size() && host.size() <= TemporaryHostLength) {
    return host;
  }
  std::uint32_t hash = 2166136261U;  // FNV-1a
  for (const char c : hostName) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  constexpr std::string_view Digits = "0123456789abcdef";
  host.resize(std::min<std::size_t>(host.size(), TemporaryHostLength - 6));
  for (int shift = 20; shift >= 0; shift -= 4) host += Digits[(hash >> shift) & 0xF];
  return host;
}

inline std::string TemporaryNameOf(const RunOwner& owner, std::string_view unique) {
  return std::string(TemporaryPrefix) + owner.host + "-" + std::to_string(owner.process) + "-" +
         std::string(unique);
}

// A fresh name for a temporary of this run.
inline std::string RandomTemporaryName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, TemporaryAlphabet.size() - 1);
  std::string unique;
  for (std::size_t i = 0; i < TemporaryUniqueLength; ++i) {
    unique += TemporaryAlphabet[pick(generator)];
  }
  return TemporaryNameOf(ThisRun(), unique);
}

// The run that made the temporary called name; nothing when name is not one of ours.
inline std::optional<RunOwner> OwnerOfTemporary(std::string_view name) {
  if (!name.starts_with(TemporaryPrefix)) return std::nullopt;
  name.remove_prefix(TemporaryPrefix.size());
  const std::size_t uniqueAt = name.rfind('-');
  if (uniqueAt == std::string_view::npos || name.size() - uniqueAt - 1 != TemporaryUniqueLength ||
      name.find_first_not_of(TemporaryAlphabet, uniqueAt + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t processAt = name.rfind('-', uniqueAt - 1);
  if (processAt == std::string_view::npos || processAt == 0 || processAt > TemporaryHostLength ||
      name.find_first_not_of(HostAlphabet) < processAt) {
    return std::nullopt;
  }
  RunOwner owner{std::string(name.substr(0, processAt)), 0};
  const char* const digits = name.data() + processAt + 1;
  const char* const end = name.data() + uniqueAt;
  const auto [stop, error] = std::from_chars(digits, end, owner.process);
  if (digits == end || *digits == '0' || error != std::errc() || stop != end) return std::nullopt;
  return owner;
}

inline bool IsTemporaryName(std::string_view name) { return OwnerOfTemporary(name).has_value(); }

// The lock file of a turn on a folder that machines share.
inline constexpr std::string_view LockFileName = ".zarvok-lock";

// Whether name is one that this program gives its own files in a reserve folder.
inline bool IsNameOfOurs(std::string_view name) {
  return IsTemporaryName(name) || name == LockFileName;
}

// name with every ASCII letter changed by change (std::tolower or std::toupper), for the probe
// of a folder that holds names differing only in case as one.
inline std::string InCase(std::string name, int (*change)(int)) {
  for (char& c : name) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace platform
