#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "presenter/main_presenter.h"
#include "presenter/window_command_line.h"
#include "ui_fMain.h"

class QSessionManager;

// The program's one window: the "Reserving" page with its inputs and the Start/Stop control,
// and the "About" page. The components of the form are public members under their own names.
// What the window does is decided by the presenter; the window shows it in Qt.
class TMain : public QWidget, public Ui::TMain, private presenter::MainView {
  Q_OBJECT

 public:
  // executablePath decides the default source and reserve folders.
  explicit TMain(const QString& executablePath = QCoreApplication::applicationFilePath());

  void FormCreate(const QString& executablePath);
  // The fields the command line presets, in place of their defaults.
  void PresetFields(const window_command_line::Presets& presets);
  void btnStartClick();
  void tSourcePathChange();
  void Timer1Timer();
  void btnExitClick();
  void btnSourcePathBrowseClick();
  void btnReservePathBrowseClick();
  void lblVisitWebSiteClick(QObject* sender);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TMainTest;
  friend class TMainEventLoopTest;

  void FitToFont();
  void ConnectHandlers();
  void PlaceOnScreen();
  void CommitSessionData(QSessionManager& manager);
  bool AgreeToSessionEnd();

  // presenter::MainView
  std::string Text(presenter::Control control) const override;
  void SetText(presenter::Control control, const std::string& text) override;
  int IntervalMinutes() override;
  void SetIntervalMinutes(int minutes) override;
  void EnableInputs(bool enabled) override;
  void Minimise() override;
  void SetTimer1(bool enabled, int intervalMs) override;
  void StopTimer1() override;
  void Post(std::function<void()> work) override;
  int ShowConfirmBox(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  void ShowExceptionBox(const std::string& message) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  int ShellOpen(const std::string& target) override;

  QTimer Timer1;
  presenter::MainPresenter Presenter;
  // Set when the application quits after a Yes to the session's question.
  bool SessionEnding = false;
};

// The program's icon: the desktop theme's, else the one built into the program.
QIcon ApplicationIcon();

// The program's main window, once program start has created it.
extern TMain* Main;
