#pragma once

#include <windows.h>

namespace platform {

// The system calls of the search and of the copy whose failures disks and shares give but wine
// never does. They are called through this table, which the program never changes, so that tests
// can put calls that fail in their place.
struct SystemCalls {
  decltype(&::FindFirstFileExW) findFirstFileEx = ::FindFirstFileExW;
  decltype(&::FindNextFileW) findNextFile = ::FindNextFileW;
  decltype(&::ReadFile) readFile = ::ReadFile;
  decltype(&::FlushFileBuffers) flushFileBuffers = ::FlushFileBuffers;
  decltype(&::MoveFileExW) moveFileEx = ::MoveFileExW;
};

inline SystemCalls& Calls() {
  static SystemCalls calls;
  return calls;
}

}  // namespace platform
