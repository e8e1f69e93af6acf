// The boxes of the main window on the offscreen platform: the close question, asked again at the
// session's end and answered on the real box, and the application's exception box.

#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "Dialogs.h"
#include "fMain.h"
#include "main_window_fixture.h"
#include "window_support.h"

// Lets a test row hold a function as one of its values. The macro specialises a Qt template, so it
// has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<void(QMessageBox&)>)

namespace {

using window_testing::ModalAnswer;

}  // namespace

// Most checks rely on the fixture answering boxes in place of a user: a test sets confirmAnswer_
// before the step that asks, and reads what was asked from boxes_ afterwards.
// realQuestionBoxAnswers takes that answerer away and drives the real box. The close question has
// three outcomes, not two, because closing the box differs from both Yes and No.
class TMainQuestionTest : public TMainTest {
  Q_OBJECT

 private slots:
  // --- The close question ---

  void closeQuestion_data() {
    QTest::addColumn<bool>("byExit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("releases");
    // Two ways of closing times three answers give six rows, and the way of closing must make no
    // difference to the result.
    for (const bool byExit : {false, true}) {
      const char* road = byExit ? "Exit" : "close box";
      QTest::addRow("%s, Yes", road) << byExit << Dialogs::IdYes << true << true;
      QTest::addRow("%s, No", road) << byExit << Dialogs::IdNo << false << false;
      // Closing the question without an answer still closes the window, but the list and the timer
      // are left as they were. Only a Yes releases them.
      QTest::addRow("%s, box closed", road) << byExit << Dialogs::IdCancel << true << false;
    }
  }

  void closeQuestion() {
    QFETCH(bool, byExit);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, releases);
    TMain form;
    ShowAndWait(form);
    // A minute is far longer than the test takes, so the timer does not tick by itself. It runs
    // only to show whether closing stops it.
    Timer1(form).start(60000);
    FileList(form)->push_back("/some/file.pas");
    // The question is asked and answered while the close is being handled, so the answer has to be
    // in place before the click.
    confirmAnswer_ = answer;

    if (byExit)
      QTest::mouseClick(form.btnExit, Qt::LeftButton);
    else
      form.windowHandle()->close();

    // Exactly one box: the Exit button must not ask once for itself and again for the close it
    // starts.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Confirm);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Do you want to close Zarvok?"));
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(FileList(form).has_value(), !releases);
    // A released list has no value to dereference, so its size is read only in the rows that keep
    // it.
    if (!releases) QCOMPARE(FileList(form)->size(), std::size_t{1});
    QCOMPARE(Timer1(form).isActive(), !releases);
  }

  void sessionEndAsksTheSameQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<std::size_t>("entriesLeft");
    QTest::addColumn<bool>("timerLeft");
    // After a Yes the list is there but empty and the timer is stopped. After a closed box the
    // session end is agreed to as well, yet the entry and the running timer remain.
    QTest::newRow("Yes") << Dialogs::IdYes << true << std::size_t{0} << false;
    QTest::newRow("No") << Dialogs::IdNo << false << std::size_t{1} << true;
    QTest::newRow("box closed") << Dialogs::IdCancel << true << std::size_t{1} << true;
  }

  // The window stays open whatever the answer, so after a Yes it starts again from an empty
  // list instead of a released one.
  void sessionEndAsksTheSameQuestion() {
    QFETCH(int, answer);
    QFETCH(bool, agreed);
    QFETCH(std::size_t, entriesLeft);
    QFETCH(bool, timerLeft);
    TMain form;
    ShowAndWait(form);
    Timer1(form).start(60000);
    FileList(form)->push_back("/some/file.pas");
    confirmAnswer_ = answer;

    QCOMPARE(AgreeToSessionEnd(form), agreed);

    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("Do you want to close Zarvok?"));
    QVERIFY(form.isVisible());
    // This is where the session's end differs from a real close, after which a Yes leaves no list
    // at all.
    QVERIFY(FileList(form).has_value());
    QCOMPARE(FileList(form)->size(), entriesLeft);
    QCOMPARE(Timer1(form).isActive(), timerLeft);
  }

  void realQuestionBoxAnswers_data() {
    QTest::addColumn<std::function<void(QMessageBox&)>>("act");
    QTest::addColumn<int>("answer");
    QTest::newRow("click Yes") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      // A failed check here returns only from the lambda, so the box stays open, but the failure
      // is still recorded against the test.
      QCOMPARE(box.defaultButton()->text(), QStringLiteral("&Yes"));
      box.defaultButton()->click();
    }) << Dialogs::IdYes;
    QTest::newRow("click No") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      box.escapeButton()->click();
    }) << Dialogs::IdNo;
    QTest::newRow("Return") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Return);
    }) << Dialogs::IdYes;
    QTest::newRow("Escape") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Escape);
    }) << Dialogs::IdNo;
    // Escape counts as No while the box's own close button gives IdCancel. The difference matters
    // to the caller: No keeps the main window open, IdCancel lets it close.
    QTest::newRow("its close box")
        << std::function<void(QMessageBox&)>([](QMessageBox& box) { box.windowHandle()->close(); })
        << Dialogs::IdCancel;
  }

  // The question box closed the way a user would once it is up.
  void realQuestionBoxAnswers() {
    QFETCH(std::function<void(QMessageBox&)>, act);
    QFETCH(int, answer);
    // An empty function removes the fixture's canned answers, so that ShowConfirmBox opens a real
    // box.
    Dialogs::SetBoxAnswerer({});
    // Must exist before the box is shown, because ShowConfirmBox does not return until the box is
    // closed.
    const ModalAnswer user([&act](QWidget& window) {
      auto* box = qobject_cast<QMessageBox*>(&window);
      QVERIFY(box != nullptr);
      act(*box);
    });

    const int shown = Dialogs::ShowConfirmBox(QStringLiteral("Do you want to close Zarvok?"));

    // Shows that the lambda really ran, so a matching return value cannot come from a box that
    // nobody answered.
    QVERIFY(user.Answered());
    QCOMPARE(shown, answer);
  }

  // --- The application's exception box ---

  void exceptionBoxText_data() {
    // The rows fit a rule on the last character alone: a dot is added when it sorts after ".". A
    // comma (44) and a space (32) sort before the dot (46) and get none, while "/" (47), digits
    // and letters get one.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("word") << "File access denied"
                          << "File access denied.";
    QTest::newRow("number") << "I/O error 183"
                            << "I/O error 183.";
    QTest::newRow("dot") << "Disk full."
                         << "Disk full.";
    QTest::newRow("space") << "Disk full "
                           << "Disk full ";
    QTest::newRow("comma sorts before dot") << "Disk full,"
                                            << "Disk full,";
    QTest::newRow("slash sorts after dot") << "/tmp/"
                                           << "/tmp/.";
  }

  void exceptionBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    Dialogs::ShowExceptionBox(message);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Exception);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Zarvok"));
    QCOMPARE(boxes_[0].text, shown);
  }
};

// The program runs all the tests above in one process with one QApplication.
QTEST_MAIN(TMainQuestionTest)
#include "window_question_tests.moc"
