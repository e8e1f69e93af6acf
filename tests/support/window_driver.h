#pragma once

// zarvok.exe started as a process and driven from outside, as a user would through the system:
// its controls found by id on its pages, read with WM_GETTEXT and IsWindowEnabled, clicked with
// BM_CLICK, typed into with WM_SETTEXT, keys posted as the keyboard would send them; its message
// boxes found by their class and answered.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide_text.h"
#include "reserve_program.h"
#include "ui/win32/resource_ids.h"

namespace window_driver {

using namespace std::chrono_literals;

// Generous: wine under a loaded machine.
inline constexpr auto Patience = 30s;

// Polls until ready() holds; false when it did not in time.
inline bool WaitFor(const std::function<bool()>& ready,
                    std::chrono::milliseconds patience = Patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

inline std::string TextOf(HWND window) {
  wchar_t text[4096] = L"";
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      5000, &length);
  return platform::Utf8Text(std::wstring(text, length));
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

// The top-level dialogs of one process, captioned caption.
inline std::vector<HWND> DialogsOf(DWORD processId, const std::string& caption) {
  struct Search {
    DWORD processId;
    std::string caption;
    std::vector<HWND> found;
  } search{processId, caption, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search.processId && IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            TextOf(window) == search.caption)
          search.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message box: its caption, text and buttons.
struct Box {
  HWND window = nullptr;

  // The box's text, in the static the system gives the id 0xFFFF.
  std::string Text() const { return TextOf(GetDlgItem(window, 0xFFFF)); }
  bool HasButton(int id) const { return GetDlgItem(window, id) != nullptr; }
  std::string ButtonText(int id) const { return TextOf(GetDlgItem(window, id)); }
  void Press(int id) const {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }
};

// A control of the main window, on either page or on the window itself.
inline HWND ItemOf(HWND dialog, int id) {
  for (const int page : {IDC_RESERVING_PAGE, IDC_ABOUT_PAGE})
    if (const HWND item = GetDlgItem(GetDlgItem(dialog, page), id)) return item;
  return GetDlgItem(dialog, id);
}

// zarvok.exe with arguments, until the test ends it or it ends itself.
class RunningWindow {
 public:
  explicit RunningWindow(const std::vector<std::string>& arguments,
                         const wchar_t* testIntervalMs = nullptr) {
    std::wstring commandLine = reserve_program::Quoted(ProgramPath());
    for (const std::string& argument : arguments)
      commandLine += L" " + reserve_program::Quoted(platform::WideText(argument));
    SetEnvironmentVariableW(L"ZARVOK_TEST_INTERVAL_MS", testIntervalMs);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process_);
    SetEnvironmentVariableW(L"ZARVOK_TEST_INTERVAL_MS", nullptr);
    if (!started) throw std::runtime_error("cannot start zarvok.exe");
    CloseHandle(process_.hThread);
    WaitFor([this] {
      const auto found = DialogsOf(process_.dwProcessId, "Zarvok");
      // The main window is the one with the page control.
      for (HWND window : found)
        if (GetDlgItem(window, IDC_PAGES) != nullptr) dialog_ = window;
      return dialog_ != nullptr || Ended(0ms);
    });
    if (dialog_ == nullptr) {
      End();  // no destructor runs for an object never made
      throw std::runtime_error("zarvok.exe showed no window");
    }
  }

  ~RunningWindow() { End(); }
  RunningWindow(const RunningWindow&) = delete;
  RunningWindow& operator=(const RunningWindow&) = delete;

  // zarvok.exe, found beside the test.
  static std::wstring ProgramPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"zarvok.exe";
  }

  HWND Dialog() const { return dialog_; }
  HWND Page(int id) const { return GetDlgItem(dialog_, id); }
  HWND Item(int id) const { return ItemOf(dialog_, id); }
  std::string Text(int id) const { return TextOf(Item(id)); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  bool Minimised() const { return IsIconic(dialog_) != FALSE; }

  // A click that may open a box: posted, so that the test is not held by the box's loop.
  void Click(int id) const { PostMessageW(Item(id), BM_CLICK, 0, 0); }
  // A key pressed and let go in window, through the program's message loop.
  void Press(HWND window, WPARAM key) const {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 1 | (3u << 30));
  }
  // The "About" page brought forward from the keyboard, the page control having the focus.
  bool ShowAboutPage() const {
    Press(Item(IDC_PAGES), VK_RIGHT);
    return WaitFor([this] { return IsWindowVisible(Page(IDC_ABOUT_PAGE)) != FALSE; });
  }
  // The window of the program's thread that has the keyboard focus.
  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info);
    return info.hwndFocus;
  }
  void Type(int id, const std::string& text) const {
    SendMessageW(Item(id), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(platform::WideText(text).c_str()));
  }

  // The next box captioned caption, other than the main window; nothing when none came in time.
  std::optional<Box> WaitForBox(const std::string& caption,
                                std::chrono::milliseconds patience = Patience) const {
    HWND found = nullptr;
    WaitFor(
        [&] {
          for (HWND window : DialogsOf(process_.dwProcessId, caption))
            if (window != dialog_) found = window;
          return found != nullptr;
        },
        patience);
    if (found == nullptr) return std::nullopt;
    return Box{found};
  }

  int OpenBoxes(const std::string& caption) const {
    int open = 0;
    for (HWND window : DialogsOf(process_.dwProcessId, caption))
      if (window != dialog_) ++open;
    return open;
  }

  bool Ended(std::chrono::milliseconds patience) const {
    return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count())) ==
           WAIT_OBJECT_0;
  }

  HANDLE Process() const { return process_.hProcess; }

  DWORD ExitStatus() const {
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

 private:
  void End() {
    if (!Ended(0ms)) TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
  }

  PROCESS_INFORMATION process_{};
  HWND dialog_ = nullptr;
};

}  // namespace window_driver
