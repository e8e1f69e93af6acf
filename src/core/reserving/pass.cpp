#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/reserving/listing.h"
#include "core/reserving/reserving.h"
#include "core/text/name_hash.h"
#include "core/text/utf8.h"
#include "core/text/wildcard.h"
#include "platform/durable_copies.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "platform/paths.h"
#include "platform/temporary_file.h"

namespace reserving {

namespace {

// Creates the reserve folder when it is missing, and opens it for the rest of the pass: a folder
// that cannot be opened could not be created for the copies either.
platform::Folder OpenReserveFolder(const std::string& path) {
  if (!platform::FolderExists(path)) platform::CreateFolder(path);
  platform::Folder folder = platform::Folder::Open(path);
  if (!folder.IsOpen())
    throw platform::WithOperation(*folder.Failure(), platform::Operation::CreateFolder);
  return folder;
}

// Clears away the temporaries that a stopped or killed run left: all of ours while this run
// holds the folder, as no other can have a copy under way; otherwise only those an hour old.
void ClearLeftovers(const platform::Folder& reserveFolder, platform::FolderTurn::State turn) {
  if (turn == platform::FolderTurn::State::Taken)
    platform::RemoveOurTemporaries(reserveFolder);
  else
    platform::RemoveStaleTemporaries(reserveFolder);
}

EntryStatus StatusOf(const platform::CopyResult& result) {
  return result.copied    ? EntryStatus::Copied
         : result.skipped ? EntryStatus::Skipped
                          : EntryStatus::Failed;
}

// Where the reserve takes names that differ only in case for one, the first entry of a pass to
// claim a name keeps it, and a later one that the reserve could not hold apart fails, naming the
// first, instead of silently replacing its copy.
class NameClaims {
 public:
  explicit NameClaims(bool caseBlind) : caseBlind_(caseBlind) {}

  // The name of the entry that claimed name's place before, if it is another.
  std::optional<std::string> Claim(const std::string& name) {
    if (!caseBlind_) return std::nullopt;
    const auto [claim, fresh] =
        claims_.try_emplace(core::FoldedCase(name, core::IsValidUtf8(name)), name);
    if (fresh || claim->second == name) return std::nullopt;
    return claim->second;
  }

 private:
  bool caseBlind_;
  std::unordered_map<std::string, std::string, core::NameHasher> claims_;
};

}  // namespace

Reserver::Reserver(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, const OutcomeSink& onOutcome,
                              const WhenHeld& whenHeld) {
  FileList fileList;
  return RunPass(sourcePath, reservePath, extensions, fileList, onOutcome, whenHeld);
}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, FileList& fileList,
                              const OutcomeSink& onOutcome, const WhenHeld& whenHeld) {
  const platform::Folder sourceFolder = platform::Folder::Open(sourcePath);
  const std::vector<std::string> fields = SplitFields(extensions);
  const auto list = [&] {
    knownCopies_.BeginPass(sourcePath, reservePath, clock_());
    // The last pass's list goes first, so that a pass never holds two lists of a large folder.
    fileList = FileList();
    Listing listing = ListSource(sourceFolder, sourcePath, fields);
    fileList = std::move(listing.paths);
    lastPass_ = {std::move(listing.failure)};
    return std::move(listing.firstListed);
  };
  std::vector<std::uint32_t> firstListed = list();
  const platform::Folder reserveFolder = OpenReserveFolder(reservePath);
  platform::FolderTurn turn(reserveFolder);
  if (turn.Now() == platform::FolderTurn::State::Busy) {
    if (!whenHeld.wait) {
      lastPass_.leftOut = true;
      return lastPass_;
    }
    if (whenHeld.onWait) whenHeld.onWait();
    turn.Wait();
    // What the source holds now, not what it held before the wait.
    firstListed = list();
  }
  ClearLeftovers(reserveFolder, turn.Now());
  std::optional<platform::Error> failure =
      CopyEntries(fileList, firstListed, sourceFolder, reserveFolder, onOutcome);
  // The copies made stand, and are remembered, whatever happened to the reserve folder after.
  knownCopies_.EndPass();
  if (failure) throw std::move(*failure);
  return lastPass_;
}

