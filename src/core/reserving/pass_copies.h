#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reserving/copier.h"
#include "core/reserving/known_copies.h"
#include "core/reserving/reserving.h"
#include "core/text/name_hash.h"
#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"
#include "platform/reserve_storage.h"

namespace reserving {

// Where the reserve takes names that differ only in case for one, the first entry of a pass to
// claim a name keeps it, and a later one that the reserve could not hold apart fails, naming the
// first, instead of silently replacing its copy.
class NameClaims {
 public:
  explicit NameClaims(bool caseBlind) : caseBlind_(caseBlind) {}

  // The name of the entry that claimed name's place before, if it is another.
  std::optional<std::string> Claim(const std::string& name);

 private:
  bool caseBlind_;
  std::unordered_map<std::string, std::string, core::NameHasher> claims_;
};

// Copies the entries of one pass's list into the reserve folder, in runs: each run is planned
// (repeated names, case clashes, copies known from before), its known copies stamped together,
// then its entries given to the copier in list order; each entry's outcome is reported in list
// order.
class PassCopies {
 public:
  // firstListed[j] is the position of the first entry of fileList with entry j's name.
  PassCopies(const FileList& fileList, const std::vector<std::uint32_t>& firstListed,
             const platform::Folder& source, const platform::Folder& reserve,
             platform::ReserveStorage& storage, KnownCopies& known, const OutcomeSink& onOutcome);

  // Returns why the copies installed could not all be kept: the reserve folder could not be made
  // durable, or a copy that one replaced could not be released.
  [[nodiscard]] std::optional<platform::Error> Run();

 private:
  struct Outcome {
    EntryStatus status = EntryStatus::Unchanged;
    std::optional<platform::Error> failure;
  };

  void Plan(std::size_t begin, std::size_t end);
  void Stamp();
  void Copy(std::size_t begin, std::size_t end);
  void Report(std::size_t entry, const CopyResult* result);
  bool IsFirst(std::size_t entry) const { return firstListed_[entry] == entry; }

  static constexpr std::size_t RunLength = 512;

  const FileList& fileList_;
  const std::vector<std::uint32_t>& firstListed_;
  const platform::Folder& source_;
  const platform::Folder& reserve_;
  platform::ReserveStorage& storage_;
  KnownCopies& known_;
  const OutcomeSink& onOutcome_;
  ReserveFacts reserveFacts_;
  std::unordered_map<std::uint32_t, Outcome> repeated_;  // first listings that come again
  NameClaims claims_;
  std::unordered_map<std::size_t, platform::Error> clashes_;
  // The run under way: its names, and those of its entries whose copies are known, with the
  // sources those copies were made from, and their stamps now.
  std::vector<std::string> names_;
  std::vector<bool> isKnown_;
  std::vector<std::string> knownNames_;
  std::vector<platform::FileStamp> knownSources_;
  std::vector<platform::StampPair> stamps_;
  Copier copier_;
};

}  // namespace reserving
