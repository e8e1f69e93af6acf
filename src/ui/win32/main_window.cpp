/*
 * Runs the main window as a modeless dialog with two child dialogs as its pages, and leaves the
 * decisions to the presenter. Messages reach MainWindow::Handle through DialogProc, which finds
 * the object in the dialog's user data; pages forward their commands and notifications there too.
 * FormCreate builds and fills the window during WM_INITDIALOG, then has ApplyDpi set fonts, places
 * and icons, as every later change of dpi does. Closing goes through CloseQuery or the end of the
 * session to DestroyWindow, whose messages end the loop in Run.
 */
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "platform/windows/wide_text.h"
#include "ui/win32/resource_ids.h"

namespace {

constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;
// The sizes of the layout's font and of the title's, in points.
constexpr int FontPoints = 8;
constexpr int TitlePoints = 18;

std::string ExecutablePath() {
  // Room for the longest path Windows allows. The returned length leaves out the terminator, so
  // the resize trims the buffer to the path; a failure gives an empty one.
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return platform::Utf8Text(path);
}

// The system lays out a dialog of a per-monitor program again when it moves to a screen of
// another density; this window does that itself, fonts and widths included. Windows older than
// 10 (1803), and wine, have no such behaviour to turn off.
void KeepOwnDpiLayout(HWND dialog) {
  using SetBehaviour =
      BOOL(WINAPI*)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS);
  // Looked up by name once, at run time: a direct import would keep the program from starting
  // where user32 lacks the function.
  static const auto set = reinterpret_cast<SetBehaviour>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetDialogDpiChangeBehavior")));
  if (set != nullptr) set(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}

// The last guard before the message loop: nothing may be thrown into the system.
void ShowUncaught(HWND owner, const char* what) {
  MessageBoxA(owner, what, "Zarvok", MB_OK | MB_ICONERROR);
}

}  // namespace

// Makes no window yet; Run does. The translating function keeps a pointer to this object, and
// later the dialog and the link do too, so the object must stay at its address.
MainWindow::MainWindow(HINSTANCE instance, const window_command_line::Presets& presets)
    : instance_(instance),
      presets_(presets),
      translations_(Translations::ForUserLanguage(instance)),
      translate_([this](const char* context, const char* source) {
        return translations_.Translate(context, source);
      }),
      presenter_(*this, presenter::TranslatedWords(translate_)) {}

MainWindow::~MainWindow() {
  // The window goes before the fonts and icons, which its controls use until then. DestroyWindow
  // sends its last messages to DialogProc while the members are still alive. After a normal Run
  // the window is gone and dialog_ is null.
  if (dialog_ != nullptr) DestroyWindow(dialog_);
  for (HFONT font : {font_, titleFont_})
    if (font != nullptr) DeleteObject(font);
  for (HICON icon : {icon_, smallIcon_})
    if (icon != nullptr) DestroyIcon(icon);
}

int MainWindow::Run() {
  // WM_INITDIALOG arrives within this call, so dialog_ is set and the window filled when it
  // returns.
  if (CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, DialogProc,
                         reinterpret_cast<LPARAM>(this)) == nullptr)
    return EXIT_FAILURE;
  ShowWindow(dialog_, SW_SHOW);
  MSG message;
  // WM_QUIT gives 0 and an error gives -1; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Gives the dialog its keyboard handling, such as Tab between controls. Messages may still
    // arrive between the window's destruction and WM_QUIT, when dialog_ is null.
    if (dialog_ != nullptr && IsDialogMessageW(dialog_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// WM_INITDIALOG brings the object as lParam, and it is kept in the dialog's user data for later
// messages. Messages sent before that, such as WM_SETFONT, find no object and get the default
// handling.
INT_PTR CALLBACK MainWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // Set here and not from the result of CreateDialogParamW, as handling this very message
    // already needs it.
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

// A page hands what its controls tell it to the window.
INT_PTR CALLBACK MainWindow::PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // FALSE to WM_INITDIALOG: the focus stays where the window puts it.
  if (message != WM_COMMAND && message != WM_NOTIFY) return FALSE;
  // The main dialog handles the commands of both pages in one switch, so a control's id must be
  // unique across the pages.
  return DialogProc(GetParent(page), message, wParam, lParam);
}

// Space and Enter open the focused link, once a press, whatever the system's link does with
// either.
LRESULT CALLBACK MainWindow::LinkProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR self) {
  const bool opening = wParam == VK_SPACE || wParam == VK_RETURN;
  if (message == WM_KEYDOWN && opening) {
    // Bit 30 tells that the key was already down, so holding it does not open the link again and
    // again.
    const bool repeated = (lParam & (1 << 30)) != 0;
    // The system calls LinkProc directly, so the guard in DialogProc does not cover it.
    try {
      if (!repeated) reinterpret_cast<MainWindow*>(self)->OpenLink();
    } catch (const std::exception& error) {
      ShowUncaught(link, error.what());
    }
    // The message is not passed on, or the link's own handling could open it a second time.
    return 0;
  }
  // The key press also yields a character message, which is kept from the link as well.
  if (message == WM_CHAR && (wParam == L' ' || wParam == L'\r')) return 0;
  return DefSubclassProc(link, message, wParam, lParam);
}

