#include "platform/files.h"

#include <windows.h>

#include <cstdint>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/windows/system_path.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace platform {

bool FolderExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void CreateFolder(const std::string& path) {
  if (CreateDirectoryW(SystemPath(path).c_str(), nullptr)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && FolderExists(path)) return;
  throw Error(Operation::CreateFolder, path, static_cast<int>(error));
}

// The folders take the permissions of the one they are made in: under %LOCALAPPDATA%, which is
// the user's own, that keeps them private.
void CreatePrivateFolder(const std::string& path) {
  const std::string parent = FolderPart(path);
  if (!parent.empty() && parent != path && !FolderExists(parent)) {
    CreatePrivateFolder(parent.substr(0, parent.size() - 1));
  }
  CreateDirectoryW(SystemPath(path).c_str(), nullptr);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit) {
  const UniqueHandle file(CreateFileW(
      SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsOpen()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.Get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
          0 ||
      ((std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow) > limit) {
    return std::nullopt;
  }
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) return std::nullopt;
    if (count == 0) return content;
    if (content.size() + count > limit) return std::nullopt;
    content.append(buffer, count);
  }
}

// %LOCALAPPDATA%\Zarvok: the user's own, and not carried to other machines as roaming data is.
// Its owner is not judged: Windows gives each user their own, closed to other users.
std::string CacheFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
  if (length == 0 || length >= folder.size()) return {};
  folder.resize(length);
  // Only a full path: a relative one would put the cache wherever the command was started.
  const bool full = (folder.size() >= 3 && folder[1] == L':' && folder[2] == L'\\') ||
                    folder.rfind(L"\\\\", 0) == 0;
  if (!full) return {};
  const std::string cache = JoinPath(Utf8Text(folder), "Zarvok");
  CreatePrivateFolder(cache);
  return cache;
}

}  // namespace platform
