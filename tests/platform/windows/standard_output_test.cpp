#include "platform/windows/standard_output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

using platform::StandardStream;
using platform::WriteStandard;

// Standard output pointed at one end of a pipe while alive.
class OutputIntoPipe {
 public:
  explicit OutputIntoPipe(DWORD which) : which_(which), usual_(GetStdHandle(which)) {
    if (!CreatePipe(&read_, &write_, nullptr, 1 << 20)) throw std::runtime_error("no pipe");
    SetStdHandle(which_, write_);
  }
  ~OutputIntoPipe() {
    SetStdHandle(which_, usual_);
    if (read_ != nullptr) CloseHandle(read_);
    if (write_ != nullptr) CloseHandle(write_);
  }
  void CloseReader() {
    CloseHandle(read_);
    read_ = nullptr;
  }
  std::string Received() {
    CloseHandle(write_);
    write_ = nullptr;
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(read_, buffer, sizeof buffer, &read, nullptr) && read > 0)
      bytes.append(buffer, read);
    return bytes;
  }

 private:
  DWORD which_;
  HANDLE usual_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

// A pipe or file gets the UTF-8 bytes as they are, invalid ones included, and all of a long text.
TEST(StandardOutput, WritesUtf8BytesIntoAPipe) {
  const std::string line = "copied\tC:\\Work\\\xE6\x97\xA5\xE6\x9C\xAC \xFF.pas\n";
  const std::string lots(100000, 'x');
  for (const auto& [stream, which] : {std::pair{StandardStream::Output, STD_OUTPUT_HANDLE},
                                      std::pair{StandardStream::Error, STD_ERROR_HANDLE}}) {
    OutputIntoPipe pipe(which);
    ASSERT_EQ(WriteStandard(stream, line), 0u);
    ASSERT_EQ(WriteStandard(stream, lots), 0u);
    EXPECT_EQ(pipe.Received(), line + lots);
  }
}

// A reader that went away is an error of the write, with the system's code (Windows says
// ERROR_NO_DATA, wine ERROR_BROKEN_PIPE).
TEST(StandardOutput, FailsWhenTheReaderIsGone) {
  OutputIntoPipe pipe(STD_OUTPUT_HANDLE);
  pipe.CloseReader();
  EXPECT_NE(WriteStandard(StandardStream::Output, "lost\n"), 0u);
}

// A console shows every character whatever its code page: the text goes in as UTF-16. wine gives
// a console only on a terminal, so ctest runs this once more under script(1), where it must not
// be skipped.
TEST(StandardOutput, WritesEveryCharacterToAConsole) {
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    if (std::getenv("ZARVOK_TEST_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console";
  }
  const HANDLE usual = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, screen);
  // Omega, u-umlaut, Cyrillic Ya, euro sign: no one ANSI code page holds them all.
  const unsigned long error =
      WriteStandard(StandardStream::Output, "\xCE\xA9\xC3\xBC \xD0\xAF\xE2\x82\xAC\n");
  SetStdHandle(STD_OUTPUT_HANDLE, usual);
  EXPECT_EQ(error, 0u);
  wchar_t shown[5] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 5, COORD{0, 0}, &read));
  EXPECT_EQ(std::wstring(shown, read), L"\u03A9\u00FC \u042F\u20AC");
  CloseHandle(screen);
}

}  // namespace
