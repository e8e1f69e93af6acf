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
#include <utility>

#include "ClewIO.h"
#include "Dialogs.h"

TMain* Main = nullptr;

// Resources of a static library are registered by hand, and only from the global namespace.
static void RegisterIconResources() { Q_INIT_RESOURCE(zarvok); }

namespace {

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

constexpr int SwShow = 5;

std::string Utf8(const QString& text) { return text.toStdString(); }

// The window's words in the user's language.
presenter::Words TranslatedWords() {
  return presenter::TranslatedWords(
      [](const char* context, const char* source) {
        return Utf8(QCoreApplication::translate(context, source));
      },
      Utf8(QCoreApplication::applicationName()));
}

}  // namespace

TMain::TMain(const QString& executablePath)
    : QWidget(nullptr, WindowButtons), Presenter(*this, TranslatedWords()) {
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
  Presenter.FormCreate(Utf8(executablePath));
}

void TMain::PresetFields(const window_command_line::Presets& presets) {
  Presenter.PresetFields(presets);
}

void TMain::closeEvent(QCloseEvent* event) {
  // The session's question was asked and answered Yes already.
  if (SessionEnding) {
    event->accept();
    return;
  }
  event->setAccepted(Presenter.FormCloseQuery());
}

void TMain::CommitSessionData(QSessionManager& manager) {
  Presenter.ReportFailures([&] {
    if (!manager.allowsInteraction()) return;
    const bool agreed = AgreeToSessionEnd();
    manager.release();
    if (!agreed) manager.cancel();
  });
}

bool TMain::AgreeToSessionEnd() {
  const bool agreed = Presenter.AgreeToSessionEnd();
  // The session ends by quitting the application, which closes the window once more; that close
  // must not ask again. Any other close still asks, for the log-out may have been cancelled.
  if (agreed)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
  return agreed;
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) SessionEnding = true;
  return QWidget::eventFilter(watched, event);
}

void TMain::btnExitClick() {
  Presenter.ReportFailures([this] { close(); });
}

void TMain::btnStartClick() { Presenter.btnStartClick(); }

void TMain::tSourcePathChange() { Presenter.tSourcePathChange(); }

void TMain::Timer1Timer() { Presenter.Timer1Timer(); }

void TMain::btnSourcePathBrowseClick() { Presenter.btnSourcePathBrowseClick(); }

void TMain::btnReservePathBrowseClick() { Presenter.btnReservePathBrowseClick(); }

void TMain::lblVisitWebSiteClick(QObject* sender) {
  const auto* link = qobject_cast<const QLabel*>(sender);
  Presenter.lblVisitWebSiteClick(Utf8(link->text()));
}

std::string TMain::Text(presenter::Control control) const {
  using presenter::Control;
  switch (control) {
    case Control::Caption:
      return Utf8(windowTitle());
    case Control::SourcePath:
      return Utf8(tSourcePath->text());
    case Control::ReservePath:
      return Utf8(tReservePath->text());
    case Control::Extensions:
      return Utf8(tExtensions->text());
    case Control::StartButton:
      return Utf8(btnStart->text());
    case Control::Title:
      return Utf8(lblTitle->text());
    case Control::BuildVersion:
      return Utf8(lblBuildVersion->text());
    case Control::BuildDate:
      return Utf8(lblBuildDate->text());
  }
  return {};
}

void TMain::SetText(presenter::Control control, const std::string& text) {
  using presenter::Control;
  const QString value = QString::fromStdString(text);
  switch (control) {
    case Control::Caption:
      return setWindowTitle(value);
    case Control::SourcePath:
      return tSourcePath->setText(value);
    case Control::ReservePath:
      return tReservePath->setText(value);
    case Control::Extensions:
      return tExtensions->setText(value);
    case Control::StartButton:
      return btnStart->setText(value);
    case Control::Title:
      return lblTitle->setText(value);
    case Control::BuildVersion:
      return lblBuildVersion->setText(value);
    case Control::BuildDate:
      return lblBuildDate->setText(value);
  }
}

int TMain::IntervalMinutes() {
  seReservingInterval->interpretText();
  return seReservingInterval->value();
}

void TMain::SetIntervalMinutes(int minutes) { seReservingInterval->setValue(minutes); }

void TMain::EnableInputs(bool enabled) {
  const std::array<QWidget*, 6> inputs{tSourcePath,         tReservePath,
                                       tExtensions,         seReservingInterval,
                                       btnSourcePathBrowse, btnReservePathBrowse};
  for (QWidget* input : inputs) input->setEnabled(enabled);
}

void TMain::Minimise() { setWindowState(windowState() | Qt::WindowMinimized); }

void TMain::SetTimer1(bool enabled, int intervalMs) {
  Timer1.setInterval(intervalMs);
  if (!enabled) {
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

void TMain::StopTimer1() { Timer1.stop(); }

// Queued with the window as context: dropped once the window is gone.
void TMain::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

int TMain::ShowConfirmBox(const std::string& text) {
  return Dialogs::ShowConfirmBox(QString::fromStdString(text));
}

void TMain::ShowErrorBox(const std::string& text) {
  Dialogs::ShowErrorBox(QString::fromStdString(text));
}

void TMain::ShowExceptionBox(const std::string& message) {
  Dialogs::ShowExceptionBox(QString::fromStdString(message));
}

std::optional<std::string> TMain::ChooseFolder(const std::string& title) {
  const auto folder = Dialogs::ChooseFolder(this, QString::fromStdString(title));
  if (!folder) return std::nullopt;
  return Utf8(*folder);
}

int TMain::ShellOpen(const std::string& target) {
  return ShellRunFile(QString::fromStdString(target), QString(), QString(), SwShow);
}

QIcon ApplicationIcon() {
  RegisterIconResources();
  QIcon builtIn;
  for (const int size : IconSizes)
    builtIn.addFile(QStringLiteral(":/icons/%1x%1/zarvok.png").arg(size), QSize(size, size));
  return QIcon::fromTheme(QStringLiteral("zarvok"), builtIn);
}
