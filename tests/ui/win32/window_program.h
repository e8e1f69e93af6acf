#pragma once

// zarvok.exe started as a process for what it says before any window opens: with a standard
// output of the test's, or with none at all, as a window program gets from a console or from the
// desktop.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "reserve_program.h"

namespace window_program {

// zarvok.exe, beside zarvok-reserve.exe and the test.
inline std::wstring ProgramPath() {
  const std::wstring reserve = reserve_program::ProgramPath();
  return reserve.substr(0, reserve.find_last_of(L'\\') + 1) + L"zarvok.exe";
}

// The process, started; output is its standard output, or nullptr for none.
inline platform::UniqueHandle Start(const std::vector<std::string>& arguments, HANDLE output,
                                    DWORD creationFlags = 0) {
  std::wstring commandLine = reserve_program::Quoted(ProgramPath());
  for (const std::string& argument : arguments)
    commandLine += L" " + reserve_program::Quoted(platform::WideText(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output != nullptr,
                      creationFlags, nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start zarvok.exe");
  }
  CloseHandle(process.hThread);
  return platform::UniqueHandle(process.hProcess);
}

// Its exit status once it has ended; STILL_ACTIVE when it had not in patience milliseconds.
inline DWORD ExitStatus(const platform::UniqueHandle& process, DWORD patience = 30000) {
  if (WaitForSingleObject(process.Get(), patience) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(process.Get(), &status);
  return status;
}

}  // namespace window_program
