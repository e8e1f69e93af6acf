/*
 * Walks one system search from open to close, passing entries to the callback as they come, and
 * turns both ordinary endings, nothing found and no more files, into 0.
 */
#include "platform/windows/folder_reader.h"

#include <string_view>

#include "platform/windows/file_info.h"

namespace platform {

DWORD ReadFolder(const Folder& folder, const std::string& pattern,
                 const std::function<void(const WIN32_FIND_DATAW& entry)>& onEntry) {
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      FindFirstFileExW(SystemPathIn(folder, pattern).c_str(), FindExInfoBasic, &entry,
                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  DWORD error = 0;
  // The opening call already filled entry, so each round handles it before fetching the next.
  while (error == 0) {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") onEntry(entry);
    if (!FindNextFileW(search, &entry)) error = GetLastError();
  }
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

}  // namespace platform
