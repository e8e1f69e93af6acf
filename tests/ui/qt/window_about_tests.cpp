// The program's icon and the link on the About page, on the offscreen platform.

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "Dialogs.h"
#include "fMain.h"
#include "main_window_fixture.h"
#include "window_support.h"

namespace {

using window_testing::ReadFile;
using window_testing::WriteFile;

// Puts a fake xdg-open first on PATH for as long as it lives; each run of the fake appends its
// argument count and arguments, one to a line, to a file and exits with the given status.
class FakeOpener {
 public:
  explicit FakeOpener(int exitStatus) : oldPath_(qgetenv("PATH")) {
    const QString script = folder_.filePath("xdg-open");
    WriteFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '%1'\nexit %2\n")
                          .arg(RecordPath())
                          .arg(exitStatus)
                          .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", folder_.path().toUtf8() + ":" + oldPath_);
  }
  ~FakeOpener() { qputenv("PATH", oldPath_); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  QString RecordPath() const { return folder_.filePath("arguments"); }

  // The arguments of each run, in the order of the runs.
  QList<QStringList> Runs() const {
    QStringList lines = QString::fromUtf8(ReadFile(RecordPath())).split('\n');
    lines.removeLast();  // after the final newline
    QList<QStringList> runs;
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

// Looks icons up in the given folders only, with the given theme, for as long as it lives.
class IconThemeChange {
 public:
  IconThemeChange(const QString& folder, const QString& theme)
      : oldPaths_(QIcon::themeSearchPaths()), oldTheme_(QIcon::themeName()) {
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

// WCAG's contrast ratio of two colours, from 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double channel) {
      return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
  };
  const double first = luminance(a);
  const double second = luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The application's palette for as long as it lives.
class PaletteChange {
 public:
  explicit PaletteChange(const QPalette& palette) : old_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~PaletteChange() { QApplication::setPalette(old_); }
  PaletteChange(const PaletteChange&) = delete;
  PaletteChange& operator=(const PaletteChange&) = delete;

 private:
  QPalette old_;
};

}  // namespace

class TMainAboutTest : public TMainTest {
  Q_OBJECT

 private slots:
  void iconComesFromTheThemeElseIsBuiltIn_data() {
    AddBoolRows("themeHasIt", "theme has it", "theme lacks it");
  }

  void iconComesFromTheThemeElseIsBuiltIn() {
    QFETCH(bool, themeHasIt);
    QTemporaryDir icons;
    const QString theme = icons.filePath("test");
    QVERIFY(QDir().mkpath(theme + "/32x32/apps"));
    WriteFile(theme + "/index.theme",
              "[Icon Theme]\nName=test\nDirectories=32x32/apps\n\n"
              "[32x32/apps]\nSize=32\nType=Fixed\n");
    if (themeHasIt)
      QVERIFY(QFile::copy(":/icons/32x32/zarvok.png", theme + "/32x32/apps/zarvok.png"));
    const IconThemeChange change(icons.path(), "test");

    const QIcon icon = ApplicationIcon();

    QVERIFY(!icon.isNull());
    QCOMPARE(icon.name(), themeHasIt ? QStringLiteral("zarvok") : QString());
    if (themeHasIt) return;
    // Every size as a picture of its own, so that no SVG support is needed.
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
      QVERIFY2(icon.availableSizes().contains(QSize(side, side)),
               qPrintable(QString::number(side)));
      QCOMPARE(icon.pixmap(QSize(side, side), 1.0).size(), QSize(side, side));
    }
  }

  // --- The About link ---

  void aboutLinkOpensItsCurrentCaption() {
    const FakeOpener opener(0);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    const QString address = QStringLiteral("https://mirror.example.net/zarvok?from=about&x=1 2");
    form.lblVisitWebSite->setText(address);
    QApplication::processEvents();

    QTest::mouseClick(form.lblVisitWebSite, Qt::LeftButton);

    QTRY_VERIFY(QFileInfo::exists(opener.RecordPath()));
    QTRY_COMPARE(ReadFile(opener.RecordPath()), ("1\n" + address + "\n").toUtf8());
    QVERIFY(boxes_.isEmpty());
  }

  void aboutLinkWithoutAHandlerShowsTheErrorBox() {
    const FakeOpener opener(3);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    const QString address = form.lblVisitWebSite->text();

    QTest::mouseClick(form.lblVisitWebSite, Qt::LeftButton);

    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, Dialogs::BoxKind::Error);
    QCOMPARE(boxes_[0].caption, QStringLiteral("Error"));
    QCOMPARE(boxes_[0].text, "Can not to visit Web-site\n" + address);
  }

  // The link opens only for a press and a release both on it. Sent to the widgets as Qt delivers
  // them: a release goes where its press went, wherever the pointer is by then, and a link may
  // also get a release whose press went elsewhere (to a box closed meanwhile).
  void aboutLinkOpensOnlyWhenPressedAndReleasedOnIt_data() {
    QTest::addColumn<bool>("pressedOnLink");
    QTest::addColumn<bool>("releasedOnLink");
    QTest::newRow("pressed and released on it") << true << true;
    QTest::newRow("dragged off before the release") << true << false;
    QTest::newRow("released on it after a press elsewhere") << false << true;
  }

  void aboutLinkOpensOnlyWhenPressedAndReleasedOnIt() {
    QFETCH(bool, pressedOnLink);
    QFETCH(bool, releasedOnLink);
    const FakeOpener opener(0);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    QApplication::processEvents();
    QLabel* link = form.lblVisitWebSite;
    const QPoint onLink = link->rect().center();

    if (pressedOnLink) {
      QTest::mousePress(link, Qt::LeftButton, {}, onLink);
    } else {
      QTest::mousePress(form.TabSheet_About, Qt::LeftButton, {}, QPoint(1, 1));
    }
    QTest::mouseRelease(link, Qt::LeftButton, {}, releasedOnLink ? onLink : QPoint(-10, -10));
    QApplication::processEvents();

    const bool opens = pressedOnLink && releasedOnLink;
    QCOMPARE(opener.Runs().size(), opens ? 1 : 0);
    QVERIFY(boxes_.isEmpty());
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
    const QPoint link = form.lblVisitWebSite->mapTo(&form, form.lblVisitWebSite->rect().center());

    QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, link);
    QCOMPARE(opener.Runs(), QList<QStringList>({{address}}));

    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, link);
    QCOMPARE(opener.Runs(), QList<QStringList>({{address}, {address}}));
    QVERIFY(boxes_.isEmpty());
  }

