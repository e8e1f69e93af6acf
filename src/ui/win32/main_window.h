#pragma once

#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "presenter/main_presenter.h"
#include "presenter/window_command_line.h"
#include "ui/win32/dialog_layout.h"
#include "ui/win32/translations.h"

// The program's one window on Windows: a dialog from the resources with a page control and the
// "Reserving" and "About" pages, each a dialog of its own, showing what the presenter decides.
class MainWindow : private presenter::MainView {
 public:
  MainWindow(HINSTANCE instance, const window_command_line::Presets& presets);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs the message loop until the window has closed; the program's exit status.
  int Run();

 private:
  static constexpr UINT_PTR Timer1Id = 1;
  // Work posted from a handler, run by the message loop.
  static constexpr UINT PostedWork = WM_APP;

  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK LinkProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void FormCreate();
  void CreatePages();
  void TranslateLayout();
  void ApplyDpi(UINT dpi);
  void LoadIcons(UINT dpi);
  void ShowPage(int page);
  void OnCommand(int id, int code);
  INT_PTR OnNotify(const NMHDR& header);
  void OpenLink();
  void CloseQuery();
  void Answer(INT_PTR result);
  HWND Item(int id) const;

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
  Translations translations_;
  presenter::Translate translate_;
  HWND dialog_ = nullptr;
  std::array<HWND, 2> pages_{};
  DialogLayout layout_;
  // The dialog's font as the window was laid out in it.
  LOGFONTW designedFont_{};
  HFONT font_ = nullptr;
  HFONT titleFont_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  presenter::MainPresenter presenter_;
  std::deque<std::function<void()>> posted_;
  // The session's question was answered Yes and the session ends: close without asking again.
  bool sessionEnding_ = false;
};
