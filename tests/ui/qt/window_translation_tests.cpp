// The window in the user's language: English, the source texts, under the C locale and English
// locales; Russian, with Qt's own texts, under a Russian locale. CTest runs this once per locale
// and says through ZARVOK_TEST_LANGUAGE which texts to expect.

#include <QAccessible>
#include <QApplication>
#include <QtTest>

#include "Dialogs.h"
#include "fMain.h"
#include "main_window_fixture.h"
#include "translations.h"
#include "zarvok_version.h"

namespace {

// The match is exact and case-sensitive: an unset variable, or a value such as "ru_RU", selects
// the English texts.
bool ExpectRussian() { return qEnvironmentVariable("ZARVOK_TEST_LANGUAGE") == "ru"; }

}  // namespace

// The slots build their own TMain, or call Dialogs directly, and compare what is shown with one of
// two texts picked by ExpectRussian(). A slot with a _data twin runs once per row. Q_OBJECT in a
// .cpp file is why the .moc is included at the end.
class TMainTranslationTest : public TMainTest {
  Q_OBJECT

 public:
  // QTEST_MAIN creates the application before this object, so instance() is not null here, and the
  // translators are in place before a test builds its window.
  TMainTranslationTest() { InstallTranslations(*QCoreApplication::instance()); }

 private slots:
  // QFETCH finds a column by name and type, so both must match in windowTexts(). The first column
  // holds object names, not texts.
  void windowTexts_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("source") << "lblSourcePath"
                            << "Source Path:"
                            << "Исходная папка:";
    QTest::newRow("reserve") << "lblReservePath"
                             << "Reserve Path:"
                             << "Резервная папка:";
    QTest::newRow("extensions") << "lblExtensions"
                                << "File Extensions To Reserving:"
                                << "Расширения файлов для резервирования:";
    QTest::newRow("interval") << "lblReservingInterval"
                              << "Reserving Interval (min):"
                              << "Интервал резервирования (мин):";
    QTest::newRow("start") << "btnStart"
                           << "Start!"
                           << "Старт!";
    QTest::newRow("exit") << "btnExit"
                          << "Exit"
                          << "Выход";
    QTest::newRow("freeware") << "lblFreeware"
                              << "Freeware"
                              << "Бесплатная программа";
  }

  void windowTexts() {
    QFETCH(QString, object);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    const TMain form;
    // Searching for a plain QObject lets one test serve labels and buttons alike; "text" is then
    // read by property name, and a missing property would compare as an empty string.
    const QObject* shown = form.findChild<QObject*>(object);
    QVERIFY(shown != nullptr);
    QCOMPARE(shown->property("text").toString(), ExpectRussian() ? russian : english);
  }

  void pagesAndNames() {
    const TMain form;
    const bool ru = ExpectRussian();
    QCOMPARE(form.PageControl1->tabText(0), ru ? "Резервирование" : "Reserving");
    QCOMPARE(form.PageControl1->tabText(1), ru ? "О программе" : "About");
    // The accessible name is what a screen reader speaks. It is separate from the button's text,
    // so it needs its own translation.
    QCOMPARE(
        QAccessible::queryAccessibleInterface(form.btnSourcePathBrowse)->text(QAccessible::Name),
        ru ? "Выбрать исходную папку" : "Choose the source folder");
    // The parentheses matter: + binds tighter than ?:, so without them the version would be
    // appended to the English text alone.
    QCOMPARE(form.lblBuildVersion->text(), (ru ? "Сборка: " : "Build: ") + QString(ZARVOK_VERSION));
    // What is no text of ours stays as it is.
    QCOMPARE(form.lblTitle->text(), QStringLiteral("Zarvok"));
    QCOMPARE(form.btnReservePathBrowse->text(), QStringLiteral("..."));
    QCOMPARE(form.tExtensions->text(), QStringLiteral("dfm;pas;dpr"));
  }

  // Longer words widen the window rather than lose their ends.
  void noTextIsCutOff() {
    TMain form;
    // Widths mean something once the layout has run, hence the wait before measuring.
    ShowAndWait(form);
    for (const QLabel* label : form.TabSheet_Reserving->findChildren<QLabel*>())
      QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->objectName()));
    for (const QPushButton* button : {form.btnStart, form.btnExit})
      QVERIFY2(button->width() >= button->minimumSizeHint().width(),
               qPrintable(button->objectName()));
  }

  void closeQuestionAndRunningCaption() {
    TMain form;
    const bool ru = ExpectRussian();
    // No keeps the close from going through, and the same form is used for the Start clicks below.
    confirmAnswer_ = Dialogs::IdNo;

    form.close();
    form.btnStart->click();

    // Counted after both actions, so it also shows that Start raised no box. A failed QCOMPARE
    // returns at once, which guards the boxes_[0] reads.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].caption, ru ? "Подтверждение" : "Confirm");
    QCOMPARE(boxes_[0].text, ru ? "Вы хотите закрыть Zarvok?" : "Do you want to close Zarvok?");
    QCOMPARE(form.btnStart->text(), ru ? "Стоп" : "Stop");
    form.btnStart->click();
    QCOMPARE(form.btnStart->text(), ru ? "Старт!" : "Start!");
  }

  void errorBoxes_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("named") << "Invalid filename"
                           << "Invalid filename."
                           << "Недопустимое имя файла.";
    // The number has to survive translation: 1921 goes in and comes out inside either sentence,
    // with a full stop added.
    QTest::newRow("numbered") << "I/O error 1921"
                              << "I/O error 1921."
                              << "Ошибка ввода-вывода 1921.";
  }

  void errorBoxes() {
    QFETCH(QString, message);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    Dialogs::ShowExceptionBox(message);

    // Holds for each row only if boxes_ starts empty every time.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, ExpectRussian() ? russian : english);
  }

  // Qt's dialogs, such as the folder chooser, speak the same language.
  void qtsOwnTexts() {
    // translate() returns the source text when no translator knows it, so "Cancel" needs no
    // catalogue, while "Отмена" proves Qt's own was loaded.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
             ExpectRussian() ? "Отмена" : "Cancel");
  }
};

QTEST_MAIN(TMainTranslationTest)
#include "window_translation_tests.moc"
