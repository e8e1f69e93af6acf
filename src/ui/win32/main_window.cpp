#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "core/text/exception_text.h"
#include "platform/windows/wide_text.h"
#include "ui/win32/resource_ids.h"

namespace {

using presenter::Control;

constexpr UINT_PTR Timer1Id = 1;
// Work posted from a handler, run by the message loop.
constexpr UINT PostedWork = WM_APP;
constexpr wchar_t ApplicationTitle[] = L"Zarvok";
constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;
constexpr int TitlePoints = 18;

constexpr std::array ReservingPage{IDC_SOURCE_PATH_LABEL,
                                   IDC_SOURCE_PATH,
                                   IDC_SOURCE_PATH_BROWSE,
                                   IDC_RESERVE_PATH_LABEL,
                                   IDC_RESERVE_PATH,
                                   IDC_RESERVE_PATH_BROWSE,
                                   IDC_EXTENSIONS_LABEL,
                                   IDC_EXTENSIONS,
                                   IDC_INTERVAL_LABEL,
                                   IDC_INTERVAL,
                                   IDC_INTERVAL_UPDOWN,
                                   IDC_START,
                                   IDC_EXIT};
constexpr std::array AboutPage{IDC_TITLE, IDC_BUILD_VERSION, IDC_BUILD_DATE, IDC_VISIT_WEB_SITE,
                               IDC_COPYRIGHTS};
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

std::string WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return platform::Utf8Text(text);
}

std::string ExecutablePath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return platform::Utf8Text(path);
}

// Tests only: a tick of this many milliseconds in place of the minutes, so that a pass need not
// wait a whole minute.
std::optional<UINT> TestInterval() {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(L"ZARVOK_TEST_INTERVAL_MS", value, 16);
  if (length == 0 || length >= 16) return std::nullopt;
  const UINT ms = static_cast<UINT>(_wtoi(value));
  return ms > 0 ? std::optional<UINT>(ms) : std::nullopt;
}

HFONT DerivedFont(HWND dialog, LONG height, LONG weight, BYTE underline) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
  if (height != 0) font.lfHeight = height;
  if (weight != 0) font.lfWeight = weight;
  font.lfUnderline = underline;
  return CreateFontIndirectW(&font);
}

// The last guard before the message loop: nothing may be thrown into the system.
void ShowUncaught(HWND owner, const char* what) {
  MessageBoxA(owner, what, "Zarvok", MB_OK | MB_ICONERROR);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, const window_command_line::Presets& presets)
    : instance_(instance), presets_(presets), presenter_(*this, presenter::Words{}) {}

MainWindow::~MainWindow() {
  if (dialog_ != nullptr) DestroyWindow(dialog_);
  for (HFONT font : {titleFont_, linkFont_})
    if (font != nullptr) DeleteObject(font);
  for (HICON icon : {icon_, smallIcon_})
    if (icon != nullptr) DestroyIcon(icon);
}

int MainWindow::Run() {
  if (CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, DialogProc,
                         reinterpret_cast<LPARAM>(this)) == nullptr)
    return EXIT_FAILURE;
  ShowWindow(dialog_, SW_SHOW);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (dialog_ != nullptr && IsDialogMessageW(dialog_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

INT_PTR CALLBACK MainWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    reinterpret_cast<MainWindow*>(lParam)->dialog_ = dialog;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (self == nullptr) return FALSE;
  try {
    return self->Handle(message, wParam, lParam);
  } catch (const std::exception& error) {
    ShowUncaught(dialog, error.what());
  } catch (...) {
    ShowUncaught(dialog, "Unknown error");
  }
  return FALSE;
}

INT_PTR MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      FormCreate();
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC:
      return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) != Item(IDC_VISIT_WEB_SITE)) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      Answer(TRUE);
      return TRUE;
    case WM_TIMER:
      if (wParam == Timer1Id) presenter_.Timer1Timer();
      return TRUE;
    case PostedWork:
      if (!posted_.empty()) {
        auto work = std::move(posted_.front());
        posted_.pop_front();
        work();
      }
      return TRUE;
    case WM_CLOSE:
      CloseQuery();
      return TRUE;
    case WM_QUERYENDSESSION:
      Answer(presenter_.AgreeToSessionEnd() ? TRUE : FALSE);
      return TRUE;
    case WM_ENDSESSION:
      // A Yes was given already; the session ends now, or goes on and later closes ask again.
      if (wParam) {
        sessionEnding_ = true;
        DestroyWindow(dialog_);
      }
      Answer(0);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog_, Timer1Id);
      PostQuitMessage(EXIT_SUCCESS);
      return TRUE;
    case WM_NCDESTROY:
      dialog_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void MainWindow::Answer(INT_PTR result) { SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, result); }

