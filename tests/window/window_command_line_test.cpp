// The window's command line: what presets its fields, and what the program says and ends with
// before any window opens.

#include "presenter/window_command_line.h"

#include <fcntl.h>
#include <getopt.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

// Tests command line handling at two levels. The preset cases call the parser inside the test
// process and compare the four fields it fills in. The program cases spawn the built executable
// with its output sent to files, then compare the exit status and how each stream begins. The
// spawned program gets this process's environment less the display variables, so a run whose
// arguments are accepted ends at the missing display with status 1, while refused arguments end
// with 64, and help and version with 0.
extern char** environ;

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using window_command_line::CommandLine;
using window_command_line::Presets;

CommandLine ParseArguments(std::vector<std::string> arguments) {
  // The program name goes in before the pointers below are collected: an insertion after that
  // could move the strings and leave the pointers dangling.
  arguments.insert(arguments.begin(), "zarvok");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The preset cases can run one after another in one process, and getopt keeps its position in
  // globals; without the reset a parse would begin where the last one stopped.
  optind = 0;  // getopt starts afresh
  return window_command_line::Parse(static_cast<int>(arguments.size()), argv.data());
}

struct PresetCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold no
  // spaces or dashes.
  const char* name;
  std::vector<std::string> arguments;
  Presets presets;
};

class PresetTest : public testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, ArgumentsPresetTheFieldsInOrder) {
  const CommandLine line = ParseArguments(GetParam().arguments);
  // Stops here on any other request, since the presets are compared only for a command line that
  // opens the window.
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
        // Windows' help switch, a path here.
        PresetCase{"SlashQuestionMarkIsAPath", {"/?"}, {"/?", {}, {}, {}}}),
    [](const testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

// The real program, with no display at all: whatever it says about its arguments comes before
// it looks for one.
struct Finished {
  // The exit status, or -1 when the program could not be started or was ended by a signal; no case
  // expects -1, so a crash cannot pass.
  int status;
  std::string out;
  std::string err;
};

// Runs the program to its end and reads its output afterwards. Files rather than pipes mean it
// cannot block on a full pipe while waitpid waits, and the folder lives until both are read.
Finished RunProgram(const char* program, const std::vector<std::string>& arguments) {
  const TempFolder folder;
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string name(*variable, std::string(*variable).find('='));
    // QT_QPA_PLATFORM goes too: a platform such as offscreen would let Qt start without a display,
    // and waitpid has no time limit.
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
      environment.push_back(*variable);
  }
  environment.push_back(nullptr);
  const std::string out = folder / "out";
  const std::string err = folder / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and takes program as a path without searching
  // PATH.
  const int error = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return {-1, "", "cannot start " + std::string(program)};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

constexpr const char* UsageLine = "usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n";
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
  // Just the beginning is compared, so an empty expectation accepts any text. Output shorter than
  // expected fails the comparison, as substr then returns what there is.
  EXPECT_EQ(run.err.substr(0, GetParam().err.size()), GetParam().err) << run.err;
  EXPECT_EQ(run.out.substr(0, GetParam().out.size()), GetParam().out) << run.out;
}

const std::string MinutesError =
    std::string("zarvok: MINUTES must be a whole number from 1 to 60\n") + UsageLine;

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
                        std::string(UsageLine),
                    ""},
        ProgramCase{"UnknownOption", {"--every", "5"}, 64, "", ""},
        ProgramCase{"Help", {"--help"}, 0, "", UsageLine},
        ProgramCase{"Version", {"--version"}, 0, "", "zarvok "}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

TEST(WindowCommandLine, UnknownOptionIsNamedThenTheUsage) {
  // The table's row for these arguments checks just the status; here the option and the usage are
  // looked for anywhere in the text.
  const Finished run = RunProgram(ZARVOK_PROGRAM, {"--every", "5"});
  EXPECT_NE(run.err.find("'--every'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(UsageLine), std::string::npos) << run.err;
}

// Both programs refuse a bad MINUTES in the same words.
TEST(WindowCommandLine, MinutesAreRefusedAsZarvokReserveRefusesThem) {
  const Finished window = RunProgram(ZARVOK_PROGRAM, {"src", "res", "pas", "61"});
  const Finished command =
      RunProgram(ZARVOK_RESERVE_PROGRAM, {"--every", "61", "src", "res", "pas"});
  EXPECT_EQ(window.status, command.status);
  // Cuts out what stands between the first ": " and the end of the first line, as the program
  // names before it differ. In "zarvok: MINUTES must be a whole number from 1 to 60\n" the
  // separator is at 6 and the newline at 51, so 43 characters are taken from 8.
  const auto reason = [](const std::string& err) {
    return err.substr(err.find(": ") + 2, err.find('\n') - err.find(": ") - 2);
  };
  EXPECT_EQ(reason(window.err), reason(command.err));
}

}  // namespace
