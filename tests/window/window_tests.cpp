// The main window on the offscreen platform: defaults and icon, the close question, the
// Start/Stop control, the folder pickers, the reserving pass run by the timer, and the About link.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QtTest>
#include <optional>

#include "Dialogs.h"
#include "fMain.h"
#include "window_support.h"

// Drives real TMain windows by clicks, keys and direct calls, then compares widgets, timer, file
// list, copied files and recorded boxes with what is expected. Before each test init() routes the
// boxes and the folder picker to lambdas that log the request and return a preset answer, so a
// test sets confirmAnswer_ or folderAnswer_ first, acts, and reads boxes_ or folderTitles_
// afterwards. Tests of the real dialogs remove the answerer and create a ModalAnswer before the
// call that blocks. The guard classes change process-wide settings and put them back when they go
// out of scope. The metatypes declared here let optionals and functions travel as columns of test
// data.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::function<void(QMessageBox&)>)

namespace {

using window_testing::FileNames;
using window_testing::ModalAnswer;
using window_testing::ReadFile;
using window_testing::WriteFile;

// The caption names what the next click will do, so the running state is the one that shows
// "Stop".
const QString RunningCaption = QStringLiteral("Stop");
const QString IdleCaption = QStringLiteral("Start!");

// Puts a fake xdg-open first on PATH for as long as it lives; each run of the fake appends its
// argument count and arguments, one to a line, to a file and exits with the given status.
class FakeOpener {
 public:
  // folder_ is declared ahead of oldPath_, so it exists before the body writes into it, and it is
  // removed only after the destructor's body has put PATH back.
  explicit FakeOpener(int exitStatus) : oldPath_(qgetenv("PATH")) {
    const QString script = folder_.filePath("xdg-open");
    // The shell's printf repeats its format for each argument, which gives one line for the count
    // and one for each argument; ">>" keeps the earlier runs. QString::arg() fills in %1 and %2
    // and leaves the "%s" for the shell.
    WriteFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '%1'\nexit %2\n")
                          .arg(RecordPath())
                          .arg(exitStatus)
                          .toUtf8());
    // Without the execute permission the search along PATH would pass over the script.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // In front, so that the fake is found before a real xdg-open, while the rest of PATH still
    // works.
    qputenv("PATH", folder_.path().toUtf8() + ":" + oldPath_);
  }
  ~FakeOpener() { qputenv("PATH", oldPath_); }
  // A copy would put PATH back a second time, and possibly while the other object still counts on
  // the fake.
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  QString RecordPath() const { return folder_.filePath("arguments"); }

  // The arguments of each run, in the order of the runs.
  QList<QStringList> Runs() const {
    // With no record file yet, ReadFile() gives empty bytes, which split into one empty string;
    // once that is removed no lines and so no runs are left.
    QStringList lines = QString::fromUtf8(ReadFile(RecordPath())).split('\n');
    lines.removeLast();  // after the final newline
    QList<QStringList> runs;
    // Each run starts with its count, which tells how many lines to take. The lines "1", address,
    // "1", address move at from 0 to 2 to 4 and give two runs of one argument. An argument must
    // not hold a newline, since a line stands for one argument.
    for (qsizetype at = 0; at < lines.size();) {
      const int count = lines[at].toInt();
      runs.append(lines.mid(at + 1, count));
      at += 1 + count;
    }
    return runs;
  }

 private:
  QTemporaryDir folder_;
  QByteArray oldPath_;
};

