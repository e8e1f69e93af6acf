#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace testing_support {

// Runs a program found on PATH and waits for it: its exit status, or -1 when it could not be
// started or did not exit by itself.
inline int RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where a program is found: on PATH, or in the folders of the system's own (which tests may leave
// off PATH, and which some programs, as sshd, need named in full); "" where it is missing.
inline std::string ProgramPath(const std::string& name) {
  std::string folders = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string path = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(path.c_str(), X_OK) == 0) return path;
    start = end + 1;
  }
  return "";
}

// The arguments that run this test program again for the current test only.
inline std::vector<std::string> CurrentTestCommand() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  return {std::filesystem::read_symlink("/proc/self/exe").string(),
          std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()};
}

// Where the copies of the programs that a test re-run as the user nobody may run are kept.
inline constexpr char CarriedProgramsVariable[] = "ZARVOK_TEST_CARRIED_PROGRAMS";

// The program to run for one built beside the tests: in a test re-run as the user nobody, the
// copy carried for it, since the build folder may lie in a folder nobody cannot enter.
inline std::string Carried(const std::string& program) {
  const char* folder = std::getenv(CarriedProgramsVariable);
  if (folder == nullptr) return program;
  return (std::filesystem::path(folder) / std::filesystem::path(program).filename()).string();
}

// Root may read and write everything, so what only an ordinary user meets (a folder that cannot
// be read, a file that cannot be written) is tested as one. As root, runs the current test again
// as the user nobody and expects it to pass; the caller then returns at once. As anyone else,
// returns false: the test goes on itself.
//
// The checkout may lie where nobody cannot enter (root's home): the test program, and the
// programs it runs, are run from copies in a temporary folder that nobody may read, removed
// afterwards. The test finds those through Carried.
//
//   if (RerunAsOrdinaryUser({ZARVOK_RESERVE_PROGRAM})) return;
inline bool RerunAsOrdinaryUser(const std::vector<std::string>& programs = {}) {
  if (geteuid() != 0) return false;
  namespace fs = std::filesystem;
  const TempFolder carried;
  fs::permissions(carried.Path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  std::vector<std::string> test = CurrentTestCommand();
  std::vector<std::string> originals = programs;
  originals.push_back(test.front());
  for (const std::string& program : originals) {
    fs::copy_file(program, carried / fs::path(program).filename().string(),
                  fs::copy_options::overwrite_existing);
  }
  test.front() = carried / fs::path(test.front()).filename().string();
  // Tests may narrow PATH, and runuser lives in sbin.
  const std::string runuser =
      access("/usr/sbin/runuser", X_OK) == 0 ? "/usr/sbin/runuser" : "runuser";
  std::vector<std::string> command{runuser, "-u", "nobody", "--"};
  for (std::string& argument : test) command.push_back(std::move(argument));
  EXPECT_EQ(setenv(CarriedProgramsVariable, carried.Path().c_str(), 1), 0);
  EXPECT_EQ(RunProgram(command), 0) << "the test failed when run as the user nobody";
  unsetenv(CarriedProgramsVariable);
  return true;
}

}  // namespace testing_support
