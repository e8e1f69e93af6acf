// zarvok.exe --help, --version and /?, which a window program cannot simply print: its texts go
// to the standard output it was given, else to the console it was started from.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "window_program.h"
#include "windows_test_support.h"
#include "zarvok_version.h"

namespace {

using testing_support::WindowsTempFolder;

const std::string Version = std::string("zarvok ") + ZARVOK_VERSION + "\n";

// The text zarvok.exe wrote into a file given as its standard output, and its status.
std::pair<DWORD, std::string> RunIntoFile(const std::vector<std::string>& arguments) {
  const WindowsTempFolder folder;
  const std::string path = folder.Path() + "\\stdout";
  DWORD status = STILL_ACTIVE;
  {
    const platform::UniqueHandle out = reserve_program::InheritableFile(path);
    status = window_program::ExitStatus(window_program::Start(arguments, out.Get()));
  }
  return {status, testing_support::ReadWholeFile(platform::SystemPath(path))};
}

TEST(WindowProgramTexts, GoToTheStandardOutputItWasGiven) {
  EXPECT_EQ(RunIntoFile({"--version"}), std::make_pair(DWORD{0}, Version));
  const auto [status, help] = RunIntoFile({"--help"});
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(help.rfind("Usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n", 0), 0u) << help;
  EXPECT_EQ(RunIntoFile({"/?"}), std::make_pair(DWORD{0}, help));
  EXPECT_EQ(RunIntoFile({"src", "/?"}), std::make_pair(DWORD{0}, help));
}

// Started from a console with no standard output, as a console starts a window program, it writes
// on that console. wine gives a console only on a terminal, so ctest runs this once more under
// script(1), where it must not be skipped.
TEST(WindowProgramTexts, GoToTheConsoleItWasStartedFrom) {
  const platform::UniqueHandle screen(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!screen.IsOpen() || !GetConsoleScreenBufferInfo(screen.Get(), &before)) {
    if (std::getenv("ZARVOK_TEST_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console";
  }
  const DWORD status = window_program::ExitStatus(window_program::Start({"--version"}, nullptr));
  EXPECT_EQ(status, 0u);
  // Where the cursor was, unless the line has scrolled up since.
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen.Get(), &after));
  const SHORT row = std::min<SHORT>(before.dwCursorPosition.Y, after.dwCursorPosition.Y - 1);
  const std::wstring expected = platform::WideText(Version.substr(0, Version.size() - 1));
  std::wstring shown(expected.size(), L'\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen.Get(), shown.data(),
                                          static_cast<DWORD>(shown.size()),
                                          COORD{before.dwCursorPosition.X, row}, &read));
  EXPECT_EQ(shown.substr(0, read), expected);
}

}  // namespace
