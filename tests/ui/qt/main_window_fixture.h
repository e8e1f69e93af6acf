#pragma once

// The fixture of the main window's tests: every box and folder picker is answered by the test,
// which records what was asked, and the window's private state is reached through here.

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <optional>

#include "Dialogs.h"
#include "fMain.h"

namespace window_testing {

inline const QString RunningCaption = QStringLiteral("Stop");
inline const QString IdleCaption = QStringLiteral("Start!");

}  // namespace window_testing

// The base of each test class of the main window; the window lets it see its private members.
class TMainTest : public QObject {
  Q_OBJECT

 protected:
  QList<Dialogs::BoxRequest> boxes_;
  int confirmAnswer_ = Dialogs::IdYes;
  QStringList folderTitles_;
  std::optional<QString> folderAnswer_;

  static QTimer& Timer1(TMain& form) { return form.Timer1; }
  static std::optional<reserving::FileList>& FileList(TMain& form) {
    return form.Presenter.FileList();
  }
  static QString AppDir(const TMain& form) {
    return QString::fromStdString(form.Presenter.AppDir());
  }
  static bool AgreeToSessionEnd(TMain& form) { return form.AgreeToSessionEnd(); }

  // A data column of one bool and its two rows.
  static void AddBoolRows(const char* column, const char* whenTrue, const char* whenFalse) {
    QTest::addColumn<bool>(column);
    QTest::newRow(whenTrue) << true;
    QTest::newRow(whenFalse) << false;
  }

  static void ShowAndWait(TMain& form) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }

  static void CheckIdle(const TMain& form) {
    QCOMPARE(form.btnStart->text(), window_testing::IdleCaption);
    for (const QWidget* input : Inputs(form))
      QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(!form.isMinimized());
  }

  static void CheckRunning(const TMain& form) {
    QCOMPARE(form.btnStart->text(), window_testing::RunningCaption);
    for (const QWidget* input : Inputs(form))
      QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(form.isMinimized());
  }

  static void CheckAlwaysEnabled(const TMain& form) {
    QVERIFY(form.btnExit->isEnabled());
    QVERIFY(form.btnStart->isEnabled());
    QVERIFY(form.PageControl1->isEnabled());
    QVERIFY(form.TabSheet_Reserving->isEnabled());
    QVERIFY(form.TabSheet_About->isEnabled());
    QVERIFY(form.PageControl1->isTabEnabled(0));
    QVERIFY(form.PageControl1->isTabEnabled(1));
  }

 private:
  static QList<QWidget*> Inputs(const TMain& form) {
    return {form.tSourcePath,         form.tReservePath,        form.tExtensions,
            form.seReservingInterval, form.btnSourcePathBrowse, form.btnReservePathBrowse};
  }

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Zarvok"));
    // Closing a test window must not end the test run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  void init() {
    boxes_.clear();
    confirmAnswer_ = Dialogs::IdYes;
    folderTitles_.clear();
    folderAnswer_.reset();
    Dialogs::SetBoxAnswerer([this](const Dialogs::BoxRequest& request) {
      boxes_.append(request);
      return request.kind == Dialogs::BoxKind::Confirm ? confirmAnswer_ : Dialogs::IdOk;
    });
    Dialogs::SetFolderAnswerer([this](const QString& title) {
      folderTitles_.append(title);
      return folderAnswer_;
    });
  }

  void cleanupTestCase() {
    Dialogs::SetBoxAnswerer({});
    Dialogs::SetFolderAnswerer({});
  }
};
