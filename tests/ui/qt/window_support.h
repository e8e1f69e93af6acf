#pragma once

// Helpers shared by the window's tests: real files in temporary folders, and modal windows that
// are answered from inside their own loop without ever hanging a test.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <utility>

namespace window_testing {

// Generous, for a loaded machine under the sanitizers.
inline constexpr int PatienceMs = 20000;

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList FileNames(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Closes every modal dialog that is open, the topmost first.
inline void RejectModalDialogs() {
  for (int left = 100; left > 0; --left) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    dialog->reject();
  }
}

// Runs act on the next modal window once it is up, from inside its loop. Should none come up in
// time, or act leave it open, every modal dialog is rejected, so that the test goes on to fail
// instead of hanging.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget&)> act) : act_(std::move(act)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    QObject::connect(&deadline_, &QTimer::timeout, [this] {
      poll_.stop();
      timedOut_ = true;
      RejectModalDialogs();
    });
    deadline_.setSingleShot(true);
    poll_.start(5);
    deadline_.start(PatienceMs);
  }

  // True when act ran and its window has closed, in time.
  bool Answered() const {
    return acted_ && !timedOut_ && (window_ == nullptr || !window_->isVisible());
  }

 private:
  void Poll() {
    if (!acted_) {
      window_ = QApplication::activeModalWidget();
      if (window_ == nullptr) return;
      acted_ = true;
      act_(*window_);
    }
    if (Answered()) {
      poll_.stop();
      deadline_.stop();
    }
  }

  std::function<void(QWidget&)> act_;
  QPointer<QWidget> window_;
  bool acted_ = false;
  bool timedOut_ = false;
  QTimer poll_;
  QTimer deadline_;
};

}  // namespace window_testing
