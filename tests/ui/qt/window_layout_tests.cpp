// The main window at start-up on the offscreen platform: default folders, captions and values,
// the window's frame, size and place, and a layout that cuts no caption off and tabs in order.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "fMain.h"
#include "main_window_fixture.h"
#include "window_support.h"

namespace {

using window_testing::IdleCaption;

// What a button needs for its caption: the text, the style's margin and frame.
int CaptionWidth(const QPushButton& button) {
  // Both metrics come from the button's own style and the text width from its own font, so the
  // limit follows the platform the test runs on. The frame counts once for each side: a text of 40
  // pixels with a margin of 6 and a frame of 2 needs 40 + 6 + 4 = 50.
  const QStyle* style = button.style();
  return button.fontMetrics().horizontalAdvance(button.text()) +
         style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
}

}  // namespace

// Qt Test runs the private slots and calls a slot ending in _data first, to fill the rows of the
// slot it is named after. Each test builds its own TMain, so no state passes from one to the next.
// Tests that only read properties leave the window hidden; those that depend on the laid-out pages
// or on keyboard focus show it first.
class TMainLayoutTest : public TMainTest {
  Q_OBJECT

 private slots:
  // The source is the executable's path up to and including its last "/", and the reserve adds
  // "__Zarvok/" to that. The root row guards the case where the folder is "/" itself, which must
  // not gain a second slash.
  void defaultsComeFromTheExecutableFolder_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reserve");
    QTest::newRow("folder") << "/opt/tools/zarvok"
                            << "/opt/tools/"
                            << "/opt/tools/__Zarvok/";
    QTest::newRow("root") << "/zarvok"
                          << "/"
                          << "/__Zarvok/";
  }

  void defaultsComeFromTheExecutableFolder() {
    QFETCH(QString, executable);
    QFETCH(QString, source);
    QFETCH(QString, reserve);
    TMain form(executable);
    QCOMPARE(AppDir(form), source);
    QCOMPARE(form.tSourcePath->text(), source);
    QCOMPARE(form.tReservePath->text(), reserve);
    // The list is an optional that can be released, so its presence is checked before it is
    // dereferenced. QVERIFY returns from the test on failure, so the next line never reads a
    // missing list.
    QVERIFY(FileList(form).has_value());
    QVERIFY(FileList(form)->empty());
  }

  void captionsAndValuesAtStart() {
    TMain form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Zarvok"));
    QCOMPARE(form.lblTitle->text(), QStringLiteral("Zarvok"));
    // The version macro is a string literal joined to "Build: " by the compiler, so the expected
    // caption follows the project's version without an edit here.
    QCOMPARE(form.lblBuildVersion->text(), QStringLiteral("Build: " ZARVOK_PROJECT_VERSION));
    QCOMPARE(form.lblBuildDate->text(), QStringLiteral("Build Date: 27.06.2009"));
    QCOMPARE(form.tExtensions->text(), QStringLiteral("dfm;pas;dpr"));
    // The unit is minutes, so the timer can be asked for 1 * 60000 to 60 * 60000 milliseconds.
    QCOMPARE(form.seReservingInterval->minimum(), 1);
    QCOMPARE(form.seReservingInterval->maximum(), 60);
    QCOMPARE(form.seReservingInterval->value(), 5);
    QCOMPARE(form.btnStart->text(), IdleCaption);
    QCOMPARE(form.btnExit->text(), QStringLiteral("Exit"));
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_Reserving);
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Reserving"));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral("About"));
    QVERIFY(!Timer1(form).isActive());
    // A single-shot timer would tick once after Start and then fall silent, so the timer has to be
    // a repeating one.
    QVERIFY(!Timer1(form).isSingleShot());
    CheckIdle(form);
    CheckAlwaysEnabled(form);
  }

  void windowHasMinimiseAndCloseButNoMaximise() {
    const TMain form;
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // A window of fixed size has equal minimum and maximum sizes, so a wider maximum shows that
    // the missing maximise button does not stop resizing.
    QVERIFY(form.maximumSize().width() > form.minimumSize().width());  // resizable
  }

  void windowOpensAtItsDesignedSizeInTheCentre() {
    TMain form;
    // The larger value wins in each direction separately: with a size hint of 400 x 250 the window
    // must open at 400 x 266. The form is not shown here, so its size and place must already be
    // set on construction.
    QCOMPARE(form.size(), QSize(368, 266).expandedTo(form.minimumSizeHint()));
    const QPoint offCentre = form.geometry().center() - form.screen()->availableGeometry().center();
    // The Manhattan length adds both distances, so the window may be one pixel off in one
    // direction but not in both.
    QVERIFY(offCentre.manhattanLength() <= 1);  // halves of odd sizes round
  }

  void aboutPageFonts() {
    const TMain form;
    const QFont title = form.lblTitle->font();
    QVERIFY(title.bold());
    // The title scales with the form's font rather than having a size of its own. The arithmetic
    // is in floating point: a form font of 9 points gives 9 * 18 / 8 = 20.25.
    QCOMPARE(title.pointSizeF(), form.font().pointSizeF() * 18 / 8);
    QVERIFY(form.lblVisitWebSite->font().underline());
    // The label takes its colour from the palette's link colour, so this holds only while the
    // application's palette has pure blue there, as the light one does.
    QCOMPARE(form.lblVisitWebSite->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(form.lblVisitWebSite->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(form.lblVisitWebSite->text().startsWith("https://"));
    QVERIFY(!form.lblCopyrights->text().isEmpty());
    QCOMPARE(form.lblFreeware->text(), QStringLiteral("Freeware"));
  }

  // Qt gives an edit without a name of its own the text of the label whose buddy it is, which is
  // what a screen reader then announces.
  void editsAreNamedByTheirLabels() {
    const TMain form;
    QCOMPARE(form.lblSourcePath->buddy(), form.tSourcePath);
    QCOMPARE(form.lblReservePath->buddy(), form.tReservePath);
    QCOMPARE(form.lblExtensions->buddy(), form.tExtensions);
    QCOMPARE(form.lblReservingInterval->buddy(), form.seReservingInterval);
  }

  void noCaptionIsCutOff() {
    TMain form;
    ShowAndWait(form);
    for (int page = 0; page < form.PageControl1->count(); ++page) {
      form.PageControl1->setCurrentIndex(page);
      // A page that has not been shown may not have its final layout yet, so each one is made
      // current and its events handled before anything on it is measured.
      QApplication::processEvents();
      for (const QLabel* label : form.PageControl1->widget(page)->findChildren<QLabel*>()) {
        QVERIFY2(label->width() >= label->minimumSizeHint().width(),
                 qPrintable(label->objectName()));
        QVERIFY2(label->height() >= label->minimumSizeHint().height(),
                 qPrintable(label->objectName()));
      }
      for (const QPushButton* button :
           form.PageControl1->widget(page)->findChildren<QPushButton*>()) {
        // The width is held against the caption's own need, worked out in CaptionWidth, not
        // against the button's size hint. The object name in the message tells which button
        // failed.
        QVERIFY2(button->width() >= CaptionWidth(*button), qPrintable(button->objectName()));
      }
    }
  }

  // A launcher's arguments replace the defaults of the fields they name, the others stay.
  void commandLinePresetsTheFields_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("fields");  // source, reserve, extensions, minutes
    // Each row lists all four fields, so a preset that leaks into a neighbouring field fails as
    // well as one that is lost.
    QTest::newRow("none") << QStringList{}
                          << QStringList{"/opt/tools/", "/opt/tools/__Zarvok/", "dfm;pas;dpr", "5"};
    QTest::newRow("source") << QStringList{"/home/ann/work"}
                            << QStringList{"/home/ann/work", "/opt/tools/__Zarvok/", "dfm;pas;dpr",
                                           "5"};
    QTest::newRow("all") << QStringList{"/home/ann/work", "/media/ann/reserve", "pas;dfm", "60"}
                         << QStringList{"/home/ann/work", "/media/ann/reserve", "pas;dfm", "60"};
  }

  void commandLinePresetsTheFields() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, fields);
    std::vector<std::string> texts;
    for (const QString& argument : arguments) texts.push_back(argument.toStdString());
    // The texts go through the real parser, so the order of the arguments is tested together with
    // the filling of the fields.
    const auto line = window_command_line::Parse(texts);
    TMain form("/opt/tools/zarvok");
    // One entry is put in beforehand, so that an empty list afterwards can only mean it was
    // cleared by the preset. Each row with arguments names a source, which is why the last check
    // expects the list to be empty exactly when there are arguments.
    FileList(form)->push_back("/opt/tools/unit.pas");

    form.PresetFields(line.presets);

    QCOMPARE(form.tSourcePath->text(), fields[0]);
    QCOMPARE(form.tReservePath->text(), fields[1]);
    QCOMPARE(form.tExtensions->text(), fields[2]);
    // The spin box is compared as text, so a prefix or suffix on the number would fail here too.
    QCOMPARE(form.seReservingInterval->text(), fields[3]);
    // A preset source is a change of the source path like any other.
    QCOMPARE(FileList(form)->empty(), !arguments.isEmpty());
  }

  void tabOrderFollowsTheLayout() {
    TMain form;
    ShowAndWait(form);
    form.activateWindow();
    // Keyboard focus exists only in an active window. Without this wait focusWidget() could be
    // null and the key presses would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.tSourcePath->setFocus();
    const QList<QWidget*> expected{form.btnSourcePathBrowse,
                                   form.tReservePath,
                                   form.btnReservePathBrowse,
                                   form.tExtensions,
                                   form.seReservingInterval,
                                   form.btnStart,
                                   form.btnExit};
    for (QWidget* next : expected) {
      // The key goes to whichever widget has the focus now, so each step starts where the last one
      // ended and the first wrong stop ends the test.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }
};

// Supplies main() with a QApplication. The moc output is included below because the class with
// Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TMainLayoutTest)
#include "window_layout_tests.moc"
