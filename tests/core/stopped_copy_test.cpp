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

#include "fault_rerun.h"
#include "reserve_process.h"
#include "temp_folder.h"

extern char** environ;

namespace {

using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// A file of size bytes of data, no holes.
void WriteBigFile(const std::string& path, std::size_t size) {
  const std::string block(std::size_t{1} << 20, 'x');
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (std::size_t written = 0; written < size; written += block.size()) {
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  }
  close(fd);
}

// Whether process has a file of folder open, its copy under way, named or not.
bool HasFileOpenIn(pid_t process, const std::string& folder) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with(folder + "/")) return true;
  }
  return false;
}

// Polls until the process has a file of folder open, for at most a minute; false when it ended
// or the minute passed first.
bool WaitForFileOpenIn(pid_t process, const std::string& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HasFileOpenIn(process, folder)) return true;
    if (waitpid(process, nullptr, WNOHANG) == process) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A run stopped by cron's timeout or by systemd, while it replaces a big copy.
TEST(StoppedCopy, TerminatedRunLeavesThePreviousCopyAndNothingElse) {
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  WriteBigFile(source + "/a.pas", std::size_t{256} << 20);
  WriteFile(reserve + "/a.pas", "previous copy");
  std::vector<std::string> arguments{ZARVOK_RESERVE_PROGRAM, source, reserve, "pas"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t process = 0;
  ASSERT_EQ(posix_spawn(&process, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  const bool caughtCopying = WaitForFileOpenIn(process, reserve);
  kill(process, SIGTERM);
  waitpid(process, nullptr, 0);

  ASSERT_TRUE(caughtCopying) << "the run ended before its copy could be stopped";
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "previous copy");
}

// Waits up to a few seconds for process to end; how it ended as waitpid tells, or -1 when it is
// still running, and is then killed.
int EndWithin(pid_t process, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(process, &status, WNOHANG) == process) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(process, SIGKILL);
  waitpid(process, nullptr, 0);
  return -1;
}

bool EndedBy(int status, int signal) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// A stop during a later pass of --every ends the run at once, as during the first: the waits
// between passes catch stop signals, and a pass must not inherit that.
TEST(StoppedCopy, TerminatedSecondPassOfEveryEndsAtOnceAndLeavesTheFirstCopy) {
  using reserve_tool_testing::ReserveProcess;
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  WriteBigFile(source + "/a.pas", std::size_t{256} << 20);
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path(),
                               {{"ZARVOK_RESERVE_TEST_INTERVAL_MS=100"}, ""});
  for (int tries = 0; tries < 6000 && process.Out().empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(process.Out(), "copied\t" + source + "/a.pas\n");
  // A new modification time makes every later pass copy the file again.
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, (source + "/a.pas").c_str(), times, 0), 0);

  const bool caughtCopying = WaitForFileOpenIn(process.Pid(), reserve);
  process.Signal(SIGTERM);
  const int status = EndWithin(process.Pid(), std::chrono::seconds(10));

  ASSERT_TRUE(caughtCopying) << "no later pass was caught copying";
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << "status " << status;
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  EXPECT_EQ(std::filesystem::file_size(reserve + "/a.pas"), std::size_t{256} << 20);
}

// Between a copy's taking a temporary name and its rename over the old copy, a stop waits: the
// copy is put in place, and no temporary is left for an hour.
TEST(StoppedCopy, AStopWhileTheCopyHasItsTemporaryNameActsOnceTheCopyIsInPlace) {
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  WriteFile(source + "/a.pas", "new copy");
  WriteFile(reserve + "/a.pas", "previous copy");
  const int unnamed = open(reserve.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the temporary folder's filesystem has no unnamed files";
  close(unnamed);

  const reserve_tool_testing::ReserveProcess process(
      {source, reserve, "pas"}, root.Path(),
      {testing_support::FaultEnvironment("stop-at-temporary", reserve), ""});
  const int status = EndWithin(process.Pid(), std::chrono::seconds(60));

  EXPECT_TRUE(EndedBy(status, SIGTERM)) << "status " << status;
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "new copy");
}

}  // namespace
