// zarvok.exe under wine, driven by keys posted as the keyboard sends them and by the close
// question's own buttons: Escape and the close box of the question, Enter in a field, the link
// reached by Tab and opened by Enter and Space.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_browser.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;
using window_driver::Box;
using window_driver::RunningWindow;
using window_driver::WaitFor;

RECT WorkArea(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

// The question looks as the system's confirmation boxes do: caption, icon, "&Yes" the default
// and "&No", centred on the screen, modal over the window.
void ExpectConfirmationBox(const RunningWindow& window, const Box& box) {
  EXPECT_EQ(box.Text(), "Do you want to close Zarvok?");
  EXPECT_EQ(box.ButtonText(IDYES), "&Yes");
  EXPECT_EQ(box.ButtonText(IDNO), "&No");
  const auto style = [&](int id) { return GetWindowLongW(GetDlgItem(box.window, id), GWL_STYLE); };
  EXPECT_EQ(style(IDYES) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(style(IDNO) & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_NE(SendDlgItemMessageW(box.window, IDC_BOX_ICON, STM_GETICON, 0, 0), 0)
      << "no question icon";
  EXPECT_NE(GetWindowLongW(box.window, GWL_STYLE) & WS_SYSMENU, 0) << "no close box";
  EXPECT_EQ(GetWindow(box.window, GW_OWNER), window.Dialog());
  EXPECT_FALSE(IsWindowEnabled(window.Dialog())) << "not modal";
  RECT rect;
  GetWindowRect(box.window, &rect);
  const RECT area = WorkArea(box.window);
  EXPECT_NEAR((rect.left + rect.right) / 2, (area.left + area.right) / 2, 1);
  EXPECT_NEAR((rect.top + rect.bottom) / 2, (area.top + area.bottom) / 2, 1);
}

// Escape answers No, and the window stays; the question's own close box answers 2, which lets
// the close go on.
TEST(WindowKeyboard, EscapeKeepsTheWindowAndTheQuestionsCloseBoxClosesIt) {
  RunningWindow window({});
  PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
  std::optional<Box> box = window.WaitForBox("Confirm");
  ASSERT_TRUE(box.has_value());
  ExpectConfirmationBox(window, *box);
  EXPECT_EQ(window.Focus(), GetDlgItem(box->window, IDYES));
  window.Press(window.Focus(), VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return window.OpenBoxes("Confirm") == 0; }));
  EXPECT_FALSE(window.Ended(1s));
  EXPECT_TRUE(IsWindowEnabled(window.Dialog()));

  window.Click(IDC_EXIT);
  box = window.WaitForBox("Confirm");
  ASSERT_TRUE(box.has_value());
  PostMessageW(box->window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(window.Ended(window_driver::Patience));
  EXPECT_EQ(window.ExitStatus(), 0u);
}

// The window has no default button: Enter in a field starts nothing.
TEST(WindowKeyboard, EnterInAFieldDoesNotStart) {
  RunningWindow window({});
  for (const int field : {IDC_SOURCE_PATH, IDC_RESERVE_PATH, IDC_EXTENSIONS, IDC_INTERVAL})
    window.Press(window.Item(field), VK_RETURN);
  Sleep(1000);
  EXPECT_EQ(window.Text(IDC_START), "Start!");
  EXPECT_FALSE(window.Minimised());
  EXPECT_TRUE(window.Enabled(IDC_SOURCE_PATH));
  EXPECT_EQ(window.OpenBoxes("Confirm"), 0);
}

// The link takes the focus by Tab on its page, and Enter and Space each open it once.
TEST(WindowKeyboard, LinkTakesTabAndOpensOncePerEnterOrSpace) {
  window_driver::FakeBrowser browser;
  RunningWindow window({});
  const HWND tabs = window.Item(IDC_PAGES);
  ASSERT_EQ(window.Focus(), tabs);
  ASSERT_TRUE(window.ShowAboutPage());
  window.Press(tabs, VK_TAB);
  const HWND link = window.Item(IDC_VISIT_WEB_SITE);
  ASSERT_TRUE(WaitFor([&] { return window.Focus() == link; }));

  const std::string address = "https://zarvok.example.org/";
  std::size_t opened = 0;
  for (const WPARAM key : {VK_RETURN, VK_SPACE}) {
    window.Press(link, key);
    ++opened;
    ASSERT_TRUE(WaitFor([&] { return window_driver::OpenedAddresses().size() >= opened; })) << key;
    Sleep(1000);
    EXPECT_EQ(window_driver::OpenedAddresses(), std::vector<std::string>(opened, address)) << key;
  }
}

}  // namespace
