// zarvok.exe under wine on a virtual display, driven from outside: the defaults, the close
// question on each road, Start/Stop, passes on the ticks with the exception box, the folder picker
// and the link.

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "fake_browser.h"
#include "window_driver.h"
#include "windows_test_support.h"
#include "zarvok_version.h"

namespace {

using namespace std::chrono_literals;
using testing_support::WindowsTempFolder;
using window_driver::Box;
using window_driver::FakeBrowser;
using window_driver::OpenedAddresses;
using window_driver::RunningWindow;
using window_driver::WaitFor;

constexpr int Inputs[] = {IDC_SOURCE_PATH,        IDC_RESERVE_PATH,    IDC_EXTENSIONS,
                          IDC_INTERVAL,           IDC_INTERVAL_UPDOWN, IDC_SOURCE_PATH_BROWSE,
                          IDC_RESERVE_PATH_BROWSE};

std::string ProgramFolder() {
  const std::wstring program = RunningWindow::ProgramPath();
  return platform::Utf8Text(program.substr(0, program.find_last_of(L'\\') + 1));
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(platform::WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Asks the window what the session's end asks, from another thread, for the question's box
// holds the answer back until the test has pressed a button.
std::future<LRESULT> QueryEndSession(HWND dialog) {
  return std::async(std::launch::async, [dialog] {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000,
                        &result);
    return static_cast<LRESULT>(result);
  });
}

// The question, answered; false when it did not come.
bool AnswerCloseQuestion(const RunningWindow& window, int answer) {
  const std::optional<Box> box = window.WaitForBox("Confirm");
  if (!box) return false;
  EXPECT_EQ(box->Text(), "Do you want to close Zarvok?");
  EXPECT_TRUE(box->HasButton(IDYES));
  EXPECT_TRUE(box->HasButton(IDNO));
  box->Press(answer);
  return WaitFor([&] { return window.OpenBoxes("Confirm") == 0; });
}

TEST(WindowDriver, StartsWithTheDefaultsAndTheAboutTexts) {
  RunningWindow window({});
  EXPECT_EQ(window_driver::TextOf(window.Dialog()), "Zarvok");
  EXPECT_EQ(window.Text(IDC_SOURCE_PATH), ProgramFolder());
  EXPECT_EQ(window.Text(IDC_RESERVE_PATH), ProgramFolder() + "__Zarvok\\");
  EXPECT_EQ(window.Text(IDC_EXTENSIONS), "dfm;pas;dpr");
  EXPECT_EQ(window.Text(IDC_INTERVAL), "5");
  EXPECT_EQ(window.Text(IDC_START), "Start!");
  EXPECT_EQ(window.Text(IDC_EXIT), "Exit");
  EXPECT_EQ(window.Text(IDC_TITLE), "Zarvok");
  EXPECT_EQ(window.Text(IDC_BUILD_VERSION), std::string("Build: ") + ZARVOK_VERSION);
  EXPECT_EQ(window.Text(IDC_BUILD_DATE), std::string("Build Date: ") + ZARVOK_BUILD_DATE);
  EXPECT_EQ(window.Text(IDC_VISIT_WEB_SITE), "<a>https://zarvok.example.org</a>");
  EXPECT_EQ(window.Text(IDC_COPYRIGHTS), "Copyright (c) 2009 The Zarvok developers");
  EXPECT_EQ(window.Text(IDC_FREEWARE), "Freeware");
  for (const int input : Inputs) EXPECT_TRUE(window.Enabled(input)) << input;
  EXPECT_FALSE(window.Minimised());
}

TEST(WindowDriver, PresetsFromTheCommandLine) {
  WindowsTempFolder folder;
  RunningWindow window({folder.Path(), folder.Path() + "\\reserve", "pas;txt", "17"});
  EXPECT_EQ(window.Text(IDC_SOURCE_PATH), folder.Path());
  EXPECT_EQ(window.Text(IDC_RESERVE_PATH), folder.Path() + "\\reserve");
  EXPECT_EQ(window.Text(IDC_EXTENSIONS), "pas;txt");
  EXPECT_EQ(window.Text(IDC_INTERVAL), "17");
}

// No keeps the window on every road; the session's end after a Yes that another program then
// cancels leaves a window that asks again.
TEST(WindowDriver, NoToTheCloseQuestionKeepsTheWindowOnEveryRoad) {
  RunningWindow window({});
  PostMessageW(window.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(AnswerCloseQuestion(window, IDNO));
  window.Click(IDC_EXIT);
  ASSERT_TRUE(AnswerCloseQuestion(window, IDNO));
  PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(AnswerCloseQuestion(window, IDNO));

  auto refused = QueryEndSession(window.Dialog());
  ASSERT_TRUE(AnswerCloseQuestion(window, IDNO));
  EXPECT_EQ(refused.get(), FALSE);
  auto agreed = QueryEndSession(window.Dialog());
  ASSERT_TRUE(AnswerCloseQuestion(window, IDYES));
  EXPECT_EQ(agreed.get(), TRUE);
  SendMessageW(window.Dialog(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(window.Ended(500ms));
  EXPECT_EQ(window.OpenBoxes("Confirm"), 0);

  window.Click(IDC_EXIT);
  ASSERT_TRUE(AnswerCloseQuestion(window, IDYES));
  EXPECT_TRUE(window.Ended(window_driver::Patience));
  EXPECT_EQ(window.ExitStatus(), 0u);
}

enum class Road { CloseBox, SystemMenu, ExitButton, SessionEnd, CloseAtSessionEnd };

class CloseRoad : public testing::TestWithParam<Road> {};

TEST_P(CloseRoad, YesClosesAfterOneQuestion) {
  RunningWindow window({});
  switch (GetParam()) {
    case Road::CloseBox:
      PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
      break;
    case Road::SystemMenu:
      PostMessageW(window.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case Road::ExitButton:
      window.Click(IDC_EXIT);
      break;
    case Road::SessionEnd: {
      auto agreed = QueryEndSession(window.Dialog());
      ASSERT_TRUE(AnswerCloseQuestion(window, IDYES));
      EXPECT_EQ(agreed.get(), TRUE);
      PostMessageW(window.Dialog(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      EXPECT_TRUE(window.Ended(window_driver::Patience)) << "a second question came";
      return;
    }
    // The session's end agreed to, and the window then asked to close before the session ends.
    case Road::CloseAtSessionEnd: {
      auto agreed = QueryEndSession(window.Dialog());
      ASSERT_TRUE(AnswerCloseQuestion(window, IDYES));
      EXPECT_EQ(agreed.get(), TRUE);
      PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
      EXPECT_TRUE(window.Ended(window_driver::Patience)) << "a second question came";
      EXPECT_EQ(window.OpenBoxes("Confirm"), 0);
      return;
    }
  }
  ASSERT_TRUE(AnswerCloseQuestion(window, IDYES));
  EXPECT_TRUE(window.Ended(window_driver::Patience));
  EXPECT_EQ(window.ExitStatus(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, CloseRoad,
                         testing::Values(Road::CloseBox, Road::SystemMenu, Road::ExitButton,
                                         Road::SessionEnd, Road::CloseAtSessionEnd));

// Start locks the inputs and minimises; the ticks copy; a failing pass shows its box while the
// ticks go on behind it; Stop unlocks.
TEST(WindowDriver, StartStopAndPassesOnTheTicks) {
  WindowsTempFolder folder;
  const std::string source = folder.Path() + "\\source";
  const std::string taken = folder.Path() + "\\taken";
  CreateDirectoryW(platform::WideText(source).c_str(), nullptr);
  testing_support::WriteWholeFile(platform::WideText(source + "\\unit.pas"), "unit");
  testing_support::WriteWholeFile(platform::WideText(source + "\\notes.txt"), "notes");
  // A file where the reserve folder should be: the folder cannot be made, error 183.
  testing_support::WriteWholeFile(platform::WideText(taken), "a file");
  RunningWindow window({source, taken, "pas", "1"}, L"300");

  window.Click(IDC_START);
  ASSERT_TRUE(WaitFor([&] { return window.Text(IDC_START) == "Stop"; }));
  for (const int input : Inputs) EXPECT_FALSE(window.Enabled(input)) << input;
  EXPECT_TRUE(window.Enabled(IDC_EXIT));
  EXPECT_TRUE(window.Enabled(IDC_START));
  EXPECT_TRUE(WaitFor([&] { return window.Minimised(); }));

  const std::optional<Box> box = window.WaitForBox("Zarvok");
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->Text(), "I/O error 183.");
  // The cause goes away while the box is open: a later tick copies behind it.
  DeleteFileW(platform::WideText(taken).c_str());
  EXPECT_TRUE(WaitFor([&] { return Exists(taken + "\\unit.pas"); }));
  EXPECT_FALSE(Exists(taken + "\\notes.txt"));
  EXPECT_GE(window.OpenBoxes("Zarvok"), 1);
  EXPECT_LE(window.OpenBoxes("Zarvok"), 3) << "the boxes nobody answers stay few";
  // Every box answered, including any held failure shown in its place.
  ASSERT_TRUE(WaitFor([&] {
    if (const auto open = window.WaitForBox("Zarvok", 200ms)) open->Press(IDOK);
    return window.OpenBoxes("Zarvok") == 0;
  }));

  window.Click(IDC_START);
  ASSERT_TRUE(WaitFor([&] { return window.Text(IDC_START) == "Start!"; }));
  for (const int input : Inputs) EXPECT_TRUE(window.Enabled(input)) << input;
}

TEST(WindowDriver, StartWithoutASourceFolderLocksButNeverCopies) {
  WindowsTempFolder folder;
  RunningWindow window({folder.Path() + "\\missing", folder.Path() + "\\reserve", "pas"}, L"100");
  window.Click(IDC_START);
  ASSERT_TRUE(WaitFor([&] { return window.Text(IDC_START) == "Stop"; }));
  EXPECT_TRUE(WaitFor([&] { return window.Minimised(); }));
  for (const int input : Inputs) EXPECT_FALSE(window.Enabled(input)) << input;
  Sleep(1000);
  EXPECT_FALSE(Exists(folder.Path() + "\\reserve"));
  EXPECT_EQ(window.OpenBoxes("Zarvok"), 0);
}

TEST(WindowDriver, TypedIntervalIsBroughtIntoRangeAtStart) {
  WindowsTempFolder folder;
  RunningWindow window({folder.Path() + "\\missing"});
  struct Row {
    const char* typed;
    const char* read;
  };
  for (const Row row : {Row{"75", "60"}, Row{"0", "1"}, Row{"abc", "1"}, Row{"12", "12"}}) {
    window.Type(IDC_INTERVAL, row.typed);
    window.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return window.Text(IDC_START) == "Stop"; }));
    EXPECT_EQ(window.Text(IDC_INTERVAL), row.read) << row.typed;
    window.Click(IDC_START);
    ASSERT_TRUE(WaitFor([&] { return window.Text(IDC_START) == "Start!"; }));
  }
}

// A visible window that owner owns, or nothing.
HWND OwnedWindow(HWND owner) {
  struct Search {
    HWND owner;
    HWND found;
  } search{owner, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        if (GetWindow(window, GW_OWNER) != search.owner || !IsWindowVisible(window)) return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool ShowsText(HWND window, const std::string& text) {
  struct Search {
    std::string text;
    bool found;
  } search{text, false};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        search.found = window_driver::TextOf(child) == search.text;
        return !search.found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The system's folder picker is modal to the window; Cancel leaves the edits as they were.
TEST(WindowDriver, CancelledFolderPickerChangesNothing) {
  RunningWindow window({});
  const std::string source = window.Text(IDC_SOURCE_PATH);
  const std::string reserve = window.Text(IDC_RESERVE_PATH);
  const std::pair<int, const char*> pickers[] = {
      {IDC_SOURCE_PATH_BROWSE, "Choose source folder"},
      {IDC_RESERVE_PATH_BROWSE, "Choose reserve folder"}};
  for (const auto& [browse, title] : pickers) {
    window.Click(browse);
    HWND picker = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      picker = OwnedWindow(window.Dialog());
      return picker != nullptr;
    })) << browse;
    EXPECT_FALSE(IsWindowEnabled(window.Dialog()));
    EXPECT_TRUE(ShowsText(picker, title)) << title;
    PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(picker, IDCANCEL)));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(window.Dialog()) != FALSE; })) << browse;
  }
  EXPECT_EQ(window.Text(IDC_SOURCE_PATH), source);
  EXPECT_EQ(window.Text(IDC_RESERVE_PATH), reserve);
}

void ClickLink(const RunningWindow& window) {
  const HWND link = window.Item(IDC_VISIT_WEB_SITE);
  PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// Each click opens the link's shown text once; an address the shell cannot open gives the box.
TEST(WindowDriver, LinkOpensOncePerClickAndSaysWhenTheShellRefuses) {
  FakeBrowser browser;
  RunningWindow window({});
  ASSERT_TRUE(window.ShowAboutPage());
  // wine's bridge hands the browser the address in its canonical form, with the root's "/".
  const std::string address = "https://zarvok.example.org/";
  for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
    ClickLink(window);
    ASSERT_TRUE(WaitFor([&] { return OpenedAddresses().size() >= clicks; })) << clicks;
    Sleep(1000);
    EXPECT_EQ(OpenedAddresses(), std::vector<std::string>(clicks, address));
  }
  EXPECT_EQ(window.OpenBoxes("Error"), 0);

  const std::string unknown = "zarvok-no-such-scheme:page";
  window.Type(IDC_VISIT_WEB_SITE, "<a>" + unknown + "</a>");
  ClickLink(window);
  const std::optional<Box> box = window.WaitForBox("Error");
  ASSERT_TRUE(box.has_value());
  // Two lines, as the system's boxes break them: CR LF.
  EXPECT_EQ(box->Text(), "Can not to visit Web-site\r\n" + unknown);
  box->Press(IDOK);
  EXPECT_TRUE(WaitFor([&] { return window.OpenBoxes("Error") == 0; }));
  EXPECT_EQ(OpenedAddresses().size(), 2u);
}

// The one case at the real interval: the first pass comes a minute after Start.
TEST(WindowDriver, FirstPassComesOneMinuteAfterStart) {
  WindowsTempFolder folder;
  const std::string source = folder.Path() + "\\source";
  CreateDirectoryW(platform::WideText(source).c_str(), nullptr);
  testing_support::WriteWholeFile(platform::WideText(source + "\\form.dfm"), "form");
  RunningWindow window({source, folder.Path() + "\\reserve", "dfm", "1"});
  const auto started = std::chrono::steady_clock::now();
  window.Click(IDC_START);
  ASSERT_TRUE(WaitFor([&] { return Exists(folder.Path() + "\\reserve\\form.dfm"); }, 120s));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 55s);
}

}  // namespace
