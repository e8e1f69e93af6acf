// zarvok.exe under wine: every label shows its whole text in the font it is drawn in, at the
// density it starts at and after a move to a screen of another; and a user whose interface
// language is Russian gets the window, the question and the boxes in Russian.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "window_driver.h"
#include "zarvok_version.h"

namespace {

using window_driver::Box;
using window_driver::RunningWindow;
using window_driver::WaitFor;

constexpr int Pages[] = {IDC_RESERVING_PAGE, IDC_ABOUT_PAGE};

// The text a link shows, without its markup.
std::wstring Shown(const std::wstring& text) {
  std::wstring shown;
  bool inMarkup = false;
  for (const wchar_t c : text) {
    if (c == L'<') inMarkup = true;
    if (!inMarkup) shown += c;
    if (c == L'>') inMarkup = false;
  }
  return shown;
}

bool IsLabel(HWND control) {
  const std::wstring name = window_driver::ClassOf(control);
  return name == L"SysLink" ||
         (name == L"Static" && (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) <= SS_RIGHT);
}

// The font a control of the window is drawn in at dpi: the layout's, 8 points, the title's 18
// points bold. (A font is not to be read from another program.)
HFONT FontOf(HWND control, UINT dpi) {
  LOGFONTW font{};
  const bool title = GetDlgCtrlID(control) == IDC_TITLE;
  font.lfHeight = -MulDiv(title ? 18 : 8, static_cast<int>(dpi), 72);
  font.lfWeight = title ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy(font.lfFaceName, L"MS Shell Dlg");
  return CreateFontIndirectW(&font);
}

// The labels whose text, in the control's font, is wider than the control.
std::vector<std::string> ClippedLabels(const RunningWindow& window, UINT dpi) {
  std::vector<std::string> clipped;
  const HDC dc = GetDC(nullptr);
  for (const int page : Pages)
    for (HWND control = GetWindow(window.Page(page), GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
      if (!IsLabel(control)) continue;
      const std::wstring text = Shown(platform::WideText(window_driver::TextOf(control)));
      const HFONT font = FontOf(control, dpi);
      const HGDIOBJ old = SelectObject(dc, font);
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(dc, old);
      DeleteObject(font);
      RECT client;
      GetClientRect(control, &client);
      if (size.cx > client.right)
        clipped.push_back(platform::Utf8Text(text) + ": " + std::to_string(size.cx) + " > " +
                          std::to_string(client.right));
    }
  ReleaseDC(nullptr, dc);
  return clipped;
}

RECT RectOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return rect;
}

// What the system sends a window of a per-monitor program moved to a screen of dpi dots per
// inch: the new density and the place it suggests, written into the program's own memory.
void MoveToDensity(const RunningWindow& window, UINT dpi) {
  const RECT now = RectOf(window.Dialog());
  const RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, dpi, 96),
                       now.top + MulDiv(now.bottom - now.top, dpi, 96)};
  void* remote = VirtualAllocEx(window.Process(), nullptr, sizeof suggested,
                                MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(WriteProcessMemory(window.Process(), remote, &suggested, sizeof suggested, nullptr));
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutW(window.Dialog(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 10000, &result),
            0);
  VirtualFreeEx(window.Process(), remote, 0, MEM_RELEASE);
}

int Height(const RECT& rect) { return rect.bottom - rect.top; }

// The interval's arrows right beside its edit, as tall as it.
void ExpectArrowsBesideTheirEdit(const RunningWindow& window) {
  const RECT edit = RectOf(window.Item(IDC_INTERVAL));
  const RECT arrows = RectOf(window.Item(IDC_INTERVAL_UPDOWN));
  EXPECT_EQ(arrows.left, edit.right);
  EXPECT_EQ(arrows.top, edit.top);
  EXPECT_EQ(arrows.bottom, edit.bottom);
}

// How far into an edit its tenth character is drawn: a measure of the edit's font.
int TenthCharacter(HWND edit) {
  return static_cast<short>(LOWORD(SendMessageW(edit, EM_POSFROMCHAR, 10, 0)));
}

