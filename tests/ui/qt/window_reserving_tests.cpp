// Reserving from the main window on the offscreen platform: the pass run by the timer, the
// Start/Stop control, the source path and the folder pickers.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <optional>

#include "Dialogs.h"
#include "fMain.h"
#include "main_window_fixture.h"
#include "window_support.h"

// Lets a row carry either a chosen folder or no value at all, which stands for a cancelled picker.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using window_testing::FileNames;
using window_testing::ModalAnswer;
using window_testing::ReadFile;
using window_testing::WriteFile;

// Sets an environment variable for as long as it lives.
class EnvironmentChange {
 public:
  // The initialisers save the old state before the body overwrites it. qgetenv gives an empty
  // array both for an unset variable and for an empty one, so wasSet_ is kept to tell them apart.
  EnvironmentChange(const char* name, const QString& value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value.toUtf8());
  }
  // A variable that was not set before is removed again rather than left behind empty, since
  // programs may treat the two differently.
  ~EnvironmentChange() {
    if (wasSet_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  // A copy would restore the variable a second time, perhaps after someone else had changed it.
  EnvironmentChange(const EnvironmentChange&) = delete;
  EnvironmentChange& operator=(const EnvironmentChange&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  bool wasSet_;
  QByteArray old_;
};

}  // namespace

// Tests of the pass work on real files in temporary folders and either call the timer's handler
// directly or emit the timer's signal, so none waits for an interval. Tests of Start look at the
// timer and at the window's running or idle state separately, because the window can be running
// with no timer armed. Folder choices come from folderAnswer_ except where the real picker is
// opened.
class TMainReservingTest : public TMainTest {
  Q_OBJECT

 private slots:
  // --- The pass run by the timer ---

  void timerPassCopiesMatchingFiles() {
    QTemporaryDir source;
    QTemporaryDir parent;
    WriteFile(source.filePath("unit.pas"), "unit");
    WriteFile(source.filePath("form.dfm"), "form");
    WriteFile(source.filePath("notes.txt"), "notes");
    // The folder does not exist yet, so the pass has to create it before it can copy.
    const QString reserve = parent.filePath("reserve");
    TMain form;
    form.tSourcePath->setText(source.path() + "/");
    form.tReservePath->setText(reserve + "/");
    form.tExtensions->setText("pas;dfm");

    // Called directly, without Start, so the pass must work from the texts in the fields alone.
    form.Timer1Timer();

    QVERIFY(boxes_.isEmpty());
    // The full list is compared, so a copied notes.txt would fail the test as surely as a missing
    // file.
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
    // The parent folder is missing too. The pass does not create a chain of folders, so this path
    // makes it fail.
    form.tReservePath->setText(parent.filePath("missing/reserve"));
    form.tExtensions->setText("pas");
    // Started only to show that a failed pass leaves it running. Its first tick is a minute away,
    // well beyond the time the wait below can take.
    Timer1(form).start(60000);

    form.Timer1Timer();

    // Shown once the handler has returned, from the event loop.
    QVERIFY(boxes_.isEmpty());
    // Runs the event loop until the box has been shown or the wait times out.
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Exception);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Zarvok"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Invalid filename."));
    QVERIFY(Timer1(form).isActive());
    // The failed pass must not leave half of the path behind.
    QVERIFY(!QFileInfo::exists(parent.filePath("missing")));
  }

  // --- The Start/Stop control ---

  void startThenStop() {
    QTemporaryDir source;
    TMain form;
    ShowAndWait(form);
    form.tSourcePath->setText(source.path());

    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    CheckRunning(form);
    CheckAlwaysEnabled(form);
    QVERIFY(Timer1(form).isActive());
    // The interval field still has its default of 5 minutes, which is 300000 milliseconds.
    QCOMPARE(Timer1(form).interval(), 5 * 60000);
    QVERIFY(boxes_.isEmpty());

    // Brings the window back to its normal state first, so that the second click does not depend
    // on what Start did to the window.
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
    // Text without a number falls back to the minimum of 1, not to the 5 the box held before.
    QTest::newRow("empty reads as 1") << "" << 60000;
    QTest::newRow("letters read as 1") << "abc" << 60000;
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
    // Setting the inner editor's text directly gets round the limits on typing, so even letters
    // can be tried.
    editor->setText(text);

    // click() does not move the focus as a mouse click may, so the spin box has no loss of focus
    // to tidy its text on. Start itself has to take the text over.
    form.btnStart->click();

    QCOMPARE(Timer1(form).interval(), interval);
    // The box must show the value in use as well: an interval of 60000 means it now reads 1.
    QCOMPARE(form.seReservingInterval->value(), interval / 60000);
    QVERIFY(Timer1(form).isActive());
  }

  void startWithNothingToReserveRunsWithoutTimer_data() {
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<QString>("extensions");
    QTest::newRow("missing source folder") << false << "pas";
    QTest::newRow("empty extension text") << true << "";
  }

  // Start is accepted even when there is nothing to copy: the window goes to its running state
  // without a box, and only the timer stays off.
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
    QVERIFY(!Timer1(form).isActive());
    QVERIFY(boxes_.isEmpty());
  }

  void restartCountsAFullIntervalAgain() {
    QTemporaryDir source;
    TMain form;
    form.tSourcePath->setText(source.path());
    form.seReservingInterval->setValue(1);
    // The same button starts and stops, so these two clicks are one full run. The form is never
    // shown, and click() works on it all the same.
    form.btnStart->click();
    form.btnStart->click();
    // Nothing of the first count is kept.
    QVERIFY(!Timer1(form).isActive());
    // QTimer reports -1 for a timer that is not active.
    QCOMPARE(Timer1(form).remainingTime(), -1);

    form.btnStart->click();

    QVERIFY(Timer1(form).isActive());
    // A full interval of 60000 less 5 % is 57000, the least that may remain just after the
    // restart.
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
    // Qt refuses to start a timer from a thread other than its own, which forces the failure
    // without using up real timers.
    Timer1(form).moveToThread(&elsewhere);
    // ignoreMessage also expects the message: the test fails if either warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QObject::startTimer: "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QObject::killTimer: "));

    form.btnStart->click();

    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Exception);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Zarvok"));
    QCOMPARE(boxes_[0].text, QStringLiteral("Not enough timers available."));
    // A failed start must not leave the window half switched: the controls are back as before the
    // click.
    CheckIdle(form);
    QVERIFY(!Timer1(form).isActive());
  }

  // --- The source path and the folder pickers ---

  void sourcePathChangeEmptiesFileList() {
    TMain form;
    form.tSourcePath->setText("/data");
    FileList(form)->push_back("/data/a.pas");
    // Setting the same text again is no change, so the entry has to survive it.
    form.tSourcePath->setText("/data");
    QCOMPARE(FileList(form)->size(), std::size_t{1});

    form.tSourcePath->setFocus();
    QTest::keyClick(form.tSourcePath, Qt::Key_End);
    // The added slash names the same folder, but the comparison is by text, so "/data/" counts as
    // a new source and the list is emptied.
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
    // Choosing the folder already in the field leaves its text the same, so the list is kept, as
    // it is for a cancelled picker.
    QTest::newRow("source chosen again") << true << Chosen("/data") << "/data" << false;
    QTest::newRow("source cancelled") << true << Chosen() << "/data" << false;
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
    // The entry goes in after the source text is set, since that change would have emptied the
    // list again.
    FileList(form)->push_back("/data/a.pas");
    folderAnswer_ = chosen;

    QTest::mouseClick(forSource ? form.btnSourcePathBrowse : form.btnReservePathBrowse,
                      Qt::LeftButton);

    // The titles are compared as a whole list, so this also shows that the picker was opened just
    // once.
    QCOMPARE(folderTitles_,
             QStringList(forSource ? "Choose source folder" : "Choose reserve folder"));
    QCOMPARE(edit->text(), textAfter);
    QCOMPARE(FileList(form)->empty(), listEmptied);
  }

  void folderPickerStartsAtTheDesktop_data() {
    AddBoolRows("hasDesktop", "desktop folder", "no desktop folder");
  }

  // The real picker, looked at while it is open: it starts at the user's desktop folder, else at
  // home, with nothing preselected.
  void folderPickerStartsAtTheDesktop() {
    QFETCH(bool, hasDesktop);
    QTemporaryDir home;
    if (hasDesktop) QVERIFY(QDir(home.path()).mkdir("Desktop"));
    const EnvironmentChange homeChange("HOME", home.path());
    // Qt reads the desktop's place from user-dirs.dirs in this folder, so the real user's settings
    // must not be found here.
    const EnvironmentChange configChange("XDG_CONFIG_HOME", home.filePath(".config"));
    Dialogs::SetFolderAnswerer({});
    TMain form;
    ShowAndWait(form);
    const QString before = form.tSourcePath->text();
    QString startFolder;
    // Neither "unseen" nor the -1 below is an expected result, so the checks cannot pass on values
    // the lambda never filled in.
    QString typedName = "unseen";
    qsizetype selected = -1;
    const ModalAnswer user([&](QWidget& window) {
      auto* picker = qobject_cast<QFileDialog*>(&window);
      QVERIFY(picker != nullptr);
      startFolder = picker->directory().absolutePath();
      // These are object names inside Qt's own file dialog. A native dialog would not have such
      // children, and the check below would fail.
      const auto* nameEdit = picker->findChild<QLineEdit*>("fileNameEdit");
      const auto* list = picker->findChild<QListView*>("listView");
      QVERIFY(nameEdit != nullptr && list != nullptr);
      typedName = nameEdit->text();
      selected = list->selectionModel()->selectedIndexes().size();
      // Closes the picker as cancelled. Without it the click that opened the picker would never
      // return.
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
    // The extension field is left at its default of dfm;pas;dpr, so this file must be passed over.
    WriteFile(source.filePath("c.txt"), "c");
    const QString reserve = parent.filePath("backup");
    TMain form;
    ShowAndWait(form);
    // The picker is answered during the click on the next line, so the folder is set beforehand.
    folderAnswer_ = source.path();
    form.btnSourcePathBrowse->click();
    form.tReservePath->setText(reserve);
    form.btnStart->click();
    QVERIFY(Timer1(form).isActive());

    // Emits the timer's own signal instead of waiting five minutes, so the connection from the
    // timer to the pass is tested along with the pass.
    QVERIFY(QMetaObject::invokeMethod(&Timer1(form), "timeout"));

    QVERIFY(boxes_.isEmpty());
    QCOMPARE(FileNames(reserve), QStringList({"a.pas", "b.dpr"}));
    QCOMPARE(ReadFile(reserve + "/b.dpr"), QByteArray("b"));
    // The list holds the two matching files and not c.txt.
    QCOMPARE(FileList(form)->size(), std::size_t{2});
  }
};

// The tests run one after another in a single process, so changes to the environment have to be
// undone by the test that makes them.
QTEST_MAIN(TMainReservingTest)
#include "window_reserving_tests.moc"
