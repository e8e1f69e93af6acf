/*
 * Takes the stamps of regular files by name, singly or for a list of names in a source and a
 * reserve folder. A file that cannot be opened or queried, or is of another kind, gives no stamp.
 */
#include "platform/file_stamp.h"

#include "platform/windows/file_info.h"
#include "platform/windows/unique_handle.h"

namespace platform {

// Attributes only: no access to the content that another program's sharing could refuse.
std::optional<FileStamp> RegularFileStamp(const Folder& folder, const std::string& name,
                                          Links links) {
  // Backup semantics let a folder open too; its attributes then rule it out below.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::NotFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const UniqueHandle file(CreateFileW(SystemPathIn(folder, name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file.IsOpen()) return std::nullopt;
  const std::optional<FileInfo> info = InfoOf(file.Get());
  if (!info || !IsRegularFile(info->attributes)) return std::nullopt;
  // Here the handle is on the link itself, whose size and times are not its target's.
  if (links == Links::NotFollowed && (info->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  return info->stamp;
}

std::vector<StampPair> StampPairs(const Folder& source, const Folder& reserve,
                                  std::span<const std::string> names,
                                  std::span<const FileStamp> expectedSources) {
  std::vector<StampPair> stamps;
  stamps.reserve(names.size());
  // Entry i of the result belongs to names[i]; expectedSources must hold an entry for each name,
  // in the same order.
  for (std::size_t i = 0; i < names.size(); ++i)
    stamps.push_back(StampPairOf(source, reserve, names[i], expectedSources[i]));
  return stamps;
}

}  // namespace platform
