#include <unordered_map>
#include <utility>

#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/folder.h"
#include "reserving/listing.h"
#include "reserving/reserving.h"

namespace reserving {

namespace {

void CreateFolderIfMissing(const std::string& path) {
  if (!platform::FolderExists(path)) platform::CreateFolder(path);
}

}  // namespace

void CollectFiles(const std::string& folder, const std::string& extension, FileList& fileList) {
  platform::FindEntries(folder, "*." + extension, [&](std::string_view name) {
    fileList.push_back(platform::JoinPath(folder, name));
  });
}

timespec RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

Reserver::Reserver(std::function<timespec()> clock) : clock_(std::move(clock)) {}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, FileList& fileList,
                              const OutcomeSink& onOutcome) {
  knownCopies_.BeginPass(sourcePath, reservePath, clock_());
  const platform::Folder sourceFolder = platform::Folder::Open(sourcePath);
  Listing listing = ListSource(sourceFolder, sourcePath, SplitFields(extensions));
  fileList = std::move(listing.paths);
  CreateFolderIfMissing(reservePath);
  platform::RemoveStaleTemporaries(reservePath);
  ReserveEntries(fileList, listing.firstListed, reservePath, onOutcome);
  knownCopies_.EndPass();
  return {listing.error};
}

// An entry listed again, by a later field, is not copied again: the copy the pass just made or
// confirmed stands, and a failure or skip is told again as it was.
void Reserver::ReserveEntries(const FileList& fileList,
                              const std::vector<std::uint32_t>& firstListed,
                              const std::string& reservePath, const OutcomeSink& onOutcome) {
  std::unordered_map<std::uint32_t, Outcome> repeated;  // first listings that come again
  for (std::size_t j = 0; j < fileList.size(); ++j) {
    if (firstListed[j] != j) repeated.try_emplace(firstListed[j]);
  }
  const std::size_t entryCount = fileList.size();
  for (std::size_t j = 0; j < entryCount; ++j) {
    const auto first = repeated.find(firstListed[j]);
    Outcome outcome;
    if (firstListed[j] == j) {
      outcome = ReserveEntry(fileList[j], reservePath);
      if (first != repeated.end()) first->second = outcome;
    } else {
      outcome = first->second;
      if (outcome.status == EntryStatus::Copied) outcome.status = EntryStatus::Unchanged;
    }
    if (onOutcome) onOutcome({fileList[j], outcome.status, outcome.reason});
  }
}

Reserver::Outcome Reserver::ReserveEntry(const std::string& source,
                                         const std::string& reservePath) {
  const std::string name = platform::NamePart(source);
  const std::string destination = platform::JoinPath(reservePath, name);
  if (knownCopies_.StillIdentical(name, source, destination)) return {EntryStatus::Unchanged, {}};
  platform::CopyResult result = platform::CopyFileReplacing(source, destination);
  knownCopies_.Learn(name, result);
  const EntryStatus status = result.copied    ? EntryStatus::Copied
                             : result.skipped ? EntryStatus::Skipped
                                              : EntryStatus::Failed;
  return {status, std::move(result.failure)};
}

}  // namespace reserving
