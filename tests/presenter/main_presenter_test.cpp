// The main window's rules without a toolkit: a recording view stands in for the window, and the
// passes run on real files.

#include "presenter/main_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/native.h"
#include "scratch_folder.h"
#include "zarvok_version.h"

namespace {

using presenter::Control;
using presenter::MainPresenter;
using testing_support::ScratchFolder;

enum class Box { Confirm, Error, Exception };

// Compares by kind and text, so a test can check a whole sequence of boxes, order included, with
// one EXPECT_EQ.
struct ShownBox {
  Box kind;
  std::string text;
  bool operator==(const ShownBox&) const = default;
};

// A window that remembers what it was told, and answers boxes, the picker and the shell as the
// test says.
class RecordingView : public presenter::MainView {
 public:
  // Must be set before the source path first changes or a tick runs inside a box, as both call
  // through it. The presenter takes the view when it is built, so this can only be filled in
  // afterwards.
  MainPresenter* page = nullptr;
  std::map<Control, std::string> texts;
  int minutes = 5;
  bool inputsEnabled = true;
  bool minimised = false;
  bool timerEnabled = false;
  int timerIntervalMs = 0;
  bool noTimers = false;
  std::deque<std::function<void()>> posted;
  std::vector<ShownBox> boxes;
  int confirmAnswer = presenter::IdYes;
  std::vector<std::string> folderTitles;
  std::optional<std::string> chosenFolder;
  std::vector<std::string> opened;
  int shellResult = 42;
  // How many ticks each exception box lets in while it is open. They nest, since a tick that fails
  // may open another box with ticks of its own.
  int ticksInsideEachBox = 0;
  // Shared by all the boxes of a test and used up tick by tick, so that boxes opening boxes come
  // to an end.
  int ticksLeft = 0;
  int depth = 0;
  int deepestBox = 0;

  std::string Text(Control control) const override {
    const auto found = texts.find(control);
    return found == texts.end() ? std::string() : found->second;
  }
  // Tells the presenter of a new source path only when the text differs, and only once it is
  // stored, so that the handler reads the new text. A test that writes to texts directly skips
  // this.
  void SetText(Control control, const std::string& text) override {
    const bool changed = Text(control) != text;
    texts[control] = text;
    if (control == Control::SourcePath && changed) page->tSourcePathChange();
  }
  int IntervalMinutes() override { return minutes; }
  void SetIntervalMinutes(int value) override { minutes = value; }
  void EnableInputs(bool enabled) override { inputsEnabled = enabled; }
  void Minimise() override { minimised = true; }
  void SetTimer1(bool enabled, int intervalMs) override {
    // Thrown before either field is set, so a refused timer leaves the recorded state as it was.
    if (enabled && noTimers) throw std::runtime_error("Not enough timers available");
    timerIntervalMs = intervalMs;
    timerEnabled = enabled;
  }
  void StopTimer1() override { timerEnabled = false; }
  // Only kept here: nothing runs until RunPosted, which lets a test look at the state between a
  // handler's return and the work it left behind.
  void Post(std::function<void()> work) override { posted.push_back(std::move(work)); }
  int ShowConfirmBox(const std::string& text) override {
    boxes.push_back({Box::Confirm, text});
    return confirmAnswer;
  }
  void ShowErrorBox(const std::string& text) override { boxes.push_back({Box::Error, text}); }
  // A box runs a loop of its own, in which ticks come.
  void ShowExceptionBox(const std::string& message) override {
    // Noted before the inner ticks run, so boxes are listed in the order they opened, an outer one
    // before those nested in it.
    boxes.push_back({Box::Exception, message});
    ++depth;
    deepestBox = std::max(deepestBox, depth);
    for (int tick = 0; tick < ticksInsideEachBox && ticksLeft > 0; ++tick) {
      --ticksLeft;
      page->Timer1Timer();
      RunPosted();
    }
    --depth;
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    folderTitles.push_back(title);
    return chosenFolder;
  }
  int ShellOpen(const std::string& target) override {
    opened.push_back(target);
    return shellResult;
  }

