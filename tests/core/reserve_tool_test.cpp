#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace {

using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// zarvok-reserve started with its output going to files in a folder.
class ReserveProcess {
 public:
  ReserveProcess(const std::vector<std::string>& arguments, const std::string& outputFolder)
      : out_(outputFolder + "/stdout"), err_(outputFolder + "/stderr") {
    std::vector<std::string> argv{ZARVOK_RESERVE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start zarvok-reserve");
  }

  void Signal(int signal) const { kill(pid_, signal); }

  // The exit status, or -1 when the program did not exit by itself.
  int Wait() const {
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = 0;
};

struct Finished {
  int status;
  std::string out;
  std::string err;
};

Finished RunReserve(const std::vector<std::string>& arguments, const TempFolder& folder) {
  const ReserveProcess process(arguments, folder.Path());
  const int status = process.Wait();
  return {status, process.Out(), process.Err()};
}

class ReserveTool : public testing::Test {
 protected:
  ReserveTool() : source(root / "source"), reserve(root / "reserve") { MakeFolder(source); }

  TempFolder root;
  const std::string source;
  const std::string reserve;
};

TEST_F(ReserveTool, ExitsZeroWhenEveryEntryWasCopied) {
  WriteFile(source + "/a.pas", "a");
  WriteFile(source + "/b.dpr", "b");

  const Finished run = RunReserve({"--verbose", source, reserve, "pas;dpr"}, root);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "copied\t" + source + "/a.pas\ncopied\t" + source + "/b.dpr\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(reserve + "/b.dpr"), "b");
}

TEST_F(ReserveTool, IsSilentWithoutVerbose) {
  WriteFile(source + "/a.pas", "a");
  const Finished run = RunReserve({source, reserve, "pas"}, root);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST_F(ReserveTool, ExitsOneAndNamesEachFailedCopy) {
  WriteFile(source + "/a.pas", "a");
  ASSERT_EQ(symlink("gone", (source + "/dangling.pas").c_str()), 0);

  const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, root);

  EXPECT_EQ(run.status, 1);
  const std::string failedLine = "failed\t" + source + "/dangling.pas\t";
  EXPECT_NE(run.out.find(failedLine), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("copied\t" + source + "/a.pas\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(source + "/dangling.pas: "), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "a");
}

TEST_F(ReserveTool, SkipsAMatchingFolderWithoutFailing) {
  WriteFile(source + "/a.pas", "a");
  MakeFolder(source + "/folder.pas");

  const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, root);

  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("skipped\t" + source + "/folder.pas\tnot a regular file\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(ReserveTool, ExitsTwoWithTheWindowsTextWhenTheReserveCannotBeCreated) {
  WriteFile(source + "/a.pas", "a");

  const Finished run = RunReserve({"--verbose", source, root / "missing/reserve", "pas"}, root);

  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Invalid filename."), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
}

class ReserveToolUsage : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ReserveToolUsage, ExitsSixtyFourWithAUsageLine) {
  TempFolder root;
  const Finished run = RunReserve(GetParam(), root);
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE "
                         "EXTENSIONS\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolUsage,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"src", "res"},
                    std::vector<std::string>{"src", "res", "pas", "more"},
                    std::vector<std::string>{"--every", "0", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "61", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "5x", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "", "src", "res", "pas"},
                    std::vector<std::string>{"src", "res", "pas", "--every"},
                    std::vector<std::string>{"--quiet", "src", "res", "pas"}));

// Polls for path, which a pass of a running program is to create.
bool AppearsSoon(const std::string& path) {
  for (int tries = 0; tries < 600; ++tries) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class ReserveToolEvery : public ReserveTool, public testing::WithParamInterface<int> {};

TEST_P(ReserveToolEvery, RunsUntilAStopSignalAndEndsCleanly) {
  WriteFile(source + "/a.pas", "a");
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path());
  ASSERT_TRUE(AppearsSoon(reserve + "/a.pas"));
  // The first pass is done once its line is out; the program then waits for the next one.
  for (int tries = 0; tries < 600 && process.Out().empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  process.Signal(GetParam());

  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(process.Out(), "copied\t" + source + "/a.pas\n");
  EXPECT_EQ(process.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ReserveToolEvery, testing::Values(SIGINT, SIGTERM));

}  // namespace
