#pragma once

// The preloaded fault shim (fault_shim.cpp), for tests built with ZARVOK_FAULT_SHIM naming it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rerun.h"

namespace testing_support {

inline constexpr char FaultVariable[] = "ZARVOK_FAULT";
inline constexpr char FaultFolderVariable[] = "ZARVOK_FAULT_FOLDER";

// The shim is loaded ahead of the sanitizer's run-time, which must not mind.
inline constexpr char PreloadedAheadOfTheSanitizer[] = "verify_asan_link_order=0";

// What a program started with the shim preloaded is given, besides what it inherits, to meet
// faults (a list, as the shim takes it) in folder.
inline std::vector<std::string> FaultEnvironment(const std::string& faults,
                                                 const std::string& folder) {
  return {std::string("LD_PRELOAD=") + ZARVOK_FAULT_SHIM,
          std::string("ASAN_OPTIONS=") + PreloadedAheadOfTheSanitizer,
          std::string(FaultVariable) + "=" + faults,
          std::string(FaultFolderVariable) + "=" + folder};
}

// Runs the current test again with the shim preloaded and faults asked for; the re-run sets
// ZARVOK_FAULT_FOLDER itself.
inline void RerunWithFault(const char* faults) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string sanitizerBefore = sanitizer != nullptr ? sanitizer : "";
  ASSERT_EQ(
      setenv("ASAN_OPTIONS", (sanitizerBefore + ":" + PreloadedAheadOfTheSanitizer).c_str(), 1), 0);
  ASSERT_EQ(setenv("LD_PRELOAD", ZARVOK_FAULT_SHIM, 1), 0);
  ASSERT_EQ(setenv(FaultVariable, faults, 1), 0);
  EXPECT_EQ(RunProgram(CurrentTestCommand()), 0);
  unsetenv(FaultVariable);
  unsetenv("LD_PRELOAD");
  if (sanitizer != nullptr) {
    setenv("ASAN_OPTIONS", sanitizerBefore.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

}  // namespace testing_support