// Entries are heard of in list order, each once its copy is installed or has failed. An entry
// listed again, by a later field, is not copied again: the copy the pass just made or confirmed
// stands, and a failure or skip is told again as it was. The first listing is always heard of
// before its repeats, so its outcome is known by then.
std::optional<platform::Error> Reserver::CopyEntries(const FileList& fileList,
                                                     const std::vector<std::uint32_t>& firstListed,
                                                     const platform::Folder& sourceFolder,
                                                     const platform::Folder& reserveFolder,
                                                     const OutcomeSink& onOutcome) {
  std::unordered_map<std::uint32_t, Outcome> repeated;  // first listings that come again
  for (std::size_t j = 0; j < fileList.size(); ++j) {
    if (firstListed[j] != j) repeated.try_emplace(firstListed[j]);
  }
  NameClaims claims(platform::NamesDifferingInCaseAreOne(reserveFolder));
  std::unordered_map<std::size_t, platform::Error> clashes;
  platform::DurableCopies copies(reserveFolder, [&](std::size_t entry,
                                                    const platform::CopyResult* result) {
    const auto first = repeated.find(firstListed[entry]);
    Outcome outcome;
    if (const auto clash = clashes.find(entry); clash != clashes.end()) {
      outcome = {EntryStatus::Failed, clash->second};
      if (first != repeated.end()) first->second = outcome;
    } else if (firstListed[entry] == entry) {
      if (result != nullptr) outcome = Learn(platform::NamePart(fileList[entry]), *result);
      if (first != repeated.end()) first->second = outcome;
    } else {
      outcome = first->second;
      if (outcome.status == EntryStatus::Copied) outcome.status = EntryStatus::Unchanged;
    }
    if (onOutcome) {
      onOutcome({fileList[entry], outcome.status, outcome.failure ? &*outcome.failure : nullptr});
    }
  });
  // Entries go in runs: the stamps of a run's known copies and their sources are taken together,
  // just before the run's entries are told to copies in list order.
  constexpr std::size_t RunLength = 512;
  std::vector<std::string> names;
  std::vector<std::string> knownNames;
  std::vector<platform::FileStamp> knownSources;
  std::vector<bool> known;
  for (std::size_t begin = 0; begin < fileList.size(); begin += RunLength) {
    const std::size_t end = std::min(fileList.size(), begin + RunLength);
    names.clear();
    knownNames.clear();
    knownSources.clear();
    known.assign(end - begin, false);
    for (std::size_t j = begin; j < end; ++j) {
      names.push_back(platform::NamePart(fileList[j]));
      if (firstListed[j] != j) continue;
      if (const std::optional<std::string> other = claims.Claim(names.back())) {
        clashes.emplace(j,
                        platform::Error(platform::Operation::WriteCopy,
                                        platform::JoinPath(reserveFolder.Path(), names.back()),
                                        "the reserve folder cannot hold it apart from " + *other));
      } else if (const std::optional<platform::FileStamp> knownSource =
                     knownCopies_.KnownSource(names.back())) {
        known[j - begin] = true;
        knownNames.push_back(names.back());
        knownSources.push_back(*knownSource);
      }
    }
    const std::vector<platform::StampPair> stamps =
        platform::StampPairs(sourceFolder, reserveFolder, knownNames, knownSources);
    std::size_t stamped = 0;
    for (std::size_t j = begin; j < end; ++j) {
      const std::string& name = names[j - begin];
      const bool toCopy = firstListed[j] == j && !clashes.contains(j) &&
                          !(known[j - begin] && knownCopies_.StillIdentical(name, stamps[stamped]));
      if (known[j - begin]) ++stamped;
      if (toCopy) {
        copies.Copy(j, sourceFolder, name);
      } else {
        copies.Pass(j);
      }
    }
  }
  return copies.Finish();
}

Reserver::Outcome Reserver::Learn(const std::string& name, const platform::CopyResult& result) {
  knownCopies_.Learn(name, result);
  return {StatusOf(result), result.failure};
}

}  // namespace reserving
