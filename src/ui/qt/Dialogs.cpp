#include "Dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "core/text/exception_text.h"
#include "presenter/words.h"

namespace Dialogs {
namespace {

std::string Translated(const char* context, const char* source) {
  return QCoreApplication::translate(context, source).toStdString();
}

// Looked up at each box: a translator may be installed meanwhile.
presenter::BoxWords Words() { return presenter::TranslatedBoxWords(Translated); }

QString Text(const std::string& words) { return QString::fromStdString(words); }

// The errors a pass or the timer can end with come from below the window, in English; they are
// listed here so that they can be translated, and shown in the user's language.
[[maybe_unused]] constexpr const char* ErrorTexts[] = {
    QT_TRANSLATE_NOOP("Errors", "File not found"),
    QT_TRANSLATE_NOOP("Errors", "Invalid filename"),
    QT_TRANSLATE_NOOP("Errors", "Too many open files"),
    QT_TRANSLATE_NOOP("Errors", "File access denied"),
    QT_TRANSLATE_NOOP("Errors", "Read beyond end of file"),
    QT_TRANSLATE_NOOP("Errors", "Disk full"),
    QT_TRANSLATE_NOOP("Errors", "Invalid numeric input"),
    QT_TRANSLATE_NOOP("Errors", "Not enough timers available"),
};

QString ErrorText(const QString& message) {
  return QString::fromStdString(presenter::TranslatedError(Translated, message.toStdString()));
}

BoxAnswerer& boxAnswerer() {
  static BoxAnswerer answerer;
  return answerer;
}

FolderAnswerer& folderAnswerer() {
  static FolderAnswerer answerer;
  return answerer;
}

// Qt answers a box's close box as if Escape had been pressed; the callers need them apart.
class MessageBox : public QMessageBox {
 public:
  MessageBox(Icon icon, const QString& caption, const QString& text)
      : QMessageBox(icon, caption, text) {}
  bool closedByCloseBox() const { return closedByCloseBox_; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    closedByCloseBox_ = true;
    QMessageBox::closeEvent(event);
  }

 private:
  bool closedByCloseBox_ = false;
};

int showOkBox(const BoxRequest& request) {
  if (boxAnswerer()) return boxAnswerer()(request);
  MessageBox box(QMessageBox::Critical, request.caption, request.text);
  box.addButton(Text(Words().ok), QMessageBox::AcceptRole);
  box.exec();
  return IdOk;
}

QString ChooserStartFolder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

}  // namespace

int ShowErrorBox(const QString& text) {
  return showOkBox({BoxKind::Error, Text(Words().error), text});
}

int ShowExceptionBox(const QString& message) {
  const auto text =
      QString::fromStdString(core::ExceptionDisplayText(ErrorText(message).toStdString()));
  return showOkBox({BoxKind::Exception, QCoreApplication::applicationName(), text});
}

int ShowConfirmBox(const QString& text) {
  const BoxRequest request{BoxKind::Confirm, Text(Words().confirm), text};
  if (boxAnswerer()) return boxAnswerer()(request);
  MessageBox box(QMessageBox::Question, request.caption, request.text);
  QPushButton* yes = box.addButton(Text(Words().yes), QMessageBox::YesRole);
  QPushButton* no = box.addButton(Text(Words().no), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  if (box.closedByCloseBox()) return IdCancel;
  return box.clickedButton() == yes ? IdYes : IdNo;
}

std::optional<QString> ChooseFolder(QWidget* owner, const QString& title) {
  if (folderAnswerer()) return folderAnswerer()(title);
  // A folder, not a file, to start in: nothing is preselected.
  const QString folder = QFileDialog::getExistingDirectory(owner, title, ChooserStartFolder(),
                                                           QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  // No final "/" except for the root, whatever the chooser hands back.
  return QDir::cleanPath(folder);
}

void SetBoxAnswerer(BoxAnswerer answerer) { boxAnswerer() = std::move(answerer); }

void SetFolderAnswerer(FolderAnswerer answerer) { folderAnswerer() = std::move(answerer); }

}  // namespace Dialogs
