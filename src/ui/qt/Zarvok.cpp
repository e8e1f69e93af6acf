#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "error_lines.h"
#include "exit_status.h"
#include "fMain.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "presenter/window_command_line.h"
#include "translations.h"

namespace {

using window_command_line::CommandLine;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt aborts when it finds no display; say so in words instead.
bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

int PrintAndExit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : tools::ExitOutputFailed;
}

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine line = window_command_line::Parse(platform::Arguments(argc, argv));
  switch (line.request) {
    case CommandLine::Request::UsageError:
      return tools::ExitUsage;
    case CommandLine::Request::Help:
      return PrintAndExit(window_command_line::HelpText());
    case CommandLine::Request::Version:
      return PrintAndExit(window_command_line::VersionText());
    case CommandLine::Request::Open:
      break;
  }
  if (!HasDisplay()) {
    tools::WriteErrorLines(
        tools::Priority::Failure,
        "zarvok: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return EXIT_FAILURE;
  }
  // Before Qt starts its threads, which then leave the stops to the thread that takes them.
  platform::InstallStopHandlers();
  platform::RaiseOpenFileLimit();
  // The arguments are ours alone: a SOURCE such as "-reverse" must not reach Qt as an option.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  // The title only: a display name would be appended to every window caption.
  QCoreApplication::setApplicationName(QStringLiteral("Zarvok"));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.zarvok"));
  QApplication::setWindowIcon(ApplicationIcon());
  InstallTranslations(application);

  const auto window = std::make_unique<TMain>();
  Main = window.get();
  Main->PresetFields(line.presets);
  Main->show();
  const int status = QApplication::exec();
  Main = nullptr;
  return status;
}
