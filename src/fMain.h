#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "core/reserving.h"
#include "failure_boxes.h"
#include "ui_fMain.h"
#include "window_command_line.h"

class QSessionManager;

// The program's one window: the "Reserving" page with its inputs and the Start/Stop control,
// and the "About" page. The components of the form are public members under their own names.
class TMain : public QWidget, public Ui::TMain {
  Q_OBJECT

 public:
  // executablePath decides the default source and reserve folders.
  explicit TMain(const QString& executablePath = QCoreApplication::applicationFilePath());

  void FormCreate(const QString& executablePath);
  // The fields the command line presets, in place of their defaults.
  void PresetFields(const window_command_line::Presets& presets);
  void FormCloseQuery(bool& canClose);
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
  void ArmTimer1();
  void EnableInputs(bool enabled);
  void PutChosenFolder(QLineEdit* edit, const QString& title);
  void CommitSessionData(QSessionManager& manager);
  bool AgreeToSessionEnd();
  void ShowPassFailure(const std::string& message);

  QTimer Timer1;
  std::optional<reserving::FileList> FileList;
  QString AppDir;
  reserving::Reserver Reserver;
  FailureBoxes PassFailureBoxes;
  // Set when the application quits after a Yes to the session's question.
  bool SessionEnding = false;
};

// The program's icon: the desktop theme's, else the one built into the program.
QIcon ApplicationIcon();

// The program's main window, once program start has created it.
extern TMain* Main;