// At the density wine starts with, and after a move to one of half as many more dots per inch: the
// fonts and the places grow by half, and still every text has the room it needs.
TEST(WindowLook, EveryLabelShowsItsWholeTextAtEachDensity) {
  RunningWindow window({});
  const UINT dpi = GetDpiForWindow(window.Dialog());
  EXPECT_EQ(ClippedLabels(window, dpi), std::vector<std::string>{});
  const HWND edit = window.Item(IDC_EXTENSIONS);
  const int textBefore = TenthCharacter(edit);
  const int buttonBefore = Height(RectOf(window.Item(IDC_START)));
  const RECT windowBefore = RectOf(window.Dialog());

  MoveToDensity(window, dpi * 3 / 2);
  // Glyphs do not grow exactly with their font: by more than a third is by half.
  EXPECT_GT(TenthCharacter(edit), textBefore * 4 / 3) << "the font is not scaled";
  EXPECT_NEAR(Height(RectOf(window.Item(IDC_START))), buttonBefore * 3 / 2, 2);
  const RECT windowAfter = RectOf(window.Dialog());
  EXPECT_EQ(windowAfter.left, windowBefore.left) << "not at the place suggested";
  EXPECT_GT(Height(windowAfter), Height(windowBefore) * 4 / 3);
  EXPECT_EQ(ClippedLabels(window, dpi * 3 / 2), std::vector<std::string>{});
  ExpectArrowsBesideTheirEdit(window);
}

// Run with LC_ALL=ru_RU.UTF-8 where wine starts, whence it takes the user's interface language
// for the driver and the programs it starts: the window and its boxes in Russian.
TEST(WindowLook, SpeaksTheUsersLanguage) {
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_RUSSIAN)
      << "to be run in a Russian session";
  RunningWindow window({});
  EXPECT_EQ(window_driver::TextOf(window.Dialog()), "Zarvok");
  struct Row {
    int id;
    std::string text;
  };
  for (const Row& row : {Row{IDC_SOURCE_PATH_LABEL, "Исходная папка:"},
                         Row{IDC_RESERVE_PATH_LABEL, "Резервная папка:"},
                         Row{IDC_EXTENSIONS_LABEL, "Расширения файлов для резервирования:"},
                         Row{IDC_INTERVAL_LABEL, "Интервал резервирования (мин):"},
                         Row{IDC_START, "Старт!"}, Row{IDC_EXIT, "Выход"}, Row{IDC_TITLE, "Zarvok"},
                         Row{IDC_BUILD_VERSION, std::string("Сборка: ") + ZARVOK_VERSION},
                         Row{IDC_BUILD_DATE, std::string("Дата сборки: ") + ZARVOK_BUILD_DATE},
                         Row{IDC_COPYRIGHTS, "© 2009 Разработчики Zarvok"},
                         Row{IDC_FREEWARE, "Бесплатная программа"}})
    EXPECT_EQ(window.Text(row.id), row.text) << row.id;
  // The longer texts widen the page, at any density.
  const UINT dpi = GetDpiForWindow(window.Dialog());
  EXPECT_EQ(ClippedLabels(window, dpi), std::vector<std::string>{});
  ExpectArrowsBesideTheirEdit(window);
  MoveToDensity(window, dpi * 3 / 2);
  EXPECT_EQ(ClippedLabels(window, dpi * 3 / 2), std::vector<std::string>{});
  ExpectArrowsBesideTheirEdit(window);

  ASSERT_TRUE(window.ShowAboutPage());
  window.Type(IDC_VISIT_WEB_SITE, "<a>zarvok-no-such-scheme:page</a>");
  PostMessageW(window.Item(IDC_VISIT_WEB_SITE), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(window.Item(IDC_VISIT_WEB_SITE), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  const std::optional<Box> error = window.WaitForBox("Ошибка");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Text(), "Не удалось открыть веб-сайт\r\nzarvok-no-such-scheme:page");
  error->Press(IDOK);
  ASSERT_TRUE(WaitFor([&] { return window.OpenBoxes("Ошибка") == 0; }));

  window.Click(IDC_EXIT);
  const std::optional<Box> question = window.WaitForBox("Подтверждение");
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->Text(), "Вы хотите закрыть Zarvok?");
  EXPECT_EQ(question->ButtonText(IDYES), "&Да");
  EXPECT_EQ(question->ButtonText(IDNO), "&Нет");
  question->Press(IDYES);
  EXPECT_TRUE(window.Ended(window_driver::Patience));
}

}  // namespace