  // Both "..." buttons keep their caption; screen readers tell them apart by name.
  void browseButtonsAreNamedForScreenReaders_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("source") << "btnSourcePathBrowse"
                            << "Choose the source folder"
                            << "Source Path";
    QTest::newRow("reserve") << "btnReservePathBrowse"
                             << "Choose the reserve folder"
                             << "Reserve Path";
  }

  void browseButtonsAreNamedForScreenReaders() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, path);
    const TMain form;
    auto* browse = form.findChild<QPushButton*>(button);
    QCOMPARE(browse->text(), QStringLiteral("..."));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(browse);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QVERIFY2(accessible->text(QAccessible::Description).endsWith(path),
             qPrintable(accessible->text(QAccessible::Description)));
    QCOMPARE(browse->toolTip(), name);
  }

  void linkIsAnnouncedAsALinkThatCanBePressed() {
    const FakeOpener opener(0);
    TMain form;
    const QString address = QStringLiteral("https://mirror.example.net/zarvok");
    form.lblVisitWebSite->setText(address);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form.lblVisitWebSite);
    QCOMPARE(accessible->role(), QAccessible::Link);
    QCOMPARE(accessible->text(QAccessible::Name), address);
    QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
    QVERIFY(accessible->state().focusable);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    actions->doAction(QAccessibleActionInterface::pressAction());

    QCOMPARE(opener.Runs(), QList<QStringList>({{address}}));
    QVERIFY(boxes_.isEmpty());
  }

  // The About page's tab bar, then the link; the Reserving page keeps its own order.
  void linkIsReachedWithTab() {
    TMain form;
    ShowAndWait(form);
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    form.PageControl1->tabBar()->setFocus();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), form.lblVisitWebSite);
  }

  void linkOpensOncePerKeyPress_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }

  // A key held down repeats its press; only the first opens the link.
  void linkOpensOncePerKeyPress() {
    QFETCH(int, key);
    const FakeOpener opener(0);
    TMain form;
    ShowAndWait(form);
    form.PageControl1->setCurrentWidget(form.TabSheet_About);
    form.lblVisitWebSite->setFocus();
    const QString address = form.lblVisitWebSite->text();
    const auto k = static_cast<Qt::Key>(key);

    QTest::keyPress(form.lblVisitWebSite, k);
    QKeyEvent repeat(QEvent::KeyPress, k, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(form.lblVisitWebSite, &repeat);
    QTest::keyRelease(form.lblVisitWebSite, k);
    QTest::keyClick(form.lblVisitWebSite, Qt::Key_A);

    QCOMPARE(opener.Runs(), QList<QStringList>({{address}}));
  }

  void linkColourComesFromThePalette_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("link");
    // Qt's own light palette, and a dark desktop theme's.
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(0x00, 0x00, 0xff);
    QTest::newRow("dark") << QColor(0x24, 0x24, 0x24) << QColor(0x78, 0xae, 0xed);
  }

  void linkColourComesFromThePalette() {
    QFETCH(QColor, window);
    QFETCH(QColor, link);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
    palette.setColor(QPalette::Link, link);
    for (const bool before : {true, false}) {
      // The theme may change before the window opens or while it is open.
      std::optional<PaletteChange> change;
      if (before) change.emplace(palette);
      TMain form;
      if (!before) change.emplace(palette);
      QApplication::processEvents();
      const QLabel& label = *form.lblVisitWebSite;
      const QColor shown = label.palette().color(label.foregroundRole());
      QCOMPARE(shown, link);
      const QColor background = label.palette().color(label.backgroundRole());
      QVERIFY2(Contrast(shown, background) >= 4.5,
               qPrintable(QString::number(Contrast(shown, background))));
    }
  }
};

QTEST_MAIN(TMainAboutTest)
#include "window_about_tests.moc"
