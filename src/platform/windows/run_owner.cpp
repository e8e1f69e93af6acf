/*
 * Identifies the current run by host and process id, and tests whether a process id is running
 * here.
 */
#include "platform/run_owner.h"

#include <windows.h>

#include <string>

#include "platform/temporary_names.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace platform {

const RunOwner& ThisRun() {
  static const RunOwner run = [] {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    // On failure size may hold the length needed, more than name has.
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) size = 0;
    return RunOwner{HostPart(Utf8Text(std::wstring(name, size))),
                    static_cast<std::uint32_t>(GetCurrentProcessId())};
  }();
  return run;
}

// One that this process may not open runs all the same.
bool ProcessRuns(std::uint32_t process) {
  const UniqueHandle opened(OpenProcess(SYNCHRONIZE, FALSE, process));
  if (!opened.IsOpen()) return GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process can still be opened while handles to it remain, but its handle is signaled.
  return WaitForSingleObject(opened.Get(), 0) == WAIT_TIMEOUT;
}

}  // namespace platform
