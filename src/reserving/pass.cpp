/*
 * Carries out one reserving pass. RunPass gathers the matching paths field by field into fileList,
 * readies the reserve folder, and hands both to CopyEntries, which walks the list and either
 * passes or copies each entry. Results come back through the callback given to DurableCopies,
 * which teaches knownCopies_ and tells the sink. That record outlives the pass, so BeginPass and
 * EndPass enclose the work of each one.
 */
#include <utility>

#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/folder.h"
#include "platform/io_error.h"
#include "reserving/reserving.h"

namespace reserving {

namespace {

// An empty list has no field at all; otherwise every separator starts one more.
int FieldCount(std::string_view extensions) {
  // "pas;dfm" holds one separator and gives 2 fields; "pas;" gives 2 as well, the second empty.
  return extensions.empty() ? 0 : CountOccurrences(FieldSeparator, extensions) + 1;
}

// Creates the reserve folder when it is missing, and opens it for the rest of the pass.
platform::Folder OpenReserveFolder(const std::string& path) {
  if (!platform::FolderExists(path)) platform::CreateFolder(path);
  platform::Folder folder = platform::Folder::Open(path);
  if (!folder.IsOpen()) throw platform::InOutError(platform::SystemErrorFromErrno(folder.Error()));
  return folder;
}

// A result neither copied nor skipped counts as Failed.
EntryStatus StatusOf(const platform::CopyResult& result) {
  return result.copied    ? EntryStatus::Copied
         : result.skipped ? EntryStatus::Skipped
                          : EntryStatus::Failed;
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
  const platform::Folder sourceFolder = platform::Folder::Open(sourcePath);
  // CollectFiles only appends, so the paths of an earlier pass must go first.
  fileList.clear();
  const int fieldCount = FieldCount(extensions);
  for (int i = 1; i <= fieldCount; ++i) {
    CollectFiles(sourcePath, ExtractField(extensions, i), fileList);
  }
  const platform::Folder reserveFolder = OpenReserveFolder(reservePath);
  platform::RemoveStaleTemporaries(reserveFolder);
  CopyEntries(fileList, sourceFolder, reserveFolder, onOutcome);
  knownCopies_.EndPass();
}

// Entries are heard of in list order, each once its copy is installed or has failed.
void Reserver::CopyEntries(const FileList& fileList, const platform::Folder& sourceFolder,
                           const platform::Folder& reserveFolder, const OutcomeSink& onOutcome) {
  platform::DurableCopies copies(
      reserveFolder, [&](std::size_t entry, const platform::CopyResult* result) {
        EntryStatus status = EntryStatus::Unchanged;
        std::string_view reason;
        // Null means that no copy was made: the entry stays Unchanged, and knownCopies_ has
        // nothing to learn.
        if (result != nullptr) {
          knownCopies_.Learn(platform::NamePart(fileList[entry]), *result);
          status = StatusOf(*result);
          reason = result->failure;
        }
        // The outcome only refers to the path and the failure text; a sink that keeps them must
        // copy them.
        if (onOutcome) onOutcome({fileList[entry], status, reason});
      });
  const std::size_t entryCount = fileList.size();
  for (std::size_t j = 0; j < entryCount; ++j) {
    const std::string name = platform::NamePart(fileList[j]);
    // A name that two fields match is listed twice. Settle comes before the question to
    // knownCopies_, whose answer may depend on what the callback has learned.
    copies.Settle(name);
    if (knownCopies_.StillIdentical(name, sourceFolder, reserveFolder)) {
      copies.Pass(j);
    } else {
      copies.Copy(j, sourceFolder, name);
    }
  }
  if (const int error = copies.Finish()) {
    throw platform::InOutError(platform::SystemErrorFromErrno(error));
  }
}

}  // namespace reserving
