#pragma once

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

  void Outcome(const reserving::EntryOutcome& outcome);
  void SourceUnreadable(const std::string& path, const platform::Error& error);
  void ReserveNotCreated(const std::string& path, const platform::Error& error);
  void ReserveNotDurable(const std::string& path, const platform::Error& error);
  void WaitingForReserve(const std::string& path);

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