// Sets an environment variable for as long as it lives.
class EnvironmentChange {
 public:
  // The initialisers read the old state before the body overwrites it.
  EnvironmentChange(const char* name, const QString& value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value.toUtf8());
  }
  ~EnvironmentChange() {
    if (wasSet_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  EnvironmentChange(const EnvironmentChange&) = delete;
  EnvironmentChange& operator=(const EnvironmentChange&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object; a string literal does.
  const char* name_;
  // qgetenv() returns an empty array both for an unset variable and for one set to nothing. This
  // flag tells them apart, so that the destructor can unset what was not there before.
  bool wasSet_;
  QByteArray old_;
};

// Looks icons up in the given folders only, with the given theme, for as long as it lives.
class IconThemeChange {
 public:
  IconThemeChange(const QString& folder, const QString& theme)
      : oldPaths_(QIcon::themeSearchPaths()), oldTheme_(QIcon::themeName()) {
    // The search paths are replaced, not extended, so that an icon theme installed on the machine
    // cannot supply the icon.
    QIcon::setThemeSearchPaths({folder});
    QIcon::setThemeName(theme);
  }
  ~IconThemeChange() {
    QIcon::setThemeSearchPaths(oldPaths_);
    QIcon::setThemeName(oldTheme_);
  }
  IconThemeChange(const IconThemeChange&) = delete;
  IconThemeChange& operator=(const IconThemeChange&) = delete;

 private:
  QStringList oldPaths_;
  QString oldTheme_;
};

}  // namespace

// Qt Test runs the private slots: initTestCase() once at the start, init() before each test and
// again before each of its data rows, cleanupTestCase() at the end. A slot ending in _data only
// fills the table for the test of the same name, which reads its row with QFETCH.
class TMainTest : public QObject {
  Q_OBJECT

 private:
  // The boxes asked for since init(), oldest first.
  QList<Dialogs::BoxRequest> boxes_;
  int confirmAnswer_ = Dialogs::IdYes;
  QStringList folderTitles_;
  // What the picker returns; an empty optional stands for a cancelled one.
  std::optional<QString> folderAnswer_;

  // The tests reach into the window through these accessors. The references give the live timer
  // and list, so a test can arm the one and fill the other before it acts.
  static QTimer& Timer1(TMain& form) { return form.Timer1; }
  static std::optional<reserving::FileList>& FileList(TMain& form) { return form.FileList; }
  static QString AppDir(const TMain& form) { return form.AppDir; }
  static bool AgreeToSessionEnd(TMain& form) { return form.AgreeToSessionEnd(); }

  // The widgets that are locked while the window runs and open while it is idle. CheckIdle() and
  // CheckRunning() both walk this list, so an input added here is checked in both states.
  static QList<QWidget*> Inputs(const TMain& form) {
    return {form.tSourcePath,         form.tReservePath,        form.tExtensions,
            form.seReservingInterval, form.btnSourcePathBrowse, form.btnReservePathBrowse};
  }

  // What a button needs for its caption: the text, the style's margin and frame.
  static int CaptionWidth(const QPushButton& button) {
    // The margin counts once for both sides, the frame once for each side: a text 40 wide with a
    // margin of 6 and a frame of 2 needs 50.
    const QStyle* style = button.style();
    return button.fontMetrics().horizontalAdvance(button.text()) +
           style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
  }

  static void ShowAndWait(TMain& form) {
    form.show();
    // windowHandle() is null until the native window has been created, so tests that use it come
    // through here first.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }

  // A failed check returns from this helper only. The failure is recorded, but the calling test
  // goes on.
  static void CheckIdle(const TMain& form) {
    QCOMPARE(form.btnStart->text(), IdleCaption);
    for (const QWidget* input : Inputs(form))
      QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(!form.isMinimized());
  }

  static void CheckRunning(const TMain& form) {
    QCOMPARE(form.btnStart->text(), RunningCaption);
    for (const QWidget* input : Inputs(form))
      QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(form.isMinimized());
  }

  // These controls lie outside Inputs() and have to stay usable in both states; the Start button,
  // for one, is also the way to stop.
  static void CheckAlwaysEnabled(const TMain& form) {
    QVERIFY(form.btnExit->isEnabled());
    QVERIFY(form.btnStart->isEnabled());
    QVERIFY(form.PageControl1->isEnabled());
    QVERIFY(form.TabSheet_Reserving->isEnabled());
    QVERIFY(form.TabSheet_About->isEnabled());
    QVERIFY(form.PageControl1->isTabEnabled(0));
    QVERIFY(form.PageControl1->isTabEnabled(1));
  }

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Zarvok"));
    // Closing a test window must not end the test run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  // Running before each data row as well, this undoes whatever the previous one left behind,
  // including an answerer it removed.
  void init() {
    boxes_.clear();
    confirmAnswer_ = Dialogs::IdYes;
    folderTitles_.clear();
    folderAnswer_.reset();
    // The lambdas hold this, so they must not stay installed beyond the life of the test object;
    // cleanupTestCase() takes them out.
    Dialogs::SetBoxAnswerer([this](const Dialogs::BoxRequest& request) {
      boxes_.append(request);
      // Only the close question offers a choice; the other kinds are simply acknowledged.
      return request.kind == Dialogs::BoxKind::Confirm ? confirmAnswer_ : Dialogs::IdOk;
    });
    Dialogs::SetFolderAnswerer([this](const QString& title) {
      folderTitles_.append(title);
      return folderAnswer_;
    });
  }

  void cleanupTestCase() {
    // An empty answerer brings the real dialogs back.
    Dialogs::SetBoxAnswerer({});
    Dialogs::SetFolderAnswerer({});
  }

  // --- Start-up ---

  void defaultsComeFromTheExecutableFolder_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reserve");
    QTest::newRow("folder") << "/opt/tools/zarvok"
                            << "/opt/tools/"
                            << "/opt/tools/__Zarvok/";
    // In the root folder the path is the slash alone, and no second one may be added to it.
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
    // The list is an optional: present but empty in a new window, and without a value once it has
    // been released, as closeQuestion() checks.
    QVERIFY(FileList(form).has_value());
    QVERIFY(FileList(form)->empty());
  }

  void captionsAndValuesAtStart() {
    TMain form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Zarvok"));
    QCOMPARE(form.lblTitle->text(), QStringLiteral("Zarvok"));
    // ZARVOK_PROJECT_VERSION has to be a string literal, since it is joined to the text at compile
    // time.
    QCOMPARE(form.lblBuildVersion->text(), QStringLiteral("Build: " ZARVOK_PROJECT_VERSION));
    QCOMPARE(form.lblBuildDate->text(), QStringLiteral("Build Date: 27.06.2009"));
    QCOMPARE(form.tExtensions->text(), QStringLiteral("dfm;pas;dpr"));
    QCOMPARE(form.seReservingInterval->minimum(), 1);
    QCOMPARE(form.seReservingInterval->maximum(), 60);
    QCOMPARE(form.seReservingInterval->value(), 5);
    QCOMPARE(form.btnStart->text(), IdleCaption);
    QCOMPARE(form.btnExit->text(), QStringLiteral("Exit"));
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet_Reserving);
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Reserving"));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral("About"));
    QVERIFY(!Timer1(form).isActive());
    // A repeating timer, so that one Start leads to a pass at every interval and not just to the
    // first.
    QVERIFY(!Timer1(form).isSingleShot());
    CheckIdle(form);
    CheckAlwaysEnabled(form);
  }

  void iconComesFromTheThemeElseIsBuiltIn_data() {
    QTest::addColumn<bool>("themeHasIt");
    QTest::newRow("theme has it") << true;
    QTest::newRow("theme lacks it") << false;
  }

  void iconComesFromTheThemeElseIsBuiltIn() {
    QFETCH(bool, themeHasIt);
    QTemporaryDir icons;
    const QString theme = icons.filePath("test");
    QVERIFY(QDir().mkpath(theme + "/32x32/apps"));
    // Qt looks for icons only in the folders that index.theme lists, so the entry has to match the
    // folder made above.
    WriteFile(theme + "/index.theme",
              "[Icon Theme]\nName=test\nDirectories=32x32/apps\n\n"
              "[32x32/apps]\nSize=32\nType=Fixed\n");
    if (themeHasIt)
      QVERIFY(QFile::copy(":/icons/32x32/zarvok.png", theme + "/32x32/apps/zarvok.png"));
    // Must be in place before the icon is asked for. Declared after icons, it is destroyed first,
    // so the search path is back to normal before the folder disappears.
    const IconThemeChange change(icons.path(), "test");

    const QIcon icon = ApplicationIcon();

    QVERIFY(!icon.isNull());
    // An icon taken from a theme carries its name there; one put together from pictures has none.
    QCOMPARE(icon.name(), themeHasIt ? QStringLiteral("zarvok") : QString());
    if (themeHasIt) return;
    // Every size as a picture of its own, so that no SVG support is needed.
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
      QVERIFY2(icon.availableSizes().contains(QSize(side, side)),
               qPrintable(QString::number(side)));
      // A QIcon may return a smaller pixmap than asked for but does not enlarge one, so a missing
      // size shows up here. The ratio of 1.0 keeps the pixel count independent of the screen's
      // scaling.
      QCOMPARE(icon.pixmap(QSize(side, side), 1.0).size(), QSize(side, side));
    }
  }

  void windowHasMinimiseAndCloseButNoMaximise() {
    const TMain form;
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(form.maximumSize().width() > form.minimumSize().width());  // resizable
  }

  void windowOpensAtItsDesignedSizeInTheCentre() {
    TMain form;
    // The designed size gives way, in each direction by itself, where the contents need more room:
    // a hint of 380 by 250 would lead to 380 by 266.
    QCOMPARE(form.size(), QSize(368, 266).expandedTo(form.minimumSizeHint()));
    const QPoint offCentre = form.geometry().center() - form.screen()->availableGeometry().center();
    QVERIFY(offCentre.manhattanLength() <= 1);  // halves of odd sizes round
  }

  void aboutPageFonts() {
    const TMain form;
    const QFont title = form.lblTitle->font();
    QVERIFY(title.bold());
    // Evaluated from left to right in floating point, so 9 points become 162 / 8 = 20.25. Written
    // as (18 / 8) the factor would be cut to 2.
    QCOMPARE(title.pointSizeF(), form.font().pointSizeF() * 18 / 8);
    QVERIFY(form.lblVisitWebSite->font().underline());
    QCOMPARE(form.lblVisitWebSite->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(form.lblVisitWebSite->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(form.lblVisitWebSite->text().startsWith("https://"));
    QVERIFY(!form.lblCopyrights->text().isEmpty());
    QCOMPARE(form.lblFreeware->text(), QStringLiteral("Freeware"));
  }

  void editsAreNamedByTheirLabels() {
    const TMain form;
    // The buddy gets the focus when the label's shortcut is pressed, and it is the edit that
    // assistive tools name after the label.
    QCOMPARE(form.lblSourcePath->buddy(), form.tSourcePath);
    QCOMPARE(form.lblReservePath->buddy(), form.tReservePath);
    QCOMPARE(form.lblExtensions->buddy(), form.tExtensions);
    QCOMPARE(form.lblReservingInterval->buddy(), form.seReservingInterval);
  }

  void noCaptionIsCutOff() {
    TMain form;
    ShowAndWait(form);
    for (int page = 0; page < form.PageControl1->count(); ++page) {
      // A page gets its final layout only once it is shown, so each is brought to the front and
      // the pending events are handled before measuring.
      form.PageControl1->setCurrentIndex(page);
      QApplication::processEvents();
      for (const QLabel* label : form.PageControl1->widget(page)->findChildren<QLabel*>()) {
        QVERIFY2(label->width() >= label->minimumSizeHint().width(),
                 qPrintable(label->objectName()));
        QVERIFY2(label->height() >= label->minimumSizeHint().height(),
                 qPrintable(label->objectName()));
      }
      // Measured against the caption itself, because a style's size hint may ask for more width
      // than the text needs.
      for (const QPushButton* button :
           form.PageControl1->widget(page)->findChildren<QPushButton*>()) {
        QVERIFY2(button->width() >= CaptionWidth(*button), qPrintable(button->objectName()));
      }
    }
  }

  void tabOrderFollowsTheLayout() {
    TMain form;
    ShowAndWait(form);
    form.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the key
    // presses below depend on this.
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
      // The key goes to whichever widget has the focus now, so the test ends at the first wrong
      // step and names the widget reached.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  // --- The close question ---

  void closeQuestion_data() {
    QTest::addColumn<bool>("byExit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("releases");
    // Two ways to close times three answers make six rows; both ways have to behave alike.
    for (const bool byExit : {false, true}) {
      const char* road = byExit ? "Exit" : "close box";
      QTest::addRow("%s, Yes", road) << byExit << Dialogs::IdYes << true << true;
      QTest::addRow("%s, No", road) << byExit << Dialogs::IdNo << false << false;
      // Closing the box without an answer lets the window close, as Yes does, but leaves the list
      // and the timer as they were, as No does.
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
    // A minute is far longer than the test takes, so no tick interferes and only isActive()
    // matters.
    Timer1(form).start(60000);
    // One entry, so that a list that was kept can be told from one that was emptied.
    FileList(form)->push_back("/some/file.pas");
    confirmAnswer_ = answer;

    // The close box is imitated by closing the QWindow, which is the road a request from the
    // platform takes, and not by calling close() on the widget.
    if (byExit)
      QTest::mouseClick(form.btnExit, Qt::LeftButton);
    else
      form.windowHandle()->close();

    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Confirm);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Do you want to close Zarvok?"));
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(FileList(form).has_value(), !releases);
    // Size may be read only while the optional still has a value.
    if (!releases) QCOMPARE(FileList(form)->size(), std::size_t{1});
    QCOMPARE(Timer1(form).isActive(), !releases);
  }

  void sessionEndAsksTheSameQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<std::size_t>("entriesLeft");
    QTest::addColumn<bool>("timerLeft");
    QTest::newRow("Yes") << Dialogs::IdYes << true << std::size_t{0} << false;
    QTest::newRow("No") << Dialogs::IdNo << false << std::size_t{1} << true;
    // Agreement and release are separate: a box closed without an answer agrees to the end of the
    // session, yet the entry and the running timer stay.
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
    QVERIFY(FileList(form).has_value());
    QCOMPARE(FileList(form)->size(), entriesLeft);
    QCOMPARE(Timer1(form).isActive(), timerLeft);
  }

  void realQuestionBoxAnswers_data() {
    QTest::addColumn<std::function<void(QMessageBox&)>>("act");
    QTest::addColumn<int>("answer");
    QTest::newRow("click Yes") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      // Should the text differ, QCOMPARE leaves the lambda before the click, and the box stays
      // open until the deadline of ModalAnswer rejects it.
      QCOMPARE(box.defaultButton()->text(), QStringLiteral("&Yes"));
      box.defaultButton()->click();
    }) << Dialogs::IdYes;
    QTest::newRow("click No") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      // The escape button is the one that the Escape key presses, and here that has to be No.
      box.escapeButton()->click();
    }) << Dialogs::IdNo;
    QTest::newRow("Return") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Return);
    }) << Dialogs::IdYes;
    QTest::newRow("Escape") << std::function<void(QMessageBox&)>([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Escape);
    }) << Dialogs::IdNo;
    // QMessageBox by itself treats its close box like the escape button. Here it must come back as
    // IdCancel and not as IdNo, because closeQuestion() expects different results for the two.
    QTest::newRow("its close box")
        << std::function<void(QMessageBox&)>([](QMessageBox& box) { box.windowHandle()->close(); })
        << Dialogs::IdCancel;
  }

  // The question box closed the way a user would once it is up.
  void realQuestionBoxAnswers() {
    QFETCH(std::function<void(QMessageBox&)>, act);
    QFETCH(int, answer);
    Dialogs::SetBoxAnswerer({});
    // Created before the box, because ShowConfirmBox() does not return until the box has closed;
    // the polling timer fires inside the box's own loop.
    const ModalAnswer user([&act](QWidget& window) {
      auto* box = qobject_cast<QMessageBox*>(&window);
      QVERIFY(box != nullptr);
      act(*box);
    });

    const int shown = Dialogs::ShowConfirmBox(QStringLiteral("Do you want to close Zarvok?"));

    QVERIFY(user.Answered());
    QCOMPARE(shown, answer);
  }

  // --- The application's exception box ---

  void exceptionBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A dot is added when the last character sorts after "." (0x2E). So "d" (0x64), "3" (0x33) and
    // "/" (0x2F) get one, while the dot itself, the comma (0x2C) and the space (0x20) do not.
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

  // --- The pass run by the timer ---

  void timerPassCopiesMatchingFiles() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("unit.pas"), "unit");
    WriteFile(source.filePath("form.dfm"), "form");
    WriteFile(source.filePath("notes.txt"), "notes");
    const QString reserve = parent.filePath("reserve");
    TMain form;
    form.tSourcePath->setText(source.path() + "/");
    form.tReservePath->setText(reserve + "/");
    form.tExtensions->setText("pas;dfm");

    // Called directly, the pass is over on return, so the files can be checked at once and no
    // timer has to be armed.
    form.Timer1Timer();

    QVERIFY(boxes_.isEmpty());
    // The reserve folder did not exist before, so the pass has created it as well. FileNames()
    // sorts by name, which makes the order of the extensions irrelevant.
    QCOMPARE(FileNames(reserve), QStringList({"form.dfm", "unit.pas"}));
    QCOMPARE(ReadFile(reserve + "/unit.pas"), QByteArray("unit"));
    QCOMPARE(ReadFile(reserve + "/form.dfm"), QByteArray("form"));
  }

  void failingReserveFolderShowsTheBoxAndKeepsTheTimer() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("unit.pas"), "unit");
    TMain form;
    form.tSourcePath->setText(source.path());
    // Two levels are missing. The pass creates the last folder of the path but not its parents, so
    // it fails here and "missing" must not appear either.
    form.tReservePath->setText(parent.filePath("missing/reserve"));
    form.tExtensions->setText("pas");
    Timer1(form).start(60000);

    form.Timer1Timer();

    // Shown once the handler has returned, from the event loop.
    QVERIFY(boxes_.isEmpty());
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Exception);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Zarvok"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Invalid filename."));
    QVERIFY(Timer1(form).isActive());
    QVERIFY(!QFileInfo::exists(parent.filePath("missing")));
  }

  // --- The Start/Stop control ---

  void startThenStop() {
    QTemporaryDir source;
    TMain form;
    ShowAndWait(form);
    // The folder has to exist, since with a missing source Start would not arm the timer.
    form.tSourcePath->setText(source.path());

    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    CheckRunning(form);
    CheckAlwaysEnabled(form);
    QVERIFY(Timer1(form).isActive());
    // The box holds minutes and the timer milliseconds: the default of 5 gives 300000.
    QCOMPARE(Timer1(form).interval(), 5 * 60000);
    QVERIFY(boxes_.isEmpty());

    // Start has minimised the window, so it is restored before the button is clicked again.
    form.showNormal();
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    CheckIdle(form);
    CheckAlwaysEnabled(form);
    QVERIFY(!Timer1(form).isActive());
  }

  void intervalFromTheSpinBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");
    QTest::newRow("1") << "1" << 60000;
    QTest::newRow("5") << "5" << 300000;
    QTest::newRow("60") << "60" << 3600000;
    QTest::newRow("empty reads as 1") << "" << 60000;
    QTest::newRow("letters read as 1") << "abc" << 60000;
    // Whatever cannot be read, or lies below the minimum, ends up as 1 minute: "0" becomes 1 and
    // then 60000 ms.
    QTest::newRow("below range") << "0" << 60000;
  }

  void intervalFromTheSpinBox() {
    QFETCH(QString, text);
    QFETCH(int, interval);
    QTemporaryDir source;
    TMain form;
    ShowAndWait(form);
    form.tSourcePath->setText(source.path());
    // The text as typed, still in the box's editor when Start is clicked.
    auto* editor = form.seReservingInterval->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    form.seReservingInterval->setFocus();
    // Set directly, because the box would refuse letters typed on the keyboard.
    editor->setText(text);

    // click() does not move the focus, so the box has not been made to read its text by losing it;
    // Start itself has to see to that.
    form.btnStart->click();

    QCOMPARE(Timer1(form).interval(), interval);
    // The box must show the value used as well: 3600000 / 60000 is 60 again.
    QCOMPARE(form.seReservingInterval->value(), interval / 60000);
    QVERIFY(Timer1(form).isActive());
  }

  void startWithNothingToReserveRunsWithoutTimer_data() {
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<QString>("extensions");
    // One missing half is enough: no folder to read, or no extension to match.
    QTest::newRow("missing source folder") << false << "pas";
    QTest::newRow("empty extension text") << true << "";
  }

  void startWithNothingToReserveRunsWithoutTimer() {
    QFETCH(bool, sourceExists);
    QFETCH(QString, extensions);
    QTemporaryDir folder;
    TMain form;
    ShowAndWait(form);
    form.tSourcePath->setText(sourceExists ? folder.path() : folder.filePath("missing"));
    form.tExtensions->setText(extensions);

    form.btnStart->click();

    CheckRunning(form);
    // The window changes to its running state all the same; only the timer is left out.
    QVERIFY(!Timer1(form).isActive());
    QVERIFY(boxes_.isEmpty());
  }

  void restartCountsAFullIntervalAgain() {
    QTemporaryDir source;
    TMain form;
    form.tSourcePath->setText(source.path());
    form.seReservingInterval->setValue(1);
    form.btnStart->click();
    form.btnStart->click();
    // Nothing of the first count is kept.
    QVERIFY(!Timer1(form).isActive());
    // QTimer reports -1 for a timer that is not active.
    QCOMPARE(Timer1(form).remainingTime(), -1);

    form.btnStart->click();

    QVERIFY(Timer1(form).isActive());
    // Five per cent of 60000 is 3000, which leaves 57000 as the bound checked next.
    QCOMPARE(Timer1(form).interval(), 60000);
    // A coarse timer may be due up to 5 % early.
    QVERIFY2(Timer1(form).remainingTime() >= 57000,
             qPrintable(QString::number(Timer1(form).remainingTime())));
  }

  void timerThatCannotBeArmedLeavesTheWindowIdle() {
    QTemporaryDir source;
    TMain form;
    ShowAndWait(form);
    form.tSourcePath->setText(source.path());
    // A timer living in another thread cannot be started from this one.
    QThread elsewhere;
    // Belonging to the other thread is enough; the thread need not be started for QObject to
    // refuse the timer.
    Timer1(form).moveToThread(&elsewhere);
    // Both warnings are required, not just tolerated: an announced message that does not turn up
    // fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QObject::startTimer: "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QObject::killTimer: "));

    form.btnStart->click();

    // Here the box comes up during the click itself, unlike the one for a failed pass, which waits
    // for the event loop.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Exception);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Zarvok"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Not enough timers available."));
    CheckIdle(form);
    QVERIFY(!Timer1(form).isActive());
  }

  // --- The source path and the folder pickers ---

  void sourcePathChangeEmptiesFileList() {
    TMain form;
    form.tSourcePath->setText("/data");
    FileList(form)->push_back("/data/a.pas");
    // Setting the same text again is no change, so the entry survives.
    form.tSourcePath->setText("/data");
    QCOMPARE(FileList(form)->size(), std::size_t{1});

    form.tSourcePath->setFocus();
    QTest::keyClick(form.tSourcePath, Qt::Key_End);
    // The End key has put the cursor last, so the slash is appended; this one character is enough
    // to make the list out of date.
    QTest::keyClick(form.tSourcePath, Qt::Key_Slash);
    QCOMPARE(form.tSourcePath->text(), QStringLiteral("/data/"));
    QVERIFY(FileList(form)->empty());
  }

  void folderPickers_data() {
    QTest::addColumn<bool>("forSource");
    QTest::addColumn<std::optional<QString>>("chosen");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<bool>("listEmptied");
    using Chosen = std::optional<QString>;
    QTest::newRow("source chosen") << true << Chosen("/srv/work") << "/srv/work" << true;
    // Picking the folder that is already there leaves the text unchanged and so keeps the list.
    QTest::newRow("source chosen again") << true << Chosen("/data") << "/data" << false;
    QTest::newRow("source cancelled") << true << Chosen() << "/data" << false;
    // The list describes the source folder alone, so a new reserve folder leaves it as it is.
    QTest::newRow("reserve chosen") << false << Chosen("/srv/backup") << "/srv/backup" << false;
    QTest::newRow("reserve cancelled") << false << Chosen() << "/data" << false;
  }

  void folderPickers() {
    QFETCH(bool, forSource);
    QFETCH(std::optional<QString>, chosen);
    QFETCH(QString, textAfter);
    QFETCH(bool, listEmptied);
    TMain form;
    QLineEdit* edit = forSource ? form.tSourcePath : form.tReservePath;
    form.tSourcePath->setText("/data");
    form.tReservePath->setText("/data");
    FileList(form)->push_back("/data/a.pas");
    // Has to be set before the click, because the answerer returns it while the click is being
    // handled.
    folderAnswer_ = chosen;

    QTest::mouseClick(forSource ? form.btnSourcePathBrowse : form.btnReservePathBrowse,
                      Qt::LeftButton);

    QCOMPARE(folderTitles_,
             QStringList(forSource ? "Choose source folder" : "Choose reserve folder"));
    QCOMPARE(edit->text(), textAfter);
    QCOMPARE(FileList(form)->empty(), listEmptied);
  }

  void folderPickerStartsAtTheDesktop_data() {
    QTest::addColumn<bool>("hasDesktop");
    QTest::newRow("desktop folder") << true;
    QTest::newRow("no desktop folder") << false;
  }

  // The real picker, looked at while it is open: it starts at the user's desktop folder, else at
  // home, with nothing preselected.
  void folderPickerStartsAtTheDesktop() {
    QFETCH(bool, hasDesktop);
    QTemporaryDir home;
    if (hasDesktop) QVERIFY(QDir(home.path()).mkdir("Desktop"));
    const EnvironmentChange homeChange("HOME", home.path());
    // The desktop folder can be redirected by a file in the configuration folder. Pointing that
    // into the empty home keeps the settings of whoever runs the tests out of the result.
    const EnvironmentChange configChange("XDG_CONFIG_HOME", home.filePath(".config"));
    Dialogs::SetFolderAnswerer({});
    TMain form;
    ShowAndWait(form);
    const QString before = form.tSourcePath->text();
    QString startFolder;
    // Neither this text nor the -1 below can pass the final checks, so they fail if the lambda
    // never got as far as reading the picker.
    QString typedName = "unseen";
    qsizetype selected = -1;
    const ModalAnswer user([&](QWidget& window) {
      auto* picker = qobject_cast<QFileDialog*>(&window);
      QVERIFY(picker != nullptr);
      startFolder = picker->directory().absolutePath();
      // These are the object names inside Qt's own file dialog, so they are found only when that
      // one is shown and not a native picker.
      const auto* nameEdit = picker->findChild<QLineEdit*>("fileNameEdit");
      const auto* list = picker->findChild<QListView*>("listView");
      QVERIFY(nameEdit != nullptr && list != nullptr);
      typedName = nameEdit->text();
      selected = list->selectionModel()->selectedIndexes().size();
      // Cancelling ends the blocking click and, as checked last, must leave the source path alone.
      picker->reject();
    });

    form.btnSourcePathBrowse->click();

    QVERIFY(user.Answered());
    QCOMPARE(startFolder, hasDesktop ? home.filePath("Desktop") : home.path());
    QCOMPARE(typedName, QString());
    QCOMPARE(selected, 0);
    QCOMPARE(form.tSourcePath->text(), before);
  }

  // A folder from the picker has no final "/", nor has the reserve typed here; the armed
  // timer's tick still copies into the reserve folder.
  void tickOfTheArmedTimerCopiesIntoTheReserve() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("a.pas"), "a");
    WriteFile(source.filePath("b.dpr"), "b");
    WriteFile(source.filePath("c.txt"), "c");
    const QString reserve = parent.filePath("backup");
    TMain form;
    ShowAndWait(form);
    folderAnswer_ = source.path();
    form.btnSourcePathBrowse->click();
    form.tReservePath->setText(reserve);
    form.btnStart->click();
    QVERIFY(Timer1(form).isActive());

    // QTimer::timeout is a private signal that other code cannot emit, so it is invoked by name.
    // That gives a tick without waiting out the five minutes.
    QVERIFY(QMetaObject::invokeMethod(&Timer1(form), "timeout"));

    QVERIFY(boxes_.isEmpty());
    QCOMPARE(FileNames(reserve), QStringList({"a.pas", "b.dpr"}));
    QCOMPARE(ReadFile(reserve + "/b.dpr"), QByteArray("b"));
    // One entry for each file that matched the default "dfm;pas;dpr"; c.txt has none.
    QCOMPARE(FileList(form)->size(), std::size_t{2});
  }

  // --- The About link ---

  void aboutLinkOpensItsCurrentCaption() {
    const FakeOpener opener(0);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    // The "&", "?" and the space would be split or changed if the address went through a shell or
    // were encoded; it has to arrive whole, as a single argument.
    const QString address = QStringLiteral("https://mirror.example.net/zarvok?from=about&x=1 2");
    form.lblVisitWebSite->setText(address);
    QApplication::processEvents();

    QTest::mouseClick(form.lblVisitWebSite, Qt::LeftButton);

    QTRY_VERIFY(QFileInfo::exists(opener.RecordPath()));
    // The shell creates the file before printf has filled it, so the contents are waited for as
    // well.
    QTRY_COMPARE(ReadFile(opener.RecordPath()), ("1\n" + address + "\n").toUtf8());
    QVERIFY(boxes_.isEmpty());
  }

  void aboutLinkWithoutAHandlerShowsTheErrorBox() {
    // A non-zero exit status has to be taken as a failure to open the link.
    const FakeOpener opener(3);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    const QString address = form.lblVisitWebSite->text();

    QTest::mouseClick(form.lblVisitWebSite, Qt::LeftButton);

    // No waiting here: the opener's status must be known and the box shown by the time the click
    // returns.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Error);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Error"));
    QCOMPARE(boxes_[0].text, "Can not to visit Web-site\n" + address);
  }

  // Pressed and released through the window, as the platform delivers them, so that Qt itself
  // makes the second press a double click.
  void aboutLinkOpensOncePerClick() {
    const FakeOpener opener(0);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    QApplication::processEvents();
    const QString address = form.lblVisitWebSite->text();
    // Events sent to the QWindow use its coordinates, so the centre of the label is converted
    // first.
    const QPoint link = form.lblVisitWebSite->mapTo(&form, form.lblVisitWebSite->rect().center());

    QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, link);
    // Two presses but a single run, whose one argument is the address.
    QCOMPARE(opener.Runs(), QList<QStringList>({{address}}));

    // A separate click later on counts again, so the record then holds two runs.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, link);
    QCOMPARE(opener.Runs(), QList<QStringList>({{address}, {address}}));
    QVERIFY(boxes_.isEmpty());
  }
};

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(TMainTest)
#include "window_tests.moc"
