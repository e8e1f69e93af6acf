/*
 * Reads what an open handle tells of its file and puts it into one FileInfo. InfoOf makes the
 * queries, FileIdOf supplies the identity and NanosecondsSince1970 converts the times. A result
 * comes back only when every query succeeds, so no caller sees a half-filled stamp. The handle
 * stays the caller's to close.
 */
#include "platform/windows/file_info.h"

#include <cstring>
#include <limits>

#include "platform/paths.h"
#include "platform/windows/system_path.h"

namespace platform {

namespace {

constexpr std::int64_t FileTimeOf1970 = 116444736000000000;  // in 100 ns since 1601
constexpr std::int64_t NanosecondsPerTick = 100;

// The volume and the file's id. wine 8 answers FileIdInfo; where a system does not (before
// Windows 8, some network shares), the volume serial and the 64-bit file index do.
bool FileIdOf(HANDLE file, FileStamp& stamp) {
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    stamp.volume = id.VolumeSerialNumber;
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof id.FileId.Identifier);
    std::memcpy(halves, id.FileId.Identifier, sizeof halves);
    stamp.fileIdLow = halves[0];
    stamp.fileIdHigh = halves[1];
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return false;
  stamp.volume = information.dwVolumeSerialNumber;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 2
  // give 0x100000002.
  stamp.fileIdLow = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  stamp.fileIdHigh = 0;
  return true;
}

}  // namespace

std::wstring SystemPathIn(const Folder& folder, const std::string& name) {
  return SystemPath(JoinPath(folder.Path(), name));
}

std::int64_t NanosecondsSince1970(std::int64_t fileTime) {
  if (fileTime <= 0) return UnknownTime;
  const std::int64_t ticks = fileTime - FileTimeOf1970;
  // Checked before multiplying, as signed overflow is undefined. 116444736010000000 is 10000000
  // ticks after 1970, so 1000000000 ns; times more than about 292 years from 1970 become
  // UnknownTime.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / NanosecondsPerTick;
  if (ticks > limit || ticks < -limit) return UnknownTime;
  return ticks * NanosecondsPerTick;
}

std::optional<FileInfo> InfoOf(HANDLE file) {
  FileInfo info;
  FILE_STANDARD_INFO standard{};
  // The first failing query skips the rest, so GetLastError() still belongs to it.
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info.basic, sizeof info.basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !FileIdOf(file, info.stamp)) {
    return std::nullopt;
  }
  info.attributes = info.basic.FileAttributes;
  info.stamp.size = standard.EndOfFile.QuadPart;
  info.stamp.modified = NanosecondsSince1970(info.basic.LastWriteTime.QuadPart);
  info.stamp.changed = NanosecondsSince1970(info.basic.ChangeTime.QuadPart);
  return info;
}

bool IsRegularFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace platform
