// The program's icon and the link on the About page, on the offscreen platform.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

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
};

QTEST_MAIN(TMainAboutTest)
#include "window_about_tests.moc"
