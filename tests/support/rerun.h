#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The arguments that run this test program again for the current test only.
inline std::vector<std::string> CurrentTestCommand() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  return {std::filesystem::read_symlink("/proc/self/exe").string(),
          std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()};
}

// Root may read and write everything, so what only an ordinary user meets (a folder that cannot
// be read, a file that cannot be written) is tested as one. As root, runs the current test again
// as the user nobody and expects it to pass; the caller then returns at once. As anyone else,
// returns false: the test goes on itself.
//
//   if (RerunAsOrdinaryUser()) return;
inline bool RerunAsOrdinaryUser() {
  if (geteuid() != 0) return false;
  // Tests may narrow PATH, and runuser lives in sbin.
  const std::string runuser =
      access("/usr/sbin/runuser", X_OK) == 0 ? "/usr/sbin/runuser" : "runuser";
  std::vector<std::string> command{runuser, "-u", "nobody", "--"};
  for (std::string& argument : CurrentTestCommand()) command.push_back(std::move(argument));
  EXPECT_EQ(RunProgram(command), 0) << "the test failed when run as the user nobody";
  return true;
}

}  // namespace testing_support
