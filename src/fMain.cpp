#include "fMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "ClewIO.h"
#include "Dialogs.h"
#include "core/exception_text.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zarvok_version.h"

TMain* Main = nullptr;

// Resources of a static library are registered by hand, and only from the global namespace.
static void RegisterIconResources() { Q_INIT_RESOURCE(zarvok); }

namespace {

const QString BuildVersion = QStringLiteral(ZARVOK_VERSION);
const QString BuildDate = QStringLiteral(ZARVOK_BUILD_DATE);

// The caption of btnStart is the state, in the user's language.
QString StartCaption() { return TMain::tr("Start!"); }
QString StopCaption() { return TMain::tr("Stop"); }

constexpr int MillisecondsPerMinute = 60000;

// Minimise and close, no maximise: the window has nothing to show in more room.
constexpr Qt::WindowFlags WindowButtons = Qt::Window | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                          Qt::WindowCloseButtonHint;

// The sizes of the icon built into the program.
constexpr std::array IconSizes{16, 24, 32, 48, 64, 128, 256};

// Outer size the window was drawn for; the desktop's font may need more.
constexpr QSize DesignedSize(368, 266);

// The title was drawn at 18 points over a window font of 8 points.
constexpr qreal TitleScale = 18.0 / 8.0;

// The box shows an I/O error as the run-time library words its Windows number.
QString BoxText(const std::exception& error) {
  if (const auto* io = dynamic_cast<const platform::Error*>(&error)) {
    return QString::fromStdString(core::IoErrorText(platform::WindowsErrorNumber(io->Code())));
  }
  return QString::fromStdString(error.what());
}

// Qt must never see an exception: the handler that Qt called shows it in the application's
// exception box, and the event loop goes on.
template <typename Body>
void ReportFailures(Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    Dialogs::ShowExceptionBox(BoxText(error));
  }
}

}  // namespace

TMain::TMain(const QString& executablePath) : QWidget(nullptr, WindowButtons) {
  setupUi(this);
  FitToFont();
  ConnectHandlers();
  FormCreate(executablePath);
  PlaceOnScreen();
}

void TMain::FitToFont() {
  QFont titleFont = lblTitle->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * TitleScale);
  lblTitle->setFont(titleFont);

  // As narrow as "..." allows and at least as wide as an edit is high, like the square buttons
  // the window was drawn with.
  const int editHeight = tSourcePath->sizeHint().height();
  for (QPushButton* browse : {btnSourcePathBrowse, btnReservePathBrowse}) {
    const QFontMetrics metrics = browse->fontMetrics();
    const int captionWidth = metrics.horizontalAdvance(browse->text()) + metrics.height();
    browse->setFixedWidth(std::max(captionWidth, editHeight));
  }
}

void TMain::ConnectHandlers() {
  connect(btnStart, &QPushButton::clicked, this, &TMain::btnStartClick);
  connect(btnExit, &QPushButton::clicked, this, &TMain::btnExitClick);
  connect(btnSourcePathBrowse, &QPushButton::clicked, this, &TMain::btnSourcePathBrowseClick);
  connect(btnReservePathBrowse, &QPushButton::clicked, this, &TMain::btnReservePathBrowseClick);
  connect(tSourcePath, &QLineEdit::textChanged, this, &TMain::tSourcePathChange);
  connect(&Timer1, &QTimer::timeout, this, &TMain::Timer1Timer);
  connect(lblVisitWebSite, &LinkLabel::activated, this,
          [this] { lblVisitWebSiteClick(lblVisitWebSite); });
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TMain::CommitSessionData,
          Qt::DirectConnection);
}

void TMain::PlaceOnScreen() {
  // The window manager's frame is unknown until the window is shown, so the designed outer
  // size becomes the inner one.
  const QSize inner = DesignedSize.expandedTo(minimumSizeHint());
  setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, inner,
                                  screen()->availableGeometry()));
}

void TMain::FormCreate(const QString& executablePath) {
  lblBuildVersion->setText(tr("Build: %1").arg(BuildVersion));
  lblBuildDate->setText(tr("Build Date: %1").arg(BuildDate));
  lblTitle->setText(QCoreApplication::applicationName());
  AppDir = QString::fromStdString(platform::FolderPart(executablePath.toStdString()));
  setWindowTitle(QCoreApplication::applicationName());
  FileList.emplace();
  tSourcePath->setText(AppDir);
  tReservePath->setText(AppDir + "__" + lblTitle->text() + "/");
}

void TMain::PresetFields(const window_command_line::Presets& presets) {
  if (presets.source) tSourcePath->setText(QString::fromStdString(*presets.source));
  if (presets.reserve) tReservePath->setText(QString::fromStdString(*presets.reserve));
  if (presets.extensions) tExtensions->setText(QString::fromStdString(*presets.extensions));
  if (presets.minutes) seReservingInterval->setValue(*presets.minutes);
}

