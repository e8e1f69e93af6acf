#include <utility>

#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "reserving/reserving.h"

namespace reserving {

namespace {

// An empty list has no field at all; otherwise every separator starts one more.
int FieldCount(std::string_view extensions) {
  return extensions.empty() ? 0 : CountOccurrences(FieldSeparator, extensions) + 1;
}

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

void Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                       const std::string& extensions, FileList& fileList,
                       const OutcomeSink& onOutcome) {
  knownCopies_.BeginPass(sourcePath, reservePath, clock_());
  fileList.clear();
  const int fieldCount = FieldCount(extensions);
  for (int i = 1; i <= fieldCount; ++i) {
    CollectFiles(sourcePath, ExtractField(extensions, i), fileList);
  }
  CreateFolderIfMissing(reservePath);
  platform::RemoveStaleTemporaries(reservePath);
  const std::size_t entryCount = fileList.size();
  for (std::size_t j = 0; j < entryCount; ++j) ReserveEntry(fileList[j], reservePath, onOutcome);
  knownCopies_.EndPass();
}

void Reserver::ReserveEntry(const std::string& source, const std::string& reservePath,
                            const OutcomeSink& onOutcome) {
  const std::string name = platform::NamePart(source);
  const std::string destination = platform::JoinPath(reservePath, name);
  EntryStatus status = EntryStatus::Unchanged;
  platform::CopyResult result;
  if (!knownCopies_.StillIdentical(name, source, destination)) {
    result = platform::CopyFileReplacing(source, destination);
    knownCopies_.Learn(name, result);
    status = result.copied    ? EntryStatus::Copied
             : result.skipped ? EntryStatus::Skipped
                              : EntryStatus::Failed;
  }
  if (onOutcome) onOutcome({source, status, result.failure});
}

}  // namespace reserving
