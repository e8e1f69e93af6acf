#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fMain.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt aborts when it finds no display; say so in words instead.
bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!HasDisplay()) {
    std::fputs(
        "zarvok: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
        stderr);
    return EXIT_FAILURE;
  }
  QApplication application(argc, argv);
  // The title only: a display name would be appended to every window caption.
  QCoreApplication::setApplicationName(QStringLiteral("Zarvok"));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.zarvok"));
  QApplication::setWindowIcon(ApplicationIcon());

  const auto window = std::make_unique<TMain>();
  Main = window.get();
  Main->show();
  const int status = QApplication::exec();
  Main = nullptr;
  return status;
}