void MainWindow::FormCreate() {
  for (const wchar_t* caption : {L"Reserving", L"About"}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption);
    const auto index = SendMessageW(Item(IDC_PAGES), TCM_GETITEMCOUNT, 0, 0);
    SendMessageW(Item(IDC_PAGES), TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
  }
  SendMessageW(Item(IDC_INTERVAL_UPDOWN), UDM_SETRANGE32, FewestMinutes, MostMinutes);
  SetIntervalMinutes(5);
  SetDlgItemTextW(dialog_, IDC_EXTENSIONS, L"dfm;pas;dpr");

  const UINT dpi = GetDpiForWindow(dialog_);
  titleFont_ =
      DerivedFont(dialog_, -MulDiv(TitlePoints, static_cast<int>(dpi), 72), FW_BOLD, FALSE);
  linkFont_ = DerivedFont(dialog_, 0, 0, TRUE);
  SendMessageW(Item(IDC_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), FALSE);
  SendMessageW(Item(IDC_VISIT_WEB_SITE), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);

  icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_ZARVOK), IMAGE_ICON,
                                        GetSystemMetricsForDpi(SM_CXICON, dpi),
                                        GetSystemMetricsForDpi(SM_CYICON, dpi), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_ZARVOK), IMAGE_ICON,
                                             GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                                             GetSystemMetricsForDpi(SM_CYSMICON, dpi), 0));
  SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  presenter_.FormCreate(ExecutablePath());
  presenter_.PresetFields(presets_);
  ShowPage(0);
}

void MainWindow::ShowPage(int page) {
  for (const int id : ReservingPage) ShowWindow(Item(id), page == 0 ? SW_SHOW : SW_HIDE);
  for (const int id : AboutPage) ShowWindow(Item(id), page == 1 ? SW_SHOW : SW_HIDE);
}

void MainWindow::OnCommand(int id, int code) {
  switch (id) {
    case IDC_START:
      if (code == BN_CLICKED) presenter_.btnStartClick();
      break;
    case IDC_EXIT:
      if (code == BN_CLICKED) CloseQuery();
      break;
    case IDC_SOURCE_PATH:
      if (code == EN_CHANGE) presenter_.tSourcePathChange();
      break;
    case IDC_SOURCE_PATH_BROWSE:
      if (code == BN_CLICKED) presenter_.btnSourcePathBrowseClick();
      break;
    case IDC_RESERVE_PATH_BROWSE:
      if (code == BN_CLICKED) presenter_.btnReservePathBrowseClick();
      break;
    case IDC_VISIT_WEB_SITE:
      if (code == STN_CLICKED)
        presenter_.lblVisitWebSiteClick(WindowText(Item(IDC_VISIT_WEB_SITE)));
      break;
    default:
      break;  // Enter and Escape do nothing, as in the window on other systems
  }
}

INT_PTR MainWindow::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_PAGES && header.code == TCN_SELCHANGE)
    ShowPage(static_cast<int>(SendMessageW(Item(IDC_PAGES), TCM_GETCURSEL, 0, 0)));
  return FALSE;
}

INT_PTR MainWindow::OnColourStatic(HDC dc, HWND control) {
  if (control != Item(IDC_VISIT_WEB_SITE)) return FALSE;
  SetTextColor(dc, GetSysColor(COLOR_HOTLIGHT));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void MainWindow::CloseQuery() {
  if (sessionEnding_ || presenter_.FormCloseQuery()) DestroyWindow(dialog_);
}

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
  return MessageBoxW(dialog_, platform::WideText(text).c_str(), L"Confirm",
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1);
}

void MainWindow::ShowErrorBox(const std::string& text) {
  MessageBoxW(dialog_, platform::WideText(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

void MainWindow::ShowExceptionBox(const std::string& message) {
  MessageBoxW(dialog_, platform::WideText(core::ExceptionDisplayText(message)).c_str(),
              ApplicationTitle, MB_OK | MB_ICONERROR);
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
