#pragma once

#include <string>
#include <string_view>

#include "reserving/reserving.h"

namespace tools {

// Everything zarvok-reserve prints: one line per entry on stdout under --verbose, and on stderr,
// each starting with "zarvok-reserve: ", what it could not do. Names are printed escaped.
class Reporter {
 public:
  explicit Reporter(bool verbose) : verbose_(verbose) {}

  void Outcome(const reserving::EntryOutcome& outcome);
  void SourceUnreadable(const std::string& path, int error);
  void ReserveNotCreated(const std::string& path, int error);

  // Prints text on stdout as it is.
  void Print(std::string_view text);

  // Writes out what stdout holds; false when some of it, now or before, could not be written,
  // which is then told on stderr once.
  bool FlushOutput();

 private:
  void NoteOutputError(bool failed);

  bool verbose_;
  int outputError_ = 0;
  bool outputErrorTold_ = false;
};

}  // namespace tools
