// The window with a real event loop and real boxes: reserving goes on while a box is open, and
// the session's end asks its question once.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "Dialogs.h"
#include "fMain.h"
#include "presenter/failure_boxes.h"
#include "window_support.h"

#include <unistd.h>

namespace {

using window_testing::PatienceMs;
using window_testing::RejectModalDialogs;
using window_testing::WriteFile;

// A tick of a few milliseconds, so that many come while a box is open.
constexpr int TickMs = 20;

QMessageBox* OpenMessageBox() {
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

QList<QMessageBox*> OpenMessageBoxes() {
  QList<QMessageBox*> open;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box != nullptr && box->isVisible()) open.append(box);
  }
  return open;
}

}  // namespace

class TMainEventLoopTest : public QObject {
  Q_OBJECT

 private:
  static QTimer& Timer1(TMain& form) { return form.Timer1; }
  static std::optional<reserving::FileList>& FileList(TMain& form) {
    return form.Presenter.FileList();
  }
  static bool AgreeToSessionEnd(TMain& form) { return form.AgreeToSessionEnd(); }

  // Runs step after each tick of the form's timer, once the tick's pass has run. Should the test
  // not end in time, the timer stops and every box is closed, so that it fails instead of hanging.
  static void AfterEachTick(TMain& form, QObject* context, std::function<void()> step) {
    QObject::connect(&Timer1(form), &QTimer::timeout, context, std::move(step));
    QTimer::singleShot(PatienceMs, context, [&form] {
      Timer1(form).stop();
      Dialogs::SetBoxAnswerer([](const Dialogs::BoxRequest&) { return Dialogs::IdNo; });
      RejectModalDialogs();
    });
  }

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Zarvok"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  void init() { Dialogs::SetBoxAnswerer({}); }

  void cleanupTestCase() { Dialogs::SetBoxAnswerer({}); }

