// window_first_pass.exe ZARVOK_EXE [ARGUMENT...]: starts that zarvok.exe with the arguments, as a
// user would presses Start, and ends it once its first pass has made the reserve folder. 0 then;
// 1, with the reason on stderr, when it did not. For the installer's test, which drives the
// installed window once.

#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>

#include <cstdio>
#include <optional>  // for window_driver.h
#include <string>

#include "platform/windows/wide_text.h"
#include "reserve_program.h"
#include "window_driver.h"

namespace {

using window_driver::DialogsOf;
using window_driver::WaitFor;

int Fail(const char* reason) {
  std::fprintf(stderr, "window_first_pass: %s\n", reason);
  return 1;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return Fail("usage: window_first_pass ZARVOK_EXE [ARGUMENT...]");
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i)
    commandLine += (i > 1 ? L" " : L"") + reserve_program::Quoted(argv[i]);
  LocalFree(argv);
  // The first pass a tenth of a second after Start rather than minutes.
  SetEnvironmentVariableW(L"ZARVOK_TEST_INTERVAL_MS", L"100");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return Fail("cannot start the program");
  }
  CloseHandle(process.hThread);
  HWND window = nullptr;
  WaitFor([&] {
    for (HWND found : DialogsOf(process.dwProcessId, "Zarvok"))
      if (GetDlgItem(found, IDC_PAGES) != nullptr) window = found;
    return window != nullptr;
  });
  int status = 0;
  if (window == nullptr) {
    status = Fail("the program showed no window");
  } else {
    const std::wstring reserve =
        platform::WideText(window_driver::TextOf(GetDlgItem(window, IDC_RESERVE_PATH)));
    PostMessageW(GetDlgItem(window, IDC_START), BM_CLICK, 0, 0);
    if (!WaitFor([&] { return IsFolder(reserve); })) status = Fail("no pass made the reserve");
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  return status;
}
