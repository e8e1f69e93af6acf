#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "presenter/main_presenter.h"
#include "presenter/window_command_line.h"

// The program's one window on Windows: a dialog from the resources, with the "Reserving" and
// "About" pages, showing what the presenter decides.
class MainWindow : private presenter::MainView {
 public:
  MainWindow(HINSTANCE instance, const window_command_line::Presets& presets);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs the message loop until the window has closed; the program's exit status.
  int Run();

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void FormCreate();
  void ShowPage(int page);
  void OnCommand(int id, int code);
  INT_PTR OnNotify(const NMHDR& header);
  INT_PTR OnColourStatic(HDC dc, HWND control);
  void CloseQuery();
  void Answer(INT_PTR result);
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }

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

  HINSTANCE instance_;
  window_command_line::Presets presets_;
  HWND dialog_ = nullptr;
  HFONT titleFont_ = nullptr;
  HFONT linkFont_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  presenter::MainPresenter presenter_;
  std::deque<std::function<void()>> posted_;
  // The session's question was answered Yes and the session ends: close without asking again.
  bool sessionEnding_ = false;
};
