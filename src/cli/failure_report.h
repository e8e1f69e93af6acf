#pragma once

#include <string>

#include "platform/error.h"

namespace tools {

// How zarvok-reserve tells a failure: the exit status it gives the run, and the line it prints
// on stderr (without the program's name), empty for a failure that costs only time.
struct FailureReport {
  int status;
  std::string line;
};

// The one place that decides, by what was being done, what a failure means to the run. entry is
// the path of the entry whose copy failed, as listed; the other failures name their own path.
FailureReport ReportOf(const platform::Error& failure, const std::string& entry = {});

// Why an entry was not copied, as told after its path (not escaped): a refusal says whose it was,
// for the user to know which side to fix.
std::string ReasonOf(const platform::Error& failure);

}  // namespace tools
