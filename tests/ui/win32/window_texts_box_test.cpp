// zarvok.exe --help and --version started with neither a standard output nor a console, as from
// the desktop: the text shows in a box, and the program ends with status 0 once it is read.

#include <gtest/gtest.h>

#include <string>

#include "window_driver.h"
#include "window_program.h"
#include "zarvok_version.h"

namespace {

using window_driver::Box;
using window_driver::DialogsOf;
using window_driver::WaitFor;

TEST(WindowProgramTexts, ShowInABoxWithoutAConsole) {
  const struct {
    const char* argument;
    std::string textStart;
  } cases[] = {{"--version", std::string("zarvok ") + ZARVOK_VERSION + "\n"},
               {"--help", "Usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n"}};
  for (const auto& textCase : cases) {
    SCOPED_TRACE(textCase.argument);
    const platform::UniqueHandle process =
        window_program::Start({textCase.argument}, nullptr, DETACHED_PROCESS);
    HWND box = nullptr;
    WaitFor([&] {
      const auto found = DialogsOf(GetProcessId(process.Get()), "Zarvok");
      if (!found.empty()) box = found.front();
      return box != nullptr || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
    });
    ASSERT_NE(box, nullptr) << "no box; status " << window_program::ExitStatus(process, 0);
    const std::string text = Box{box}.Text();
    EXPECT_EQ(text.rfind(textCase.textStart, 0), 0u) << text;
    EXPECT_TRUE(Box{box}.HasButton(IDOK));
    EXPECT_EQ(window_program::ExitStatus(process, 1000), DWORD{STILL_ACTIVE});  // until it is read
    Box{box}.Press(IDOK);
    EXPECT_EQ(window_program::ExitStatus(process), 0u);
  }
}

}  // namespace
