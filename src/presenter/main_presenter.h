#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/reserving/reserving.h"
#include "presenter/failure_boxes.h"
#include "presenter/window_command_line.h"
#include "presenter/words.h"

// What the main window decides, whatever toolkit draws it: the defaults, Start/Stop and the
// locking of the inputs, the pass on each tick, FileList's life, the boxes, the close question
// and the About link. Each window is a thin view that implements MainView and calls the handlers
// below from its own events.
namespace presenter {

// The answers of the boxes, as the platform numbers its buttons.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;  // also a box closed by its own close box
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

// The controls whose texts the presenter reads and writes.
enum class Control {
  Caption,  // the window's own
  SourcePath,
  ReservePath,
  Extensions,
  StartButton,
  Title,
  BuildVersion,
  BuildDate,
};

// The window as the presenter sees it. Setting the source path to a different text must make
// the view call tSourcePathChange, as a user's edit does; the same text again must not.
class MainView {
 public:
  virtual ~MainView() = default;

  virtual std::string Text(Control control) const = 0;
  virtual void SetText(Control control, const std::string& text) = 0;
  // The interval in minutes, 1 to 60, taking in what was typed and not yet committed.
  virtual int IntervalMinutes() = 0;
  virtual void SetIntervalMinutes(int minutes) = 0;
  // The six inputs locked while reserving runs.
  virtual void EnableInputs(bool enabled) = 0;
  virtual void Minimise() = 0;
  // Sets Timer1's period and arms it when enabled, else disarms it; throws
  // std::runtime_error("Not enough timers available") when the system has no timer to give.
  virtual void SetTimer1(bool enabled, int intervalMs) = 0;
  virtual void StopTimer1() = 0;
  // Runs work from the event loop, after the current handler has returned; never once the
  // window is gone.
  virtual void Post(std::function<void()> work) = 0;

  virtual int ShowConfirmBox(const std::string& text) = 0;
  virtual void ShowErrorBox(const std::string& text) = 0;
  // The application's exception box, for an error text in English.
  virtual void ShowExceptionBox(const std::string& message) = 0;
  // The system's folder picker: the chosen folder, or nothing on Cancel.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // Opens target with its default program: what the shell returned, above 32 on success.
  virtual int ShellOpen(const std::string& target) = 0;
};

// What the exception box says for an error: an I/O error as the run-time library words its
// Windows number, anything else its own text.
std::string BoxText(const std::exception& error);

// The interval a typed text stands for: a whole number brought into 1 to 60, anything else 1.
int MinutesFromText(const std::string& text);

// True when a value ShellExecute returned means failure.
inline bool ShellFailed(int result) { return static_cast<unsigned>(result) <= 32; }

// The text of the box shown when the shell cannot open target.
std::string ShellFailureText(const std::string& errorText, const std::string& target);

class MainPresenter {
 public:
  MainPresenter(MainView& view, Words words);

  // The defaults, from the executable's full path.
  void FormCreate(const std::string& executablePath);
  // The fields the command line presets, in place of their defaults.
  void PresetFields(const window_command_line::Presets& presets);

  void btnStartClick();
  void tSourcePathChange();
  void Timer1Timer();
  void btnSourcePathBrowseClick();
  void btnReservePathBrowseClick();
  // target is the link's own text.
  void lblVisitWebSiteClick(const std::string& target);

  // Asks whether to close; Yes releases FileList and stops Timer1. True when the close may go
  // on. Every close road (close box, system menu, Exit) comes here once.
  bool FormCloseQuery();
  // The same question when the session ends: true lets it end. After a Yes the window keeps a
  // list to go on with, for another program may still cancel the end.
  bool AgreeToSessionEnd();

  // Runs body, showing what it throws in the exception box instead of letting it reach the
  // event loop.
  void ReportFailures(const std::function<void()>& body);

  const std::string& AppDir() const { return appDir_; }
  // The paths the passes collected; empty of value after a confirmed close.
  std::optional<reserving::FileList>& FileList() { return fileList_; }
  const FailureBoxes& PassFailureBoxes() const { return passFailureBoxes_; }

 private:
  void ArmTimer1(int minutes);
  void ShowPassFailure(const std::string& message);
  void PutChosenFolder(Control edit, const std::string& title);

  MainView& view_;
  Words words_;
  std::string appDir_;
  std::optional<reserving::FileList> fileList_;
  reserving::Reserver reserver_;
  FailureBoxes passFailureBoxes_;
};

}  // namespace presenter
