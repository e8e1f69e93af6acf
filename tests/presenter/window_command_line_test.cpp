// The window's command line: what presets its fields, and what the program says and ends with
// before any window opens.

#include "presenter/window_command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "started_process.h"
#include "temp_folder.h"

// POSIX leaves it to the program to declare this; RunProgram copies the entries it passes on from
// here.
extern char** environ;

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using window_command_line::CommandLine;
using window_command_line::Presets;

CommandLine ParseArguments(const std::vector<std::string>& arguments) {
  return window_command_line::Parse(arguments);
}

// The name becomes the last part of the test's name, so it must be unique among the rows and hold
// only letters, digits and underscores.
struct PresetCase {
  const char* name;
  std::vector<std::string> arguments;
  // A field given as {} stands for an argument that was not there, which the comparison keeps
  // apart from an empty text: three arguments ending in "" must give extensions "", not {}.
  Presets presets;
};

class PresetTest : public testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, ArgumentsPresetTheFieldsInOrder) {
  const CommandLine line = ParseArguments(GetParam().arguments);
  // ASSERT ends the test here, since the presets mean nothing to compare unless the request is to
  // open the window.
  ASSERT_EQ(line.request, CommandLine::Request::Open);
  const Presets& want = GetParam().presets;
  EXPECT_EQ(line.presets.source, want.source);
  EXPECT_EQ(line.presets.reserve, want.reserve);
  EXPECT_EQ(line.presets.extensions, want.extensions);
  EXPECT_EQ(line.presets.minutes, want.minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Window, PresetTest,
    testing::Values(
        PresetCase{"None", {}, {}},
        PresetCase{"SourceOnly", {"/home/ann/work"}, {"/home/ann/work", {}, {}, {}}},
        PresetCase{"SourceAndReserve", {"src", "res"}, {"src", "res", {}, {}}},
        PresetCase{"EmptyExtensionsAreAValue", {"src", "res", ""}, {"src", "res", "", {}}},
        PresetCase{"All", {"src", "res", "pas;dfm", "60"}, {"src", "res", "pas;dfm", 60}},
        PresetCase{"FewestMinutes", {"src", "res", "pas", "1"}, {"src", "res", "pas", 1}},
        PresetCase{"SourceAfterDoubleDash", {"--", "-reverse"}, {"-reverse", {}, {}, {}}},
        PresetCase{"DashIsASource", {"-", "res"}, {"-", "res", {}, {}}},
        // Windows' help switch, a path here.
        PresetCase{"SlashQuestionMarkIsAPath", {"/?"}, {"/?", {}, {}, {}}}),
    [](const testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

// The real program, with no display at all: whatever it says about its arguments comes before
// it looks for one.
struct Finished {
  // The exit status, or -1 when the program could not be started or did not end by exiting.
  int status;
  std::string out;
  std::string err;
};

// With toJournal, stderr is taken for the journal's stream, as systemd names one in JOURNAL_STREAM.
Finished RunProgram(const char* program, const std::vector<std::string>& arguments,
                    bool toJournal = false) {
  // Lives until the return value has been built, so both output files are still there when they
  // are read.
  const TempFolder folder;
  // Owns the writable characters that argv points into. It is filled completely before the first
  // pointer is taken, because growing the vector would move the strings and leave pointers
  // dangling.
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // The part before the first '=': for "DISPLAY=:0" the find gives 7, so the name is "DISPLAY".
    // Comparing whole names keeps other variables that merely begin alike.
    const std::string name(*variable, std::string(*variable).find('='));
    // QT_QPA_PLATFORM goes as well, since it could pick a Qt platform that needs no display, and
    // the program would then not stop for want of one.
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
      environment.push_back(*variable);
  }
  const std::string out = folder / "out";
  const std::string err = folder / "err";
  // Declared outside the if because environment keeps a pointer to its characters until the spawn.
  std::string journalStream;
  if (toJournal) {
    // The file must exist before the spawn for its device and inode to be known. Opening it again
    // with O_TRUNC empties it but keeps the same inode, so the numbers still fit the child's
    // stderr.
    testing_support::WriteFile(err, "");
    struct stat status {};
    stat(err.c_str(), &status);
    // Device and inode in decimal with a colon between: device 2049 and inode 131 give
    // "JOURNAL_STREAM=2049:131".
    journalStream =
        "JOURNAL_STREAM=" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // Put first so that a lookup from the start of the list meets it before a JOURNAL_STREAM
    // inherited from the test's own surroundings.
    environment.insert(environment.begin(), journalStream.data());
  }
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno, and takes program as a path, without
  // searching PATH.
  const int error = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // No row expects -1, so a failed start shows up as a wrong status, with this text printed beside
  // it.
  if (error != 0) return {-1, "", "cannot start " + std::string(program)};
  // A program that opened a window after all is ended, not left for the next test.
  const int status = testing_support::StartedProcess(pid).EndWithin(std::chrono::minutes(1));
  // Read only now that the program has ended, so the output is complete. Death by a signal has no
  // exit status and becomes -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

constexpr const char* UsageLine = "Usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n";
constexpr const char* TryHelp = "Try 'zarvok --help' for more information.\n";
// Has no newline because the message may go on after it; the tests compare it only as a beginning.
constexpr const char* NoDisplay = "zarvok: no display to show the window on";

struct ProgramCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string err;  // what stderr begins with
  std::string out;  // what stdout begins with
};

class ProgramTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, ArgumentsAreCheckedBeforeAnyWindowOpens) {
  const Finished run = RunProgram(ZARVOK_PROGRAM, GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  // Cuts the output to the length of the expected text, so an empty expectation matches anything.
  // UnknownOption uses that: here it checks only the status, and a later test checks the words.
  EXPECT_EQ(run.err.substr(0, GetParam().err.size()), GetParam().err) << run.err;
  EXPECT_EQ(run.out.substr(0, GetParam().out.size()), GetParam().out) << run.out;
}

const std::string MinutesError =
    std::string("zarvok: MINUTES must be a whole number from 1 to 60\n") + TryHelp;

// Status 1 with NoDisplay shows that the arguments were accepted and the program went on to look
// for a display; 64 goes with refused arguments. The rows with 0 and 61 sit just outside the
// accepted range of 1 to 60.
INSTANTIATE_TEST_SUITE_P(
    Window, ProgramTest,
    testing::Values(
        ProgramCase{"NoArguments", {}, 1, NoDisplay, ""},
        ProgramCase{"AllFour", {"src", "res", "pas", "7"}, 1, NoDisplay, ""},
        ProgramCase{"NoMinutes", {"src", "res", "pas", "0"}, 64, MinutesError, ""},
        ProgramCase{"TooManyMinutes", {"src", "res", "pas", "61"}, 64, MinutesError, ""},
        ProgramCase{"MinutesInWords", {"src", "res", "pas", "five"}, 64, MinutesError, ""},
        ProgramCase{"MinutesWithATail", {"src", "res", "pas", "5m"}, 64, MinutesError, ""},
        ProgramCase{"EmptyMinutes", {"src", "res", "pas", ""}, 64, MinutesError, ""},
        ProgramCase{"FiveArguments",
                    {"src", "res", "pas", "5", "more"},
                    64,
                    "zarvok: SOURCE, RESERVE, EXTENSIONS and MINUTES at most, and nothing else\n" +
                        std::string(TryHelp),
                    ""},
        ProgramCase{"UnknownOption", {"--every", "5"}, 64, "", ""},
        ProgramCase{"Help", {"--help"}, 0, "", UsageLine},
        ProgramCase{"ShortHelp", {"-h"}, 0, "", UsageLine},
        ProgramCase{"Version", {"--version"}, 0, "", "zarvok "},
        ProgramCase{"ShortVersion", {"-V", "src"}, 0, "", "zarvok "}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// Under the journal, as when a desktop starts the window in a systemd scope, its failures are
// marked as such.
TEST(WindowCommandLine, FailuresToTheJournalCarryTheirPriority) {
  // Compared whole, to show that the second line gets its own <3> and not just the first.
  EXPECT_EQ(RunProgram(ZARVOK_PROGRAM, {"--every"}, true).err,
            "<3>zarvok: unrecognized option '--every'\n<3>Try 'zarvok --help' for more "
            "information.\n");
  EXPECT_TRUE(RunProgram(ZARVOK_PROGRAM, {}, true).err.starts_with(std::string("<3>") + NoDisplay));
}

TEST(WindowCommandLine, UnknownOptionIsNamedThenTheWayToTheHelp) {
  // The "5" must not be reported too: the comparison is of the whole stderr, so any further line
  // would fail it.
  const Finished run = RunProgram(ZARVOK_PROGRAM, {"--every", "5"});
  EXPECT_EQ(run.err, std::string("zarvok: unrecognized option '--every'\n") + TryHelp);
}

// Both programs refuse what they share in the same words: a bad MINUTES, and faults of options.
struct SharedFaultCase {
  const char* name;
  // The two lists make the same fault in each program's own form: MINUTES is the fourth argument
  // of the window, but the value of --every for the command.
  std::vector<std::string> window;
  std::vector<std::string> command;
};

class SharedFaultTest : public testing::TestWithParam<SharedFaultCase> {};

TEST_P(SharedFaultTest, IsToldAsZarvokReserveTellsIt) {
  const Finished window = RunProgram(ZARVOK_PROGRAM, GetParam().window);
  const Finished command = RunProgram(ZARVOK_RESERVE_PROGRAM, GetParam().command);
  EXPECT_EQ(window.status, 64);
  EXPECT_EQ(command.status, 64);
  // Takes out every occurrence, as the name stands both at the start of the message and in the
  // hint about --help. Each round shortens the text, so the loop ends once find gives npos.
  // "zarvok: x" and "zarvok-reserve: x" both become ": x".
  const auto withoutName = [](std::string err, const std::string& program) {
    for (std::size_t at; (at = err.find(program)) != std::string::npos;)
      err.erase(at, program.size());
    return err;
  };
  EXPECT_EQ(withoutName(window.err, "zarvok"), withoutName(command.err, "zarvok-reserve"));
}

INSTANTIATE_TEST_SUITE_P(
    Window, SharedFaultTest,
    testing::Values(SharedFaultCase{"Minutes",
                                    {"src", "res", "pas", "61"},
                                    {"--every", "61", "src", "res", "pas"}},
                    SharedFaultCase{"ShortOption", {"-x", "src"}, {"-x", "src", "res", "pas"}},
                    SharedFaultCase{"HelpWithAValue", {"--he=1"}, {"--he=1"}},
                    SharedFaultCase{"Unknown", {"--quiet"}, {"--quiet", "src", "res", "pas"}}),
    [](const testing::TestParamInfo<SharedFaultCase>& info) { return info.param.name; });

}  // namespace
