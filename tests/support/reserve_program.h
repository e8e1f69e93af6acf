#pragma once

// zarvok-reserve.exe run as a process over real folders, its output going to files of a folder
// and its cache kept in that folder, so that no test reads or writes the user's own.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/system_path.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "windows_test_support.h"

namespace reserve_program {

// One argument as CommandLineToArgvW reads it back: quoted when it must be, backslashes doubled
// only before a quote.
inline std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The program, found beside the test.
inline std::wstring ProgramPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"zarvok-reserve.exe";
}

inline platform::UniqueHandle InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  platform::UniqueHandle file(CreateFileW(platform::SystemPath(path).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) throw std::runtime_error("cannot create " + path);
  return file;
}

// Longer than any run of the tests takes, shorter than CTest waits for a test.
constexpr DWORD RunLimitMs = 5 * 60 * 1000;
constexpr DWORD HungStatus = 0xDEAD;  // no status of the program's own

struct Finished {
  DWORD status;
  std::string out;
  std::string err;
};

// Runs the program to its end. stdout is a pipe that nobody reads when outputLost.
inline Finished RunReserve(const std::vector<std::string>& arguments, const std::string& folder,
                           bool outputLost = false) {
  const std::string outPath = folder + "\\stdout";
  const std::string errPath = folder + "\\stderr";
  SetEnvironmentVariableW(L"LOCALAPPDATA", platform::WideText(folder + "\\cache").c_str());
  std::wstring commandLine = Quoted(ProgramPath());
  for (const std::string& argument : arguments) {
    commandLine += L" " + Quoted(platform::WideText(argument));
  }
  platform::UniqueHandle out;
  if (outputLost) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherited, 0)) throw std::runtime_error("no pipe");
    CloseHandle(read);
    out = platform::UniqueHandle(write);
  } else {
    out = InheritableFile(outPath);
  }
  platform::UniqueHandle err = InheritableFile(errPath);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out.Get();
  startup.hStdError = err.Get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw std::runtime_error("cannot start zarvok-reserve.exe");
  }
  CloseHandle(process.hThread);
  const platform::UniqueHandle running(process.hProcess);
  Finished finished{};
  // A run that hangs is ended, not left behind; its status tells the test.
  if (WaitForSingleObject(running.Get(), RunLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(running.Get(), HungStatus);
    WaitForSingleObject(running.Get(), INFINITE);
  }
  GetExitCodeProcess(running.Get(), &finished.status);
  out = platform::UniqueHandle();  // closed, for the files to be read
  err = platform::UniqueHandle();
  if (!outputLost) finished.out = testing_support::ReadWholeFile(platform::SystemPath(outPath));
  finished.err = testing_support::ReadWholeFile(platform::SystemPath(errPath));
  return finished;
}

// A path as the program prints it: every backslash escaped.
inline std::string Printed(const std::string& path) {
  std::string printed;
  for (const char c : path) printed += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return printed;
}

}  // namespace reserve_program
