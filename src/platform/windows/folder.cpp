#include "platform/folder.h"

#include <windows.h>

#include "platform/windows/file_info.h"
#include "platform/windows/system_path.h"

namespace platform {

// Held without FILE_SHARE_DELETE: while open, the folder can be neither renamed nor removed, so
// every path through it reaches the folder that was opened.
Folder Folder::Open(const std::string& path) {
  const HANDLE handle = CreateFileW(SystemPath(path.empty() ? "." : path).c_str(),
                                    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Folder(NoHandle, path, Error(Operation::OpenFolder, path, GetLastError()));
  }
  const std::optional<FileInfo> info = InfoOf(handle);
  if (!info || (info->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    const DWORD error = info ? ERROR_DIRECTORY : GetLastError();
    CloseHandle(handle);
    return Folder(NoHandle, path, Error(Operation::OpenFolder, path, error));
  }
  return Folder(handle, path, std::nullopt);
}

// The rule for links is root's, which Windows does not have.
Folder Folder::OpenToWrite(const std::string& path) { return Open(path); }

Folder::~Folder() {
  if (handle_ != NoHandle) CloseHandle(handle_);
}

}  // namespace platform
