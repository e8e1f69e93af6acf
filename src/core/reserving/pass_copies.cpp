/*
 * Takes the entries of one pass through runs of bounded length. Plan fills the run's vectors,
 * Stamp turns the known names and sources into stamps, and Copy reads both in step while it feeds
 * the copier, which calls back into Report. The run's vectors are refilled each time, whereas the
 * claims, clashes and repeated outcomes last for the whole pass, since an entry may clash with or
 * repeat one from an earlier run.
 */
#include "core/reserving/pass_copies.h"

#include <algorithm>
#include <utility>

#include "core/text/utf8.h"
#include "core/text/wildcard.h"
#include "platform/paths.h"

namespace reserving {

namespace {

EntryStatus StatusOf(const CopyResult& result) {
  return result.copied    ? EntryStatus::Copied
         : result.skipped ? EntryStatus::Skipped
                          : EntryStatus::Failed;
}

}  // namespace

std::optional<std::string> NameClaims::Claim(const std::string& name) {
  if (!caseBlind_) return std::nullopt;
  // The key is the folded name and the value the spelling that claimed it: after "A.txt", "a.txt"
  // folds to the same "A.TXT" and gets "A.txt" back.
  const auto [claim, fresh] =
      claims_.try_emplace(core::FoldedCase(name, core::IsValidUtf8(name)), name);
  if (fresh || claim->second == name) return std::nullopt;
  return claim->second;
}

// The arguments are kept by reference and the callbacks capture this, so the arguments must
// outlive the object and it must stay in place. copier_ is declared last, so all that Report uses
// is built before it.
PassCopies::PassCopies(const FileList& fileList, const std::vector<std::uint32_t>& firstListed,
                       const platform::Folder& source, const platform::Folder& reserve,
                       platform::ReserveStorage& storage, KnownCopies& known,
                       const OutcomeSink& onOutcome)
    : fileList_(fileList),
      firstListed_(firstListed),
      source_(source),
      reserve_(reserve),
      storage_(storage),
      known_(known),
      onOutcome_(onOutcome),
      reserveFacts_([this]() -> const platform::StorageFacts& { return storage_.Facts(); }),
      claims_(storage.NamesDifferingInCaseAreOne()),
      copier_(reserve, storage,
              [this](std::size_t entry, const CopyResult* result) { Report(entry, result); }) {
  for (std::size_t j = 0; j < fileList_.size(); ++j) {
    // Only first listings that recur get a slot: with firstListed {0, 1, 0} that is entry 0 alone.
    if (!IsFirst(j)) repeated_.try_emplace(firstListed_[j]);
  }
}

std::optional<platform::Error> PassCopies::Run() {
  for (std::size_t begin = 0; begin < fileList_.size(); begin += RunLength) {
    const std::size_t end = std::min(fileList_.size(), begin + RunLength);
    Plan(begin, end);
    Stamp();
    Copy(begin, end);
  }
  return copier_.Finish();
}

// A repeat is not looked at: its first listing decides.
void PassCopies::Plan(std::size_t begin, std::size_t end) {
  names_.clear();
  knownNames_.clear();
  knownSources_.clear();
  isKnown_.assign(end - begin, false);
  for (std::size_t j = begin; j < end; ++j) {
    // Pushed for repeats too, so that names_[j - begin] stays the name of entry j.
    names_.push_back(platform::NamePart(fileList_[j]));
    if (!IsFirst(j)) continue;
    // A clashing entry is never looked up as known, and so takes no place among the stamps.
    if (const std::optional<std::string> other = claims_.Claim(names_.back())) {
      clashes_.emplace(j,
                       platform::Error(platform::Operation::WriteCopy,
                                       platform::JoinPath(reserve_.Path(), names_.back()),
                                       "the reserve folder cannot hold it apart from " + *other));
    } else if (const std::optional<platform::FileStamp> knownSource =
                   known_.KnownSource(names_.back())) {
      isKnown_[j - begin] = true;
      knownNames_.push_back(names_.back());
      knownSources_.push_back(*knownSource);
    }
  }
}

// The stamps of a run's known copies and their sources are taken together, just before the run's
// entries are given to the copier.
void PassCopies::Stamp() { stamps_ = storage_.StampPairs(source_, knownNames_, knownSources_); }

void PassCopies::Copy(std::size_t begin, std::size_t end) {
  std::size_t stamped = 0;
  for (std::size_t j = begin; j < end; ++j) {
    const std::string& name = names_[j - begin];
    const bool known = isKnown_[j - begin];
    // The stamps are read only for known entries, as && stops before them otherwise. They hold
    // known entries alone, in Plan's order: flags 0, 1, 0, 1 read stamps 0 and 1, so the index
    // moves on only after a known entry's test.
    const bool toCopy = IsFirst(j) && !clashes_.contains(j) &&
                        !(known && known_.StillIdentical(name, stamps_[stamped], reserveFacts_));
    if (known) ++stamped;
    if (toCopy) {
      copier_.Copy(j, source_, name);
    } else {
      copier_.Skip(j);
    }
  }
}

// An entry listed again, by a later field, is not copied again: the copy the pass just made or
// confirmed stands, and a failure or skip is reported again as it was. The first listing is
// always reported before its repeats, so its outcome is known by then.
void PassCopies::Report(std::size_t entry, const CopyResult* result) {
  // One key serves both cases: a first listing finds the slot it must fill, a repeat the slot it
  // reads.
  const auto first = repeated_.find(firstListed_[entry]);
  Outcome outcome;
  if (const auto clash = clashes_.find(entry); clash != clashes_.end()) {
    outcome = {EntryStatus::Failed, clash->second};
    if (first != repeated_.end()) first->second = outcome;
  } else if (IsFirst(entry)) {
    // No result for a first listing without a clash means that its known copy still stood, and the
    // outcome keeps its default, Unchanged.
    if (result != nullptr) {
      known_.Learn(platform::NamePart(fileList_[entry]), *result, reserveFacts_);
      outcome = {StatusOf(*result), result->failure};
    }
    if (first != repeated_.end()) first->second = outcome;
  } else {
    outcome = first->second;
    if (outcome.status == EntryStatus::Copied) outcome.status = EntryStatus::Unchanged;
  }
  if (onOutcome_) {
    // The failure pointer leads into the local outcome, so it holds only while the sink runs.
    onOutcome_({fileList_[entry], outcome.status, outcome.failure ? &*outcome.failure : nullptr});
  }
}

}  // namespace reserving
