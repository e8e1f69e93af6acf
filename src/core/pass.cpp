#include <unordered_map>
#include <utility>

#include "core/listing.h"
#include "core/reserving.h"
#include "platform/durable_copies.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/temporary_file.h"

namespace reserving {

namespace {

// Creates the reserve folder when it is missing, and opens it for the rest of the pass.
platform::Folder OpenReserveFolder(const std::string& path) {
  if (!platform::FolderExists(path)) platform::CreateFolder(path);
  platform::Folder folder = platform::Folder::Open(path);
  if (!folder.IsOpen()) throw *folder.Failure();
  return folder;
}

EntryStatus StatusOf(const platform::CopyResult& result) {
  return result.copied    ? EntryStatus::Copied
         : result.skipped ? EntryStatus::Skipped
                          : EntryStatus::Failed;
}

}  // namespace

Reserver::Reserver(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, const OutcomeSink& onOutcome) {
  FileList fileList;
  return RunPass(sourcePath, reservePath, extensions, fileList, onOutcome);
}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, FileList& fileList,
                              const OutcomeSink& onOutcome) {
  knownCopies_.BeginPass(sourcePath, reservePath, clock_());
  const platform::Folder sourceFolder = platform::Folder::Open(sourcePath);
  // The last pass's list goes first, so that a pass never holds two lists of a large folder.
  fileList = FileList();
  Listing listing = ListSource(sourceFolder, sourcePath, SplitFields(extensions));
  fileList = std::move(listing.paths);
  lastPass_ = {std::move(listing.failure)};
  const platform::Folder reserveFolder = OpenReserveFolder(reservePath);
  platform::RemoveStaleTemporaries(reserveFolder);
  CopyEntries(fileList, listing.firstListed, sourceFolder, reserveFolder, onOutcome);
  knownCopies_.EndPass();
  return lastPass_;
}

// Entries are heard of in list order, each once its copy is installed or has failed. An entry
// listed again, by a later field, is not copied again: the copy the pass just made or confirmed
// stands, and a failure or skip is told again as it was. The first listing is always heard of
// before its repeats, so its outcome is known by then.
void Reserver::CopyEntries(const FileList& fileList, const std::vector<std::uint32_t>& firstListed,
                           const platform::Folder& sourceFolder,
                           const platform::Folder& reserveFolder, const OutcomeSink& onOutcome) {
  std::unordered_map<std::uint32_t, Outcome> repeated;  // first listings that come again
  for (std::size_t j = 0; j < fileList.size(); ++j) {
    if (firstListed[j] != j) repeated.try_emplace(firstListed[j]);
  }
  platform::DurableCopies copies(reserveFolder, [&](std::size_t entry,
                                                    const platform::CopyResult* result) {
    const auto first = repeated.find(firstListed[entry]);
    Outcome outcome;
    if (firstListed[entry] == entry) {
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
  const std::size_t entryCount = fileList.size();
  for (std::size_t j = 0; j < entryCount; ++j) {
    const std::string name = platform::NamePart(fileList[j]);
    if (firstListed[j] != j || knownCopies_.StillIdentical(name, sourceFolder, reserveFolder)) {
      copies.Pass(j);
    } else {
      copies.Copy(j, sourceFolder, name);
    }
  }
  if (std::optional<platform::Error> failure = copies.Finish()) throw std::move(*failure);
}

Reserver::Outcome Reserver::Learn(const std::string& name, const platform::CopyResult& result) {
  knownCopies_.Learn(name, result);
  return {StatusOf(result), result.failure};
}

}  // namespace reserving
