// zarvok.exe: the window on Windows, with the command line of the window on other systems.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <string>

#include "exit_status.h"
#include "platform/console.h"
#include "platform/windows/standard_output.h"
#include "platform/windows/wide_text.h"
#include "presenter/window_command_line.h"
#include "ui/win32/main_window.h"

namespace {

using window_command_line::CommandLine;

// A window program has no console of its own: its texts go to the standard output it was given
// (a pipe, a file), else to the console it was started from, else into a box.
int ShowAndExit(const std::string& text) {
  if (platform::HasStandardOutput()) {
    return platform::WriteStandard(platform::StandardStream::Output, text) == 0
               ? EXIT_SUCCESS
               : tools::ExitOutputFailed;
  }
  if (platform::WriteToParentConsole(text)) return EXIT_SUCCESS;
  return MessageBoxW(nullptr, platform::WideText(text).c_str(), L"Zarvok",
                     MB_OK | MB_ICONINFORMATION) != 0
             ? EXIT_SUCCESS
             : EXIT_FAILURE;
}

int OpenWindow(const window_command_line::Presets& presets) {
  const INITCOMMONCONTROLSEX controls{
      sizeof(INITCOMMONCONTROLSEX),
      ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
  InitCommonControlsEx(&controls);
  // The folder picker's new style needs COM in this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int status = EXIT_FAILURE;
  {
    MainWindow window(GetModuleHandleW(nullptr), presets);
    status = window.Run();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // As UTF-8, whatever the system's code page.
    const CommandLine line = window_command_line::Parse(platform::Arguments(argc, argv));
    switch (line.request) {
      case CommandLine::Request::UsageError:
        return tools::ExitUsage;
      case CommandLine::Request::Help:
        return ShowAndExit(window_command_line::HelpText());
      case CommandLine::Request::Version:
        return ShowAndExit(window_command_line::VersionText());
      case CommandLine::Request::Open:
        break;
    }
    return OpenWindow(line.presets);
  } catch (const std::exception& error) {
    MessageBoxA(nullptr, error.what(), "Zarvok", MB_OK | MB_ICONERROR);
    return EXIT_FAILURE;
  }
}