void TMain::FormCloseQuery(bool& canClose) {
  switch (Dialogs::ShowConfirmBox(tr("Do you want to close %1?").arg(lblTitle->text()))) {
    case Dialogs::IdYes:
      FileList.reset();
      Timer1.stop();
      canClose = true;
      break;
    case Dialogs::IdNo:
      canClose = false;
      break;
    default:
      break;
  }
}

void TMain::closeEvent(QCloseEvent* event) {
  // The session's question was asked and answered Yes already.
  if (SessionEnding) {
    event->accept();
    return;
  }
  bool canClose = true;
  ReportFailures([&] { FormCloseQuery(canClose); });
  event->setAccepted(canClose);
}

void TMain::CommitSessionData(QSessionManager& manager) {
  ReportFailures([&] {
    if (!manager.allowsInteraction()) return;
    const bool agreed = AgreeToSessionEnd();
    manager.release();
    if (!agreed) manager.cancel();
  });
}

bool TMain::AgreeToSessionEnd() {
  bool canClose = true;
  FormCloseQuery(canClose);
  // The window stays open after a Yes until the session really ends, and for good when another
  // program cancels the log-out: it needs a list to go on with.
  if (canClose && !FileList) FileList.emplace();
  // The session ends by quitting the application, which closes the window once more; that close
  // must not ask again. Any other close still asks, for the log-out may have been cancelled.
  if (canClose)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
  return canClose;
}

void TMain::btnExitClick() {
  ReportFailures([this] { close(); });
}

void TMain::btnStartClick() {
  ReportFailures([this] {
    // A typed interval counts even when the spin box still has the focus.
    seReservingInterval->interpretText();
    if (btnStart->text() == StartCaption()) {
      ArmTimer1();
      btnStart->setText(StopCaption());
      setWindowState(windowState() | Qt::WindowMinimized);
    } else {
      btnStart->setText(StartCaption());
      Timer1.stop();
    }
    EnableInputs(btnStart->text() != StopCaption());
  });
}

void TMain::ArmTimer1() {
  const bool canReserve =
      platform::FolderExists(tSourcePath->text().toStdString()) && !tExtensions->text().isEmpty();
  Timer1.setInterval(seReservingInterval->value() * MillisecondsPerMinute);
  if (!canReserve) {
    Timer1.stop();
    return;
  }
  Timer1.start();
  // A timer Qt could not start reads as active, but with the id 0.
  if (Timer1.timerId() <= 0) {
    Timer1.stop();
    throw std::runtime_error("Not enough timers available");
  }
}

void TMain::EnableInputs(bool enabled) {
  const std::array<QWidget*, 6> inputs{tSourcePath,         tReservePath,
                                       tExtensions,         seReservingInterval,
                                       btnSourcePathBrowse, btnReservePathBrowse};
  for (QWidget* input : inputs) input->setEnabled(enabled);
}

void TMain::tSourcePathChange() {
  ReportFailures([this] { FileList->clear(); });
}

// Qt fires a timer again only once its handler has returned, and the ticks must go on while a
// box is open. So the box is shown from the event loop instead, and not at all once the window is
// gone.
void TMain::Timer1Timer() {
  try {
    Reserver.RunPass(tSourcePath->text().toStdString(), tReservePath->text().toStdString(),
                     tExtensions->text().toStdString(), *FileList, {}, {false, {}});
  } catch (const std::exception& error) {
    QMetaObject::invokeMethod(
        this, [this, message = BoxText(error).toStdString()] { ShowPassFailure(message); },
        Qt::QueuedConnection);
  }
}

void TMain::ShowPassFailure(const std::string& message) {
  ReportFailures([&] {
    for (auto text = PassFailureBoxes.Failed(message); text; text = PassFailureBoxes.Closed())
      Dialogs::ShowExceptionBox(QString::fromStdString(*text));
  });
}

void TMain::btnSourcePathBrowseClick() {
  ReportFailures([this] { PutChosenFolder(tSourcePath, tr("Choose source folder")); });
}

void TMain::btnReservePathBrowseClick() {
  ReportFailures([this] { PutChosenFolder(tReservePath, tr("Choose reserve folder")); });
}

void TMain::PutChosenFolder(QLineEdit* edit, const QString& title) {
  if (const auto folder = Dialogs::ChooseFolder(this, title)) edit->setText(*folder);
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) SessionEnding = true;
  return QWidget::eventFilter(watched, event);
}

void TMain::lblVisitWebSiteClick(QObject* sender) {
  ReportFailures([sender] {
    const auto* link = qobject_cast<const QLabel*>(sender);
    ShellOpenTarget(link->text(), tr("Can not to visit Web-site"));
  });
}

QIcon ApplicationIcon() {
  RegisterIconResources();
  QIcon builtIn;
  for (const int size : IconSizes)
    builtIn.addFile(QStringLiteral(":/icons/%1x%1/zarvok.png").arg(size), QSize(size, size));
  return QIcon::fromTheme(QStringLiteral("zarvok"), builtIn);
}
