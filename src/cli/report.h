#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/reserving/reserving.h"
#include "platform/error.h"

namespace tools {

// Everything zarvok-reserve prints: one line per entry on stdout under --verbose, and on stderr,
// each starting with "zarvok-reserve: ", what it could not do. Names are printed escaped.
class Reporter {
 public:
  explicit Reporter(bool verbose) : verbose_(verbose) {}

  // Each returns the exit status that what it told gives the run.
  int Outcome(const reserving::EntryOutcome& outcome);
  // entry: the entry whose copy failed, for the failure of one copy.
  int Failure(const platform::Error& failure, const std::string& entry = {});
  void WaitingForReserve(const std::string& path);
  // A pass has had no answer from its storage for `after`; then how long the wait lasted.
  void StorageStalled(const std::string& source, const std::string& reserve,
                      std::chrono::milliseconds after);
  void StorageAnswered(std::chrono::seconds waited);
  // Returns the status of a pass that gives up, as another run waits on reserve's storage.
  int AnotherRunWaits(const std::string& reserve);

  // Prints text on stdout as it is.
  void Print(std::string_view text);

  // Writes out what stdout holds; false when some of it, now or before, could not be written,
  // which is then told on stderr once.
  bool FlushOutput();

 private:
  void NoteOutputError(std::optional<platform::Error> error);

  bool verbose_;
  std::optional<platform::Error> outputError_;
  bool outputErrorTold_ = false;
};

}  // namespace tools
