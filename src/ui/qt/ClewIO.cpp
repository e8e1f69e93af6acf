/*
 * Passes launch requests from Qt code to the platform layer, with each QString converted to UTF-8,
 * and turns a refused open into an error box.
 */
#include "ClewIO.h"

#include "Dialogs.h"
#include "platform/shell_execute.h"
#include "presenter/main_presenter.h"

namespace {
constexpr int SwShow = 5;
}

int ShellRunFile(const QString& fileName, const QString& parameters, const QString& folder,
                 int showCommand) {
  return platform::ShellExecute(fileName.toStdString(), parameters.toStdString(),
                                folder.toStdString(), showCommand);
}

void ShellOpenTarget(const QString& target, const QString& errorText) {
  const int result = ShellRunFile(target, QString(), QString(), SwShow);
  // After a failure this returns only once the box has been answered.
  if (presenter::ShellFailed(result))
    Dialogs::ShowErrorBox(QString::fromStdString(
        presenter::ShellFailureText(errorText.toStdString(), target.toStdString())));
}
