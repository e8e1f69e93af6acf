/*
 * Drives the main window through MainView: it fills the fields, arms and stops the timer, runs a
 * pass on a tick and asks before closing. Whether reserving runs is kept in no flag but in the
 * Start button's text. The handlers share fileList_: FormCreate makes it, a changed source path
 * empties it, each pass is handed it, and a Yes to the close question drops it. FormCreate has to
 * run before PresetFields, or its defaults would overwrite the presets.
 */
#include "presenter/main_presenter.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "core/text/exception_text.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "zarvok_version.h"

namespace presenter {

namespace {

constexpr int MillisecondsPerMinute = 60000;
constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;

}  // namespace

std::string BoxText(const std::exception& error) {
  if (const auto* io = dynamic_cast<const platform::Error*>(&error))
    return core::IoErrorText(platform::WindowsErrorNumber(io->Code()));
  return error.what();
}

// Surrounding spaces are trimmed first, so " 75 " is read as 75 and brought down to 60, while "-3"
// gives 1.
int MinutesFromText(const std::string& text) {
  std::size_t first = 0;
  std::size_t end = text.size();
  while (first < end && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (end > first && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  long long minutes = 0;
  const char* begin = text.data() + first;
  const auto [stop, error] = std::from_chars(begin, text.data() + end, minutes);
  // Empty text, or anything left after the number, as in "5x", gives 1. A number too large still
  // passes, since from_chars steps over all its digits, and is dealt with next.
  if (begin == text.data() + end || stop != text.data() + end) return FewestMinutes;
  // On overflow from_chars leaves minutes at 0, so only the sign tells which end of the range was
  // passed.
  if (error == std::errc::result_out_of_range) return *begin == '-' ? FewestMinutes : MostMinutes;
  if (minutes < FewestMinutes) return FewestMinutes;
  return minutes > MostMinutes ? MostMinutes : static_cast<int>(minutes);
}

std::string ShellFailureText(const std::string& errorText, const std::string& target) {
  return errorText + "\n" + target;
}

MainPresenter::MainPresenter(MainView& view, Words words) : view_(view), words_(std::move(words)) {}

void MainPresenter::FormCreate(const std::string& executablePath) {
  view_.SetText(Control::BuildVersion, Filled(words_.buildVersion, ZARVOK_VERSION));
  view_.SetText(Control::BuildDate, Filled(words_.buildDate, ZARVOK_BUILD_DATE));
  view_.SetText(Control::Title, words_.title);
  appDir_ = platform::FolderPart(executablePath);
  view_.SetText(Control::Caption, words_.title);
  // Before the source path: writing it empties the list.
  fileList_.emplace();
  view_.SetText(Control::SourcePath, appDir_);
  // Reads the title back from its control, so it must have been set above.
  view_.SetText(Control::ReservePath,
                appDir_ + "__" + view_.Text(Control::Title) + platform::PathDelimiter);
}

// An absent preset leaves its field alone. A source that differs from the default also empties
// fileList_, through tSourcePathChange.
void MainPresenter::PresetFields(const window_command_line::Presets& presets) {
  if (presets.source) view_.SetText(Control::SourcePath, *presets.source);
  if (presets.reserve) view_.SetText(Control::ReservePath, *presets.reserve);
  if (presets.extensions) view_.SetText(Control::Extensions, *presets.extensions);
  if (presets.minutes) view_.SetIntervalMinutes(*presets.minutes);
}

void MainPresenter::ReportFailures(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    view_.ShowExceptionBox(BoxText(error));
  }
}

void MainPresenter::btnStartClick() {
  ReportFailures([this] {
    // A typed interval counts even when its box still has the focus.
    const int minutes = view_.IntervalMinutes();
    if (view_.Text(Control::StartButton) == words_.start) {
      // Comes before the button changes: if SetTimer1 throws, the button still reads as stopped
      // and the inputs stay as they were.
      ArmTimer1(minutes);
      view_.SetText(Control::StartButton, words_.stop);
      view_.Minimise();
    } else {
      view_.SetText(Control::StartButton, words_.start);
      view_.StopTimer1();
    }
    view_.EnableInputs(view_.Text(Control::StartButton) != words_.stop);
  });
}

// The folder and the extensions are checked here, once per start, not on each tick. At most 60
// minutes make 3,600,000 ms, well within an int.
void MainPresenter::ArmTimer1(int minutes) {
  const bool canReserve = platform::FolderExists(view_.Text(Control::SourcePath)) &&
                          !view_.Text(Control::Extensions).empty();
  view_.SetTimer1(canReserve, minutes * MillisecondsPerMinute);
}

void MainPresenter::tSourcePathChange() {
  // There is no list before FormCreate or after a confirmed close.
  if (fileList_) fileList_->clear();
}

// The ticks must go on while a box is open, and a toolkit may fire a timer again only once its
// handler has returned. So the box is shown from the event loop instead.
void MainPresenter::Timer1Timer() {
  try {
    if (!fileList_) return;
    // A window must not freeze while another run has the reserve folder: that tick is left out.
    reserver_.RunPass(view_.Text(Control::SourcePath), view_.Text(Control::ReservePath),
                      view_.Text(Control::Extensions), *fileList_, {}, {false, {}});
  } catch (const std::exception& error) {
    // The text is taken now and copied into the work, as the exception is gone by the time that
    // runs.
    view_.Post([this, message = BoxText(error)] { ShowPassFailure(message); });
  }
}

void MainPresenter::ShowPassFailure(const std::string& message) {
  ReportFailures([&] {
    // A later tick may fail while a box is open and enter here again. Failed decides whether that
    // message gets a box now; Closed, asked after each box, gives the next text or ends the loop.
    for (auto text = passFailureBoxes_.Failed(message); text; text = passFailureBoxes_.Closed())
      view_.ShowExceptionBox(*text);
  });
}

void MainPresenter::btnSourcePathBrowseClick() {
  ReportFailures([this] { PutChosenFolder(Control::SourcePath, words_.chooseSource); });
}

void MainPresenter::btnReservePathBrowseClick() {
  ReportFailures([this] { PutChosenFolder(Control::ReservePath, words_.chooseReserve); });
}

void MainPresenter::PutChosenFolder(Control edit, const std::string& title) {
  if (const auto folder = view_.ChooseFolder(title)) view_.SetText(edit, *folder);
}

void MainPresenter::lblVisitWebSiteClick(const std::string& target) {
  ReportFailures([&] {
    if (ShellFailed(view_.ShellOpen(target)))
      view_.ShowErrorBox(ShellFailureText(words_.cannotVisit, target));
  });
}

bool MainPresenter::FormCloseQuery() {
  // Only a No refuses the close: should the box itself throw, ReportFailures shows the error and
  // this true stands.
  bool canClose = true;
  ReportFailures([&] {
    switch (view_.ShowConfirmBox(Filled(words_.closeQuestion, view_.Text(Control::Title)))) {
      case IdYes:
        // With the list gone, a tick that still arrives returns without a pass.
        fileList_.reset();
        view_.StopTimer1();
        break;
      case IdNo:
        canClose = false;
        break;
      default:
        break;
    }
  });
  return canClose;
}

bool MainPresenter::AgreeToSessionEnd() {
  const bool canClose = FormCloseQuery();
  // After a Yes the window stays open until the session really ends, and for good when another
  // program cancels it: it needs a list to go on with.
  if (canClose && !fileList_) fileList_.emplace();
  return canClose;
}

}  // namespace presenter