// TRUE means the message is dealt with, FALSE leaves it to the default handling. Where the sender
// reads a result, Answer stores it separately.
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
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      // The layout works out the size itself, from the texts in their new fonts, so only the
      // position is taken from the system's suggestion.
      ApplyDpi(HIWORD(wParam));
      SetWindowPos(dialog_, nullptr, suggested.left, suggested.top, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == Timer1Id) presenter_.Timer1Timer();
      return TRUE;
    case PostedWork:
      if (!posted_.empty()) {
        // Taken off the queue before it runs: work that opens a box runs a nested message loop,
        // where the next PostedWork message must find the next item and not this one again.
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
        // Set before the window goes, so that a close on the way does not ask the user again.
        sessionEnding_ = true;
        DestroyWindow(dialog_);
      }
      Answer(0);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog_, Timer1Id);
      // Makes GetMessageW in Run return 0, with this code as the result of the program.
      PostQuitMessage(EXIT_SUCCESS);
      return TRUE;
    case WM_NCDESTROY:
      // The last message a window gets. From here on neither the loop in Run nor the destructor
      // may use the handle.
      dialog_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

// A dialog procedure's return value only says whether it handled the message; the result proper
// goes here. To refuse the session's end, FALSE is stored and TRUE returned, since a plain FALSE
// would let the default handling agree.
void MainWindow::Answer(INT_PTR result) { SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, result); }

// The pages are searched before the dialog, as most controls asked for are children of a page and
// not of the dialog itself.
HWND MainWindow::Item(int id) const {
  for (const HWND page : pages_)
    if (const HWND item = GetDlgItem(page, id)) return item;
  return GetDlgItem(dialog_, id);
}

// The order matters. The pages exist before their texts are translated, and all texts and fields
// are set before the layout is remembered and fitted. Centring comes last, when the final size is
// known.
void MainWindow::FormCreate() {
  KeepOwnDpiLayout(dialog_);
  for (const char* caption : {"Reserving", "About"}) {
    // A local that can be written to, as the item takes a non-const pointer to its text.
    std::wstring text = translations_.Translate("TMain", platform::WideText(caption));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    // The count so far is the index that appends the tab. Tabs must stand in the order of pages_,
    // since the selected tab's index picks the page.
    const auto index = SendMessageW(Item(IDC_PAGES), TCM_GETITEMCOUNT, 0, 0);
    SendMessageW(Item(IDC_PAGES), TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
  }
  CreatePages();
  TranslateLayout();
  SendMessageW(Item(IDC_INTERVAL_UPDOWN), UDM_SETRANGE32, FewestMinutes, MostMinutes);
  // Starting values come before the presenter's PresetFields, so that what the command line sets
  // is not overwritten.
  SetIntervalMinutes(5);
  SetDlgItemTextW(pages_[0], IDC_EXTENSIONS, L"dfm;pas;dpr");
  SetWindowSubclass(Item(IDC_VISIT_WEB_SITE), LinkProc, 0, reinterpret_cast<DWORD_PTR>(this));

  presenter_.FormCreate(ExecutablePath());
  presenter_.PresetFields(presets_);

  // The font the dialog manager chose is the pattern for all later ones; ApplyDpi changes only
  // height and, for the title, weight.
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), sizeof designedFont_,
             &designedFont_);
  // Taken while the controls are still where the dialog manager put them, and before ApplyDpi,
  // which places from this snapshot.
  layout_.Remember(dialog_, Item(IDC_PAGES), {pages_.begin(), pages_.end()});
  ApplyDpi(GetDpiForWindow(dialog_));
  RECT outer;
  GetWindowRect(dialog_, &outer);
  CentreOnScreen(dialog_, dialog_, {outer.right - outer.left, outer.bottom - outer.top});
  ShowPage(0);
}

void MainWindow::CreatePages() {
  // The same order as the tabs: index 0 is the page with the inputs, index 1 the other.
  constexpr std::array templates{std::pair{IDD_RESERVING, IDC_RESERVING_PAGE},
                                 std::pair{IDD_ABOUT, IDC_ABOUT_PAGE}};
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const auto [layout, id] = templates[i];
    pages_[i] = CreateDialogParamW(instance_, MAKEINTRESOURCEW(layout), dialog_, PageProc, 0);
    if (pages_[i] == nullptr) throw std::runtime_error("cannot make the window's pages");
    SetWindowLongPtrW(pages_[i], GWLP_ID, id);
    // The labels on the page's own background, as the page control draws it.
    EnableThemeDialogTexture(pages_[i], ETDT_ENABLETAB);
    KeepOwnDpiLayout(pages_[i]);
  }
}

