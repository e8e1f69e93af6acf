#pragma once

#include <windows.h>
#include <winternl.h>

namespace platform {

// The system calls of the search and of the copy whose failures disks and shares give but wine
// never does, and the device query whose answer for a share wine never gives. They are called
// through this table, which the program never changes, so that tests can put others in their
// place.
struct SystemCalls {
  decltype(&::FindFirstFileExW) findFirstFileEx = ::FindFirstFileExW;
  decltype(&::FindNextFileW) findNextFile = ::FindNextFileW;
  decltype(&::ReadFile) readFile = ::ReadFile;
  decltype(&::FlushFileBuffers) flushFileBuffers = ::FlushFileBuffers;
  decltype(&::MoveFileExW) moveFileEx = ::MoveFileExW;
  decltype(&::CloseHandle) closeHandle = ::CloseHandle;
  decltype(&::NtQueryVolumeInformationFile) queryVolumeInformation = ::NtQueryVolumeInformationFile;
};

inline SystemCalls& Calls() {
  static SystemCalls calls;
  return calls;
}

}  // namespace platform
