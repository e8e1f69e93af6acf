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

void CopyEntry(const std::string& source, const std::string& reservePath,
               const OutcomeSink& onOutcome) {
  const platform::CopyResult result = platform::CopyFileReplacing(
      source, platform::JoinPath(reservePath, platform::NamePart(source)));
  if (onOutcome) {
    onOutcome({source, result.copied ? EntryStatus::Copied : EntryStatus::Failed, result.failure});
  }
}

}  // namespace

void CollectFiles(const std::string& folder, const std::string& extension, FileList& fileList) {
  platform::FindEntries(folder, "*." + extension, [&](std::string_view name) {
    fileList.push_back(platform::JoinPath(folder, name));
  });
}

void Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                       const std::string& extensions, FileList& fileList,
                       const OutcomeSink& onOutcome) {
  fileList.clear();
  const int fieldCount = FieldCount(extensions);
  for (int i = 1; i <= fieldCount; ++i) {
    CollectFiles(sourcePath, ExtractField(extensions, i), fileList);
  }
  CreateFolderIfMissing(reservePath);
  platform::RemoveStaleTemporaries(reservePath);
  const std::size_t entryCount = fileList.size();
  for (std::size_t j = 0; j < entryCount; ++j) CopyEntry(fileList[j], reservePath, onOutcome);
}

}  // namespace reserving
