#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_stamp.h"
#include "platform/folder.h"

namespace platform {

// The system path of the entry called name in folder.
std::wstring SystemPathIn(const Folder& folder, const std::string& name);

// Nanoseconds since 1970 for a FILETIME count (100 ns since 1601); UnknownTime for none (0) or
// one out of range.
std::int64_t NanosecondsSince1970(std::int64_t fileTime);

// What a handle tells of its file.
struct FileInfo {
  FileStamp stamp;
  DWORD attributes = 0;
  FILE_BASIC_INFO basic{};
};

// Throws nothing; nothing when the system does not tell, and GetLastError() then says why.
std::optional<FileInfo> InfoOf(HANDLE file);

// A regular file: no folder, no device; a link followed is its target.
bool IsRegularFile(DWORD attributes);

}  // namespace platform
