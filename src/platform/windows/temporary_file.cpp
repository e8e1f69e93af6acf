#include "platform/temporary_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/run_owner.h"
#include "platform/temporary_names.h"
#include "platform/windows/file_info.h"
#include "platform/windows/folder_reader.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Marked so, the file goes when its last handle closes, also when the process is killed: no
// temporary is left behind. A read-only file refuses the mark, so it loses that first.
bool DeleteOnClose(HANDLE file, bool deleted) {
  if (deleted) {
    const std::optional<FileInfo> info = InfoOf(file);
    if (info && (info->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetAttributes(file, info->attributes & ~FILE_ATTRIBUTE_READONLY);
    }
  }
  FILE_DISPOSITION_INFO disposition{deleted};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The attributes of the file at path when it is read-only, which a replacing rename refuses on
// Windows; it is made writable, to be restored should the rename fail.
std::optional<DWORD> MakeWritable(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return std::nullopt;
  }
  if (!SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return std::nullopt;
  }
  return attributes;
}

// A closed temporary, whose attributes given from the source may make it read-only, which
// DeleteFileW refuses.
void RemoveClosed(const std::wstring& path) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

}  // namespace

// Windows files have no permission bits, and a temporary always has a name.
TemporaryFile::TemporaryFile(const Folder& folder, unsigned, bool) : folder_(folder) {
  if (!folder.IsOpen()) throw *folder.Failure();
  for (;;) {
    temporaryName_ = RandomTemporaryName();
    // Shared for deletion only: MoveFileExW opens it once more to rename it.
    handle_ = CreateFileW(SystemPathIn(folder, temporaryName_).c_str(),
                          GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) {
      throw Error(Operation::WriteFile, JoinPath(folder.Path(), temporaryName_),
                  static_cast<int>(error));
    }
  }
  DeleteOnClose(handle_, true);
}

// Removed by its name as well once closed: a share may refuse to remove a file still open, and
// keep it.
TemporaryFile::~TemporaryFile() {
  if (handle_ != NoHandle) {
    if (!installed_) DeleteOnClose(handle_, true);
    CloseHandle(handle_);
  }
  if (!installed_) RemoveClosed(SystemPathIn(folder_, temporaryName_));
}

void TemporaryFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), piece, &written, nullptr)) {
      throw Error(Operation::WriteFile, {}, static_cast<int>(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
}

// Its mark to go on closing is taken off first, or the close would remove it. Once closed, the
// file is removed by its name unless installed.
void TemporaryFile::Close() {
  const auto fail = [&](DWORD error) {
    throw Error(Operation::WriteFile, folder_.Path(), static_cast<int>(error));
  };
  if (!Calls().flushFileBuffers(handle_)) fail(GetLastError());
  if (!DeleteOnClose(handle_, false)) fail(GetLastError());
  if (!Calls().closeHandle(std::exchange(handle_, NoHandle))) fail(GetLastError());
}

// On the storage first, then renamed with the rename written through: a copy replaces the old one
// only complete and on the disk. A closed file was flushed before it was closed.
void TemporaryFile::InstallAs(const std::string& name, bool) {
  const std::wstring target = SystemPathIn(folder_, name);
  const auto fail = [&](DWORD error) {
    throw Error(Operation::WriteFile, JoinPath(folder_.Path(), name), static_cast<int>(error));
  };
  const bool open = handle_ != NoHandle;
  if (open && !Calls().flushFileBuffers(handle_)) fail(GetLastError());
  if (open && !DeleteOnClose(handle_, false)) fail(GetLastError());
  const std::optional<DWORD> readOnly = MakeWritable(target);
  if (!Calls().moveFileEx(SystemPathIn(folder_, temporaryName_).c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (readOnly) SetFileAttributesW(target.c_str(), *readOnly);
    if (open) DeleteOnClose(handle_, true);
    fail(error);
  }
  temporaryName_ = name;
  installed_ = true;
}

// A name of ours in lower case, looked up in upper case: NTFS folders can be made to tell case
// apart, and shares follow their server, so the volume's flags do not settle it.
bool NamesDifferingInCaseAreOne(const Folder& folder) {
  if (!folder.IsOpen()) return false;
  for (;;) {
    const std::string name = InCase(RandomTemporaryName(), std::tolower);
    const UniqueHandle probe(
        CreateFileW(SystemPathIn(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!probe.IsOpen()) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;  // a folder we cannot write in fails every copy anyway
    }
    return GetFileAttributesW(SystemPathIn(folder, InCase(name, std::toupper)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }
}

// Only a file can be our leftover: a folder or reparse point of that name is not ours.
void RemoveStaleTemporaries(const Folder& folder) {
  if (!folder.IsOpen()) return;
  const std::int64_t now = NowNanoseconds();
  ReadFolder(folder, std::string(TemporaryPrefix) + "*", [&](const WIN32_FIND_DATAW& entry) {
    const DWORD kind = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    const std::int64_t written =
        NanosecondsSince1970((std::int64_t{entry.ftLastWriteTime.dwHighDateTime} << 32) |
                             entry.ftLastWriteTime.dwLowDateTime);
    const std::string name = Utf8Text(entry.cFileName);
    const std::optional<RunOwner> owner = OwnerOfTemporary(name);
    if (!owner || (entry.dwFileAttributes & kind) != 0 || !LeftByGoneRun(*owner, written, now)) {
      return;
    }
    const std::wstring path = SystemPathIn(folder, name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    DeleteFileW(path.c_str());
  });
}

}  // namespace platform
