// What the presenter asks of the window: its texts, the inputs, the timer, the boxes, the folder
// picker and the shell.
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <stdexcept>

#include "core/text/exception_text.h"
#include "platform/windows/wide_text.h"
#include "ui/win32/confirm_box.h"
#include "ui/win32/resource_ids.h"

namespace {

using presenter::Control;

constexpr wchar_t ApplicationTitle[] = L"Zarvok";

// Locked while reserving runs; the up-down arrows go with their edit.
constexpr std::array Inputs{IDC_SOURCE_PATH,        IDC_RESERVE_PATH,    IDC_EXTENSIONS,
                            IDC_INTERVAL,           IDC_INTERVAL_UPDOWN, IDC_SOURCE_PATH_BROWSE,
                            IDC_RESERVE_PATH_BROWSE};

int ControlId(Control control) {
  switch (control) {
    case Control::SourcePath:
      return IDC_SOURCE_PATH;
    case Control::ReservePath:
      return IDC_RESERVE_PATH;
    case Control::Extensions:
      return IDC_EXTENSIONS;
    case Control::StartButton:
      return IDC_START;
    case Control::Title:
      return IDC_TITLE;
    case Control::BuildVersion:
      return IDC_BUILD_VERSION;
    case Control::BuildDate:
      return IDC_BUILD_DATE;
    case Control::Caption:
      break;
  }
  return 0;
}

std::string WindowText(HWND window) { return platform::Utf8Text(ShownText(window)); }

// Tests only: a tick of this many milliseconds in place of the minutes, so that a pass need not
// wait a whole minute.
std::optional<UINT> TestInterval() {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(L"ZARVOK_TEST_INTERVAL_MS", value, 16);
  if (length == 0 || length >= 16) return std::nullopt;
  const UINT ms = static_cast<UINT>(_wtoi(value));
  return ms > 0 ? std::optional<UINT>(ms) : std::nullopt;
}

// The system's boxes break their lines with CR LF, and copy their text so.
std::wstring BoxText(const std::string& text) {
  std::wstring wide;
  for (const wchar_t c : platform::WideText(text)) {
    if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
    wide += c;
  }
  return wide;
}

}  // namespace

std::string MainWindow::Text(Control control) const {
  return WindowText(control == Control::Caption ? dialog_ : Item(ControlId(control)));
}

void MainWindow::SetText(Control control, const std::string& text) {
  // Writing the same text again is no change, and must not empty the list.
  if (Text(control) == text) return;
  const HWND window = control == Control::Caption ? dialog_ : Item(ControlId(control));
  SetWindowTextW(window, platform::WideText(text).c_str());
}

int MainWindow::IntervalMinutes() {
  const std::string typed = WindowText(Item(IDC_INTERVAL));
  const int minutes = presenter::MinutesFromText(typed);
  if (typed != std::to_string(minutes)) SetIntervalMinutes(minutes);
  return minutes;
}

void MainWindow::SetIntervalMinutes(int minutes) {
  SendMessageW(Item(IDC_INTERVAL_UPDOWN), UDM_SETPOS32, 0, minutes);
}

void MainWindow::EnableInputs(bool enabled) {
  for (const int id : Inputs) EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void MainWindow::Minimise() { ShowWindow(dialog_, SW_MINIMIZE); }

void MainWindow::SetTimer1(bool enabled, int intervalMs) {
  if (!enabled) {
    KillTimer(dialog_, Timer1Id);
    return;
  }
  const UINT period = TestInterval().value_or(static_cast<UINT>(intervalMs));
  if (SetTimer(dialog_, Timer1Id, period, nullptr) == 0) {
    KillTimer(dialog_, Timer1Id);
    throw std::runtime_error("Not enough timers available");
  }
}

void MainWindow::StopTimer1() { KillTimer(dialog_, Timer1Id); }

// Once the window is gone, its messages are dropped, and the work with them.
void MainWindow::Post(std::function<void()> work) {
  posted_.push_back(std::move(work));
  PostMessageW(dialog_, PostedWork, 0, 0);
}

int MainWindow::ShowConfirmBox(const std::string& text) {
  return ::ShowConfirmBox(instance_, dialog_, BoxText(text),
                          presenter::TranslatedBoxWords(translate_));
}

void MainWindow::ShowErrorBox(const std::string& text) {
  const std::wstring caption = platform::WideText(presenter::TranslatedBoxWords(translate_).error);
  MessageBoxW(dialog_, BoxText(text).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void MainWindow::ShowExceptionBox(const std::string& message) {
  const std::string text =
      core::ExceptionDisplayText(presenter::TranslatedError(translate_, message));
  MessageBoxW(dialog_, BoxText(text).c_str(), ApplicationTitle, MB_OK | MB_ICONERROR);
}

std::optional<std::string> MainWindow::ChooseFolder(const std::string& title) {
  const std::wstring wideTitle = platform::WideText(title);
  BROWSEINFOW browse{};
  browse.hwndOwner = dialog_;
  browse.lpszTitle = wideTitle.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  // No "drive not ready" box from the system while the user browses.
  const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  SetErrorMode(errorMode);
  if (chosen == nullptr) return std::nullopt;
  std::wstring path(32768, L'\0');
  const BOOL named =
      SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
  CoTaskMemFree(chosen);
  if (!named) return std::nullopt;
  path.resize(wcslen(path.c_str()));
  return platform::Utf8Text(path);
}

int MainWindow::ShellOpen(const std::string& target) {
  const HINSTANCE result = ShellExecuteW(dialog_, nullptr, platform::WideText(target).c_str(),
                                         nullptr, nullptr, SW_SHOW);
  return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}