  // Runs what was posted, as the event loop would once the handler has returned.
  void RunPosted() {
    while (!posted.empty()) {
      // Taken off the queue before it runs: the work may open a box, whose ticks call RunPosted
      // again, and that inner call would otherwise find the same work still at the front and run
      // it twice.
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }
};

// "|" stands for the platform's path delimiter in the tables.
std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '|', platform::PathDelimiter);
  return path;
}

class MainPresenterTest : public testing::Test {
 protected:
  MainPresenterTest() : page(view, presenter::TranslatedWords(presenter::Untranslated)) {
    view.page = &page;
    // Leaves the source path at the executable's folder, "|tools|", which tests that set no
    // folders of their own rely on.
    page.FormCreate(Native("|tools|zarvok.exe"));
  }

  void UseFolders(const std::string& source, const std::string& reserve) {
    // Goes through SetText, not texts, so that the presenter hears of the new source and empties
    // its file list as it would in the window.
    view.SetText(Control::SourcePath, source);
    view.SetText(Control::ReservePath, reserve);
  }

  // Declared before page, which is handed the view when built: members are built in this order and
  // destroyed in reverse, so the view outlives its presenter.
  RecordingView view;
  MainPresenter page;
  ScratchFolder root;
};

struct DefaultsCase {
  const char* executable;
  const char* source;
  const char* reserve;
};

class Defaults : public testing::TestWithParam<DefaultsCase> {};

