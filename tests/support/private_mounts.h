#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rerun.h"

namespace testing_support {

// Tests that mount (a small tmpfs that runs full, a filesystem without ACLs) do it in a mount
// namespace of their own, so that nothing stays mounted after them, even when they fail.
inline constexpr char PrivateScratchVariable[] = "ZARVOK_TEST_PRIVATE_SCRATCH";

// In the re-run test, the folder it was given to mount in; nullptr in the test as first run.
inline const char* PrivateScratch() { return std::getenv(PrivateScratchVariable); }

// Runs the current test again in a child process that has a mount namespace of its own, in
// which it may mount, and which gets scratch as its PrivateScratch(); skips where this machine
// allows no such namespace. Root keeps its own user namespace, so that the files' owners stay
// what they are.
//
//   if (PrivateScratch() == nullptr) { const TempFolder s; RerunWithPrivateMounts(s.Path());
//   return; }
inline void RerunWithPrivateMounts(const std::string& scratch) {
  const std::vector<const char*> isolations =
      geteuid() == 0 ? std::vector{"-m", "-rm"} : std::vector{"-rm"};
  for (const char* isolation : isolations) {
    if (RunProgram({"unshare", isolation, "true"}) != 0) continue;
    ASSERT_EQ(setenv(PrivateScratchVariable, scratch.c_str(), 1), 0);
    std::vector<std::string> command{"unshare", isolation};
    for (std::string& argument : CurrentTestCommand()) command.push_back(std::move(argument));
    EXPECT_EQ(RunProgram(command), 0);
    unsetenv(PrivateScratchVariable);
    return;
  }
  GTEST_SKIP() << "this machine allows no private mount namespace (unshare -rm, unshare -m)";
}

}  // namespace testing_support
