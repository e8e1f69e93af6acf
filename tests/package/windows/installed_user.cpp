// installed_user.exe, a user of the installed programs for the installer's test:
//   installed_user first-pass ZARVOK_EXE   starts that zarvok.exe, presses Start, and ends it
//                                          once its first pass has made the reserve folder;
//   installed_user uninstall UNINSTALL_EXE runs the uninstaller with its pages, presses
//                                          Uninstall, prints what its boxes say and answers
//                                          them, and closes it once it is done.
// 0 then; 1, with the reason on stderr, when it could not.

#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>

#include <cstdio>
#include <optional>  // for window_driver.h
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "reserve_program.h"
#include "window_driver.h"

namespace {

using window_driver::ClassOf;
using window_driver::DialogsOf;
using window_driver::TextOf;
using window_driver::WaitFor;

int Fail(const std::string& reason) {
  std::fprintf(stderr, "installed_user: %s\n", reason.c_str());
  return 1;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

int FirstPass(const std::wstring& program) {
  std::wstring commandLine = reserve_program::Quoted(program);
  // The first pass a tenth of a second after Start rather than minutes.
  SetEnvironmentVariableW(L"ZARVOK_TEST_INTERVAL_MS", L"100");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return Fail("cannot start the window");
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
    status = Fail("the window did not show");
  } else {
    const std::wstring reserve =
        platform::WideText(TextOf(window_driver::ItemOf(window, IDC_RESERVE_PATH)));
    if (reserve.empty()) {
      status = Fail("the window shows no reserve folder");
    } else {
      Click(window_driver::ItemOf(window, IDC_START));
      if (!WaitFor([&] { return IsFolder(reserve); })) status = Fail("no pass made the reserve");
    }
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  return status;
}

// The uninstaller's visible dialogs, of whichever process: it runs from a copy of itself.
std::vector<HWND> UninstallerDialogs() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        if (IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            TextOf(window).find(" Uninstall") != std::string::npos)
          reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A button's text without the mark of its access key.
std::string Unmarked(std::string text) {
  std::erase(text, '&');
  return text;
}

// A message box holds its text in the static the system gives the id 0xFFFF.
bool IsBox(HWND dialog) { return GetDlgItem(dialog, 0xFFFF) != nullptr; }

int Uninstall(const std::wstring& uninstaller) {
  std::wstring commandLine = reserve_program::Quoted(uninstaller);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return Fail("cannot start the uninstaller");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  HWND pages = nullptr;
  const auto pagesWithButton = [&](const std::string& caption) {
    return WaitFor([&] {
      pages = nullptr;
      for (HWND dialog : UninstallerDialogs()) {
        const HWND button = GetDlgItem(dialog, IDOK);
        if (!IsBox(dialog) && button != nullptr && IsWindowEnabled(button) &&
            Unmarked(TextOf(button)) == caption)
          pages = dialog;
      }
      return pages != nullptr;
    });
  };
  if (!pagesWithButton("Uninstall")) return Fail("the uninstaller showed no Uninstall button");
  Click(GetDlgItem(pages, IDOK));
  // Its boxes come while it works; its caption tells when it is done.
  HWND done = nullptr;
  const bool finished = WaitFor(
      [&] {
        for (HWND dialog : UninstallerDialogs()) {
          if (IsBox(dialog)) {
            std::printf("%s\n", TextOf(GetDlgItem(dialog, 0xFFFF)).c_str());
            Click(GetDlgItem(dialog, IDOK));
            WaitFor([&] { return !IsWindowVisible(dialog); });
          } else if (TextOf(dialog).ends_with(": Completed")) {
            done = dialog;
          }
        }
        return done != nullptr;
      },
      window_driver::Patience * 2);
  if (!finished) return Fail("the uninstaller did not finish");
  Click(GetDlgItem(done, IDOK));
  if (!WaitFor([] { return UninstallerDialogs().empty(); }))
    return Fail("the uninstaller did not close");
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring verb = argv != nullptr && argc == 3 ? argv[1] : L"";
  const std::wstring program = verb.empty() ? L"" : argv[2];
  LocalFree(argv);
  if (verb == L"first-pass") return FirstPass(program);
  if (verb == L"uninstall") return Uninstall(program);
  return Fail("usage: installed_user first-pass ZARVOK_EXE | uninstall UNINSTALL_EXE");
}