// Builds its own view and presenter, as MainPresenterTest has already run FormCreate with a fixed
// path. The source is the executable's folder with its delimiter kept, so "|x.exe" gives "|" and
// the reserve "|__Zarvok|".
TEST_P(Defaults, ComeFromTheExecutablesFolder) {
  RecordingView view;
  MainPresenter page(view, presenter::TranslatedWords(presenter::Untranslated));
  view.page = &page;
  view.texts[Control::Extensions] = "dfm;pas;dpr";
  page.FormCreate(Native(GetParam().executable));
  EXPECT_EQ(view.Text(Control::SourcePath), Native(GetParam().source));
  EXPECT_EQ(view.Text(Control::ReservePath), Native(GetParam().reserve));
  EXPECT_EQ(page.AppDir(), Native(GetParam().source));
  EXPECT_EQ(view.Text(Control::Caption), "Zarvok");
  EXPECT_EQ(view.Text(Control::Title), "Zarvok");
  EXPECT_EQ(view.Text(Control::BuildVersion), std::string("Build: ") + ZARVOK_VERSION);
  EXPECT_EQ(view.Text(Control::BuildDate), std::string("Build Date: ") + ZARVOK_BUILD_DATE);
  // Present but empty: a list that is absent altogether is what a confirmed close leaves.
  ASSERT_TRUE(page.FileList().has_value());
  EXPECT_TRUE(page.FileList()->empty());
  EXPECT_FALSE(view.timerEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Defaults,
    testing::Values(DefaultsCase{"|Tools|x.exe", "|Tools|", "|Tools|__Zarvok|"},
                    DefaultsCase{"|x.exe", "|", "|__Zarvok|"},
                    DefaultsCase{"|a b|c|zarvok.exe", "|a b|c|", "|a b|c|__Zarvok|"}));

TEST_F(MainPresenterTest, PresetsReplaceOnlyTheFieldsGiven) {
  view.texts[Control::Extensions] = "dfm;pas;dpr";
  // A marker: it survives presets that leave the source alone, and goes once the second call
  // changes the source.
  page.FileList()->push_back("kept");
  page.PresetFields(
      {.source = std::nullopt, .reserve = "elsewhere", .extensions = std::nullopt, .minutes = 12});
  EXPECT_EQ(view.Text(Control::SourcePath), Native("|tools|"));
  EXPECT_EQ(view.Text(Control::ReservePath), "elsewhere");
  EXPECT_EQ(view.Text(Control::Extensions), "dfm;pas;dpr");
  EXPECT_EQ(view.minutes, 12);
  EXPECT_EQ(page.FileList()->size(), 1u);

  page.PresetFields({.source = "other", .reserve = {}, .extensions = "txt", .minutes = {}});
  EXPECT_EQ(view.Text(Control::SourcePath), "other");
  EXPECT_EQ(view.Text(Control::Extensions), "txt");
  EXPECT_TRUE(page.FileList()->empty());
}

struct StartCase {
  const char* name;
  bool sourceExists;
  const char* extensions;
  int minutes;
  bool armed;
};

class StartStop : public MainPresenterTest, public testing::WithParamInterface<StartCase> {};

// The first click always locks and minimises, even when nothing can be reserved; only the timer
// depends on the source folder and the extensions. No box explains a timer left off.
TEST_P(StartStop, StartLocksAndMinimisesAndArmsOnlyWhenItCanReserve) {
  const StartCase& row = GetParam();
  UseFolders(row.sourceExists ? root.Path() : root / "missing", root / "reserve");
  view.texts[Control::Extensions] = row.extensions;
  view.minutes = row.minutes;
  view.texts[Control::StartButton] = "Start!";

  page.btnStartClick();
  EXPECT_EQ(view.Text(Control::StartButton), "Stop");
  EXPECT_FALSE(view.inputsEnabled);
  EXPECT_TRUE(view.minimised);
  EXPECT_EQ(view.timerEnabled, row.armed);
  // Set whether or not the timer is armed: 5 minutes give 300000 ms, the longest interval of 60
  // gives 3600000.
  EXPECT_EQ(view.timerIntervalMs, row.minutes * 60000);
  EXPECT_TRUE(view.boxes.empty());

  // Cleared so that the check after the second click shows that stopping does not minimise the
  // window again.
  view.minimised = false;
  page.btnStartClick();
  EXPECT_EQ(view.Text(Control::StartButton), "Start!");
  EXPECT_TRUE(view.inputsEnabled);
  EXPECT_FALSE(view.timerEnabled);
  EXPECT_FALSE(view.minimised);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartStop,
                         testing::Values(StartCase{"Defaults", true, "dfm;pas;dpr", 5, true},
                                         StartCase{"LongestInterval", true, "pas", 60, true},
                                         StartCase{"ShortestInterval", true, "pas", 1, true},
                                         StartCase{"MissingSource", false, "pas", 5, false},
                                         StartCase{"EmptyExtensions", true, "", 5, false},
                                         StartCase{"NeitherCondition", false, "", 5, false}),
                         [](const testing::TestParamInfo<StartCase>& info) {
                           // These become parts of test names, where gtest takes only letters,
                           // digits and underscores, so the rows' names have no spaces.
                           return std::string(info.param.name);
                         });

TEST_F(MainPresenterTest, NoTimerLeavesTheWindowIdleAndSaysSo) {
  UseFolders(root.Path(), root / "reserve");
  view.texts[Control::Extensions] = "pas";
  view.texts[Control::StartButton] = "Start!";
  view.noTimers = true;
  page.btnStartClick();
  // Shown within the click itself, with no RunPosted, unlike the box of a failed tick.
  EXPECT_EQ(view.boxes, (std::vector<ShownBox>{{Box::Exception, "Not enough timers available"}}));
  EXPECT_EQ(view.Text(Control::StartButton), "Start!");
  EXPECT_TRUE(view.inputsEnabled);
  EXPECT_FALSE(view.minimised);
}

TEST_F(MainPresenterTest, TickCopiesAndAChangedSourceEmptiesTheList) {
  testing_support::WriteBytes(root / "unit.pas", "unit");
  testing_support::WriteBytes(root / "form.dfm", "form");
  testing_support::WriteBytes(root / "notes.txt", "notes");
  UseFolders(root.Path(), root / "reserve");
  view.texts[Control::Extensions] = "dfm;pas;dpr";

  page.Timer1Timer();
  EXPECT_EQ(testing_support::NamesIn(root / "reserve"),
            (std::vector<std::string>{"form.dfm", "unit.pas"}));
  EXPECT_EQ(testing_support::ReadBytes(testing_support::Join(root / "reserve", "unit.pas")),
            "unit");
  EXPECT_EQ(page.FileList()->size(), 2u);
  // A failed pass would have posted a box, so an empty queue means this one succeeded.
  EXPECT_TRUE(view.posted.empty());

  view.SetText(Control::SourcePath, root.Path());
  EXPECT_EQ(page.FileList()->size(), 2u) << "the same text again is no change";
  view.SetText(Control::SourcePath, root / "other");
  EXPECT_TRUE(page.FileList()->empty());
}

// A reserve path taken by a file: the folder cannot be made, with the system's number 183.
TEST_F(MainPresenterTest, FailedTicksQueueTheirBoxesBoundedAndShowTheNewestHeld) {
  testing_support::WriteBytes(root / "unit.pas", "unit");
  testing_support::WriteBytes(root / "taken", "a file");
  UseFolders(root.Path(), root / "taken");
  view.texts[Control::Extensions] = "pas";

  page.Timer1Timer();
  EXPECT_TRUE(view.boxes.empty()) << "the box waits until the tick has returned";
  ASSERT_EQ(view.posted.size(), 1u);

  view.RunPosted();
  EXPECT_EQ(view.boxes, (std::vector<ShownBox>{{Box::Exception, "I/O error 183"}}));
  EXPECT_EQ(page.PassFailureBoxes().Open(), 0);

  // Ticks go on inside the open boxes, each failing again: boxes nest up to the bound, and what
  // fails beyond it is shown once a box closes.
  view.boxes.clear();
  view.ticksInsideEachBox = 1;
  view.ticksLeft = 4;
  // This tick and the four let in by boxes all fail, making five failures. One tick per box means
  // at most one failure waits beyond the bound at a time, so none is replaced by a newer one and
  // all five get a box.
  page.Timer1Timer();
  view.RunPosted();
  EXPECT_EQ(view.deepestBox, FailureBoxes::MostOpen);
  EXPECT_EQ(view.boxes.size(), 5u);
  EXPECT_EQ(page.PassFailureBoxes().Open(), 0);
}

TEST_F(MainPresenterTest, CloseQuestionAnswers) {
  struct Row {
    int answer;
    bool closes;
    bool releases;
  };
  // Yes closes, drops the list and stops the timer; No does none of these; Cancel closes too, but
  // leaves list and timer alone.
  for (const Row row : {Row{presenter::IdYes, true, true}, Row{presenter::IdNo, false, false},
                        Row{presenter::IdCancel, true, false}}) {
    SCOPED_TRACE(row.answer);
    // The Yes row leaves no list behind, and assigning through an empty optional is undefined, so
    // the next row needs a new one first.
    if (!page.FileList()) page.FileList().emplace();
    page.FileList()->assign({"entry"});
    view.timerEnabled = true;
    view.boxes.clear();
    view.confirmAnswer = row.answer;
    EXPECT_EQ(page.FormCloseQuery(), row.closes);
    EXPECT_EQ(view.boxes, (std::vector<ShownBox>{{Box::Confirm, "Do you want to close Zarvok?"}}));
    EXPECT_EQ(page.FileList().has_value(), !row.releases);
    EXPECT_EQ(view.timerEnabled, !row.releases);
  }
}

TEST_F(MainPresenterTest, SessionEndAfterAYesKeepsAFreshListToGoOnWith) {
  page.FileList()->assign({"entry"});
  view.timerEnabled = true;
  view.confirmAnswer = presenter::IdYes;
  EXPECT_TRUE(page.AgreeToSessionEnd());
  // Unlike after FormCloseQuery, the list exists again, emptied of its entry, so later ticks have
  // one to work with. The timer stays stopped.
  ASSERT_TRUE(page.FileList().has_value());
  EXPECT_TRUE(page.FileList()->empty());
  EXPECT_FALSE(view.timerEnabled);

  view.confirmAnswer = presenter::IdNo;
  page.FileList()->assign({"entry"});
  view.timerEnabled = true;
  EXPECT_FALSE(page.AgreeToSessionEnd());
  EXPECT_EQ(page.FileList()->size(), 1u);
  EXPECT_TRUE(view.timerEnabled);
  EXPECT_EQ(view.boxes.size(), 2u);
}

TEST_F(MainPresenterTest, PickersPutTheChosenFolderAndCancelChangesNothing) {
  page.FileList()->assign({"entry"});
  // chosenFolder is still empty here, which stands for a cancelled picker: the titles are noted,
  // but path and list stay.
  page.btnSourcePathBrowseClick();
  page.btnReservePathBrowseClick();
  EXPECT_EQ(view.folderTitles,
            (std::vector<std::string>{"Choose source folder", "Choose reserve folder"}));
  EXPECT_EQ(view.Text(Control::SourcePath), Native("|tools|"));
  EXPECT_EQ(page.FileList()->size(), 1u);

  view.chosenFolder = root.Path();
  // Choosing a reserve folder keeps the list; only the new source picked further down empties it.
  page.btnReservePathBrowseClick();
  EXPECT_EQ(view.Text(Control::ReservePath), root.Path());
  EXPECT_EQ(page.FileList()->size(), 1u);
  page.btnSourcePathBrowseClick();
  EXPECT_EQ(view.Text(Control::SourcePath), root.Path());
  EXPECT_TRUE(page.FileList()->empty());
}

TEST_F(MainPresenterTest, LinkOpensItsOwnTextOncePerClickAndSaysWhenTheShellRefuses) {
  struct Row {
    int shellResult;
    bool box;
  };
  // ShellExecute reports success with values above 32, so 32 and 33 test the edge. The box comes
  // for 0 to 32, and not for -1.
  for (const Row row : {Row{33, false}, Row{42, false}, Row{32, true}, Row{31, true}, Row{2, true},
                        Row{0, true}, Row{-1, false}}) {
    SCOPED_TRACE(row.shellResult);
    view.opened.clear();
    view.boxes.clear();
    view.shellResult = row.shellResult;
    page.lblVisitWebSiteClick("https://changed.example.org");
    EXPECT_EQ(view.opened, std::vector<std::string>{"https://changed.example.org"});
    if (row.box) {
      EXPECT_EQ(view.boxes,
                (std::vector<ShownBox>{
                    {Box::Error, "Can not to visit Web-site\nhttps://changed.example.org"}}));
    } else {
      EXPECT_TRUE(view.boxes.empty());
    }
  }
}

// Spaces around a number are ignored, and numbers outside 1 to 60 go to the nearer end, even those
// too long for an int. Text that is not wholly a whole number gives 1, so "5x" is not read as 5,
// nor "2.5" as 2.
TEST(MinutesFromText, WholeNumbersAreBroughtIntoRangeAndAnythingElseIsOne) {
  const std::pair<const char*, int> rows[] = {{"5", 5},
                                              {" 17 ", 17},
                                              {"1", 1},
                                              {"60", 60},
                                              {"0", 1},
                                              {"61", 60},
                                              {"-3", 1},
                                              {"", 1},
                                              {"x", 1},
                                              {"5x", 1},
                                              {"2.5", 1},
                                              {"99999999999999999999", 60},
                                              {"-99999999999999999999", 1}};
  for (const auto& [text, minutes] : rows)
    EXPECT_EQ(presenter::MinutesFromText(text), minutes) << text;
}

}  // namespace