  // A pass that fails opens its box and returns; the ticks go on inside the box's loop: a pass
  // copies once the cause is gone, and a pass that fails again opens a further box over the first.
  void ticksGoOnWhileTheExceptionBoxIsOpen() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("unit.pas"), "unit");
    const QString missing = parent.filePath("missing");
    const QString copy = missing + "/reserve/unit.pas";
    TMain form;
    form.tSourcePath->setText(source.path());
    form.tReservePath->setText(missing + "/reserve");
    form.tExtensions->setText("pas");

    QObject script;
    int ticks = 0;
    QPointer<QMessageBox> first;
    QString firstCaption;
    QString firstText;
    int ticksUnderFirst = 0;
    bool copiedUnderFirst = false;
    bool failedAgain = false;
    bool further = false;
    bool firstOpenUnderFurther = false;
    AfterEachTick(form, &script, [&] {
      ++ticks;
      QMessageBox* open = OpenMessageBox();
      if (first == nullptr) {
        if (ticks == 1) QVERIFY(QDir().mkpath(missing));  // the first pass has failed
        if (open == nullptr) return;
        first = open;
        firstCaption = open->windowTitle();
        firstText = open->text();
        QFile::remove(copy);  // made by a pass before the box was up
      } else if (open == first) {
        ++ticksUnderFirst;
        copiedUnderFirst = copiedUnderFirst || QFile::exists(copy);
        if (copiedUnderFirst && ticksUnderFirst >= 3 && !failedAgain) {
          QVERIFY(QDir(missing).removeRecursively());
          failedAgain = true;
        }
      } else if (open != nullptr) {
        further = true;
        firstOpenUnderFurther = first->isVisible();
        Timer1(form).stop();
        // Boxes still on their way are answered without showing.
        Dialogs::SetBoxAnswerer([](const Dialogs::BoxRequest&) { return Dialogs::IdOk; });
        RejectModalDialogs();
      }
    });

    Timer1(form).start(TickMs);

    // Not QTRY: it waits twice more after a failure, past the test's time limit.
    QVERIFY(QTest::qWaitFor([&further] { return further; }, 2 * PatienceMs));
    QCOMPARE(firstCaption, QStringLiteral("Zarvok"));
    QCOMPARE(firstText, QStringLiteral("Invalid filename."));
    QVERIFY2(ticksUnderFirst >= 3, qPrintable(QString::number(ticksUnderFirst)));
    QVERIFY(copiedUnderFirst);
    QVERIFY(firstOpenUnderFurther);
  }

  // Boxes that nobody answers stay few while the ticks go on; a closed one makes way for the
  // newest failure held meanwhile. Unbounded, each failing tick nested a box in the last one
  // until the stack ran out.
  void failureBoxesStayWithinTheirBound() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("unit.pas"), "unit");
    const QString missing = parent.filePath("missing");
    TMain form;
    form.tSourcePath->setText(source.path());
    form.tReservePath->setText(missing + "/reserve");
    form.tExtensions->setText("pas");

    QObject script;
    int mostOpen = 0;
    int ticksAtBound = 0;
    QString topAfterClose;
    AfterEachTick(form, &script, [&] {
      const qsizetype open = OpenMessageBoxes().size();
      mostOpen = std::max(mostOpen, static_cast<int>(open));
      if (open < FailureBoxes::MostOpen || !topAfterClose.isEmpty()) return;
      ++ticksAtBound;
      auto* top = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (ticksAtBound == 10) {
        // From now on the passes fail for another reason, with another message.
        QVERIFY(::symlink("missing", missing.toLocal8Bit().constData()) == 0);
      } else if (ticksAtBound == 20) {
        top->reject();
      } else if (ticksAtBound > 20) {
        topAfterClose = top->text();
        Timer1(form).stop();
        // Boxes still on their way are answered without showing.
        Dialogs::SetBoxAnswerer([](const Dialogs::BoxRequest&) { return Dialogs::IdOk; });
        RejectModalDialogs();
      }
    });

    Timer1(form).start(TickMs);

    QVERIFY(QTest::qWaitFor([&] { return !topAfterClose.isEmpty(); }, 2 * PatienceMs));
    QCOMPARE(mostOpen, FailureBoxes::MostOpen);
    QCOMPARE(topAfterClose, QStringLiteral("I/O error 1921."));
  }

  // A tick while the close question is open runs its pass at once; a failing one opens its box
  // over the question. A Yes then releases the list and stops the timer for good.
  void ticksRunTheirPassWhileTheCloseQuestionIsOpen() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("unit.pas"), "unit");
    const QString reserve = parent.filePath("reserve");
    TMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.tSourcePath->setText(source.path());
    form.tReservePath->setText(reserve);
    form.tExtensions->setText("pas");

    QObject script;
    int ticksUnderQuestion = 0;
    bool copiedUnderQuestion = false;
    bool failedUnderQuestion = false;
    bool answered = false;
    AfterEachTick(form, &script, [&] {
      QMessageBox* open = OpenMessageBox();
      if (open == nullptr || answered) return;
      if (open->text() == QStringLiteral("Invalid filename.")) {
        failedUnderQuestion = true;
        QVERIFY(QDir().mkpath(parent.path()));  // so that no further box follows
        open->reject();
        return;
      }
      ++ticksUnderQuestion;
      copiedUnderQuestion = copiedUnderQuestion || QFile::exists(reserve + "/unit.pas");
      if (!copiedUnderQuestion || ticksUnderQuestion < 3) return;
      if (!failedUnderQuestion) {
        // The reserve's parent goes, so the next pass fails.
        QVERIFY(parent.remove());
        return;
      }
      answered = true;
      // Boxes still on their way are answered without showing.
      Dialogs::SetBoxAnswerer([](const Dialogs::BoxRequest&) { return Dialogs::IdOk; });
      open->defaultButton()->click();  // Yes
    });
    Timer1(form).start(TickMs);

    form.close();

    QVERIFY(answered);
    QVERIFY(copiedUnderQuestion);
    QVERIFY(failedUnderQuestion);
    QVERIFY(!form.isVisible());
    QVERIFY(!FileList(form).has_value());
    QVERIFY(!Timer1(form).isActive());
  }

  // A box on its way when its window goes is not shown.
  void boxOfAWindowThatIsGoneIsDropped() {
    QTemporaryDir parent;
    int shown = 0;
    Dialogs::SetBoxAnswerer([&shown](const Dialogs::BoxRequest&) {
      ++shown;
      return Dialogs::IdOk;
    });
    {
      TMain form;
      form.tSourcePath->setText(parent.path());
      form.tReservePath->setText(parent.filePath("missing/reserve"));
      form.Timer1Timer();
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shown, 0);
  }

  void logOutAsksOnce_data() {
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("closed");
    QTest::newRow("the session ends") << true << 1 << true;
    // Another program cancelled the log-out; a close of the user's own asks again.
    QTest::newRow("log-out cancelled, then Exit") << false << 2 << false;
  }

  // A Yes at the session manager's request; then the session's end quits the application, which
  // closes its windows, as Qt does when the session manager says the session is over.
  void logOutAsksOnce() {
    QFETCH(bool, sessionEnds);
    QFETCH(int, questions);
    QFETCH(bool, closed);
    int asked = 0;
    TMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Dialogs::SetBoxAnswerer([&asked](const Dialogs::BoxRequest&) {
      ++asked;
      return asked == 1 ? Dialogs::IdYes : Dialogs::IdNo;
    });

    QTimer::singleShot(0, &form, [&form, sessionEnds] {
      QVERIFY(AgreeToSessionEnd(form));
      if (sessionEnds) {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
      } else {
        form.btnExit->click();
        QCoreApplication::exit(0);
      }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(PatienceMs);

    QCOMPARE(QCoreApplication::exec(), 0);

    QCOMPARE(asked, questions);
    QCOMPARE(form.isVisible(), !closed);
  }
};

QTEST_MAIN(TMainEventLoopTest)
#include "event_loop_tests.moc"