// The labels' and buttons' texts in the user's language, as the Qt window's layout has them.
void MainWindow::TranslateLayout() {
  // The link is left out because ShownText strips its markup: writing the result back would leave
  // plain text that can no longer be clicked.
  for (const HWND page : pages_)
    for (HWND control = GetWindow(page, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT))
      if (GetDlgCtrlID(control) != IDC_VISIT_WEB_SITE)
        SetWindowTextW(control, translations_.Translate("TMain", ShownText(control)).c_str());
}

// Fonts for dpi, then every place and size scaled to them.
void MainWindow::ApplyDpi(UINT dpi) {
  LOGFONTW font = designedFont_;
  // A negative height asks for the height of the characters without the font's internal leading. A
  // point is 1/72 inch, so at 96 dpi 8 points give 11 pixels and 18 give 24; at 144 dpi they give
  // 16 and 36.
  font.lfHeight = -MulDiv(FontPoints, static_cast<int>(dpi), 72);
  LOGFONTW title = font;
  title.lfHeight = -MulDiv(TitlePoints, static_cast<int>(dpi), 72);
  title.lfWeight = FW_BOLD;
  // The old fonts are deleted only after every control has its new one, since a control does not
  // own its font and would go on using a deleted handle. On the first call both are null.
  const HFONT oldFonts[] = {font_, titleFont_};
  font_ = CreateFontIndirectW(&font);
  titleFont_ = CreateFontIndirectW(&title);
  SendMessageW(Item(IDC_PAGES), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const HWND page : pages_)
    for (HWND control = GetWindow(page, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
      const HFONT chosen = GetDlgCtrlID(control) == IDC_TITLE ? titleFont_ : font_;
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), FALSE);
    }
  for (const HFONT old : oldFonts)
    if (old != nullptr) DeleteObject(old);

  // Only after the fonts are set, because the layout measures texts in the font each control
  // reports.
  const SIZE outer = layout_.Place(dpi);
  // Changes the size only; FormCreate and WM_DPICHANGED each set the position afterwards.
  SetWindowPos(dialog_, nullptr, 0, 0, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  LoadIcons(dpi);
  // The font messages asked for no repaint, so everything is redrawn once here.
  RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MainWindow::LoadIcons(UINT dpi) {
  // Loaded without LR_SHARED, these icons belong to the window and must be destroyed, but not
  // before WM_SETICON has replaced them.
  const HICON oldIcons[] = {icon_, smallIcon_};
  icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_ZARVOK), IMAGE_ICON,
                                        GetSystemMetricsForDpi(SM_CXICON, dpi),
                                        GetSystemMetricsForDpi(SM_CYICON, dpi), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_ZARVOK), IMAGE_ICON,
                                             GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                                             GetSystemMetricsForDpi(SM_CYSMICON, dpi), 0));
  SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  for (const HICON old : oldIcons)
    if (old != nullptr) DestroyIcon(old);
}

void MainWindow::ShowPage(int page) {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    ShowWindow(pages_[i], static_cast<int>(i) == page ? SW_SHOW : SW_HIDE);
}

// Notification codes have meaning only together with the kind of control, so each id is checked
// along with the one code it answers to.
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
    default:
      break;  // Enter and Escape do nothing, as in the window on other systems
  }
}

INT_PTR MainWindow::OnNotify(const NMHDR& header) {
  // This notification comes after the change, so the selection read here is already the new tab.
  if (header.idFrom == IDC_PAGES && header.code == TCN_SELCHANGE)
    ShowPage(static_cast<int>(SendMessageW(Item(IDC_PAGES), TCM_GETCURSEL, 0, 0)));
  // The keys come through LinkProc, so that each opens the link once.
  if (header.idFrom == IDC_VISIT_WEB_SITE && header.code == NM_CLICK) OpenLink();
  return FALSE;
}

// Clicks and keys both end here. The presenter gets the text the user sees, without markup and as
// UTF-8.
void MainWindow::OpenLink() {
  presenter_.lblVisitWebSiteClick(platform::Utf8Text(ShownText(Item(IDC_VISIT_WEB_SITE))));
}

// A no from the presenter leaves the window open. Once the session is ending the presenter is not
// asked at all, as the user has already agreed.
void MainWindow::CloseQuery() {
  if (sessionEnding_ || presenter_.FormCloseQuery()) DestroyWindow(dialog_);
}
