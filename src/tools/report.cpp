#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "escaped.h"

namespace tools {

namespace {

void Complain(const std::string& what) {
  const std::string line = "zarvok-reserve: " + what + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string Words(int error) { return std::strerror(error); }

}  // namespace

void Reporter::Outcome(const reserving::EntryOutcome& outcome) {
  const std::string path = Escaped(outcome.path);
  const std::string reason = Escaped(outcome.reason);
  switch (outcome.status) {
    case reserving::EntryStatus::Copied:
      if (verbose_) Print("copied\t" + path + "\n");
      break;
    case reserving::EntryStatus::Unchanged:
      if (verbose_) Print("unchanged\t" + path + "\n");
      break;
    case reserving::EntryStatus::Skipped:
      if (verbose_) Print("skipped\t" + path + "\t" + reason + "\n");
      break;
    case reserving::EntryStatus::Failed:
      if (verbose_) Print("failed\t" + path + "\t" + reason + "\n");
      Complain("cannot copy " + path + ": " + reason);
      break;
  }
}

void Reporter::SourceUnreadable(const std::string& path, int error) {
  Complain("cannot read the source folder " + Escaped(path) + ": " + Words(error));
}

void Reporter::ReserveNotCreated(const std::string& path, int error) {
  Complain("cannot create the reserve folder " + Escaped(path) + ": " + Words(error));
}

void Reporter::Print(std::string_view text) {
  NoteOutputError(std::fwrite(text.data(), 1, text.size(), stdout) != text.size());
}

bool Reporter::FlushOutput() {
  NoteOutputError(std::fflush(stdout) != 0);
  if (outputError_ != 0 && !outputErrorTold_) {
    Complain("cannot write standard output: " + Words(outputError_));
    outputErrorTold_ = true;
  }
  return outputError_ == 0;
}

// The first error is the one told; stdio may have met it while flushing a full buffer earlier.
void Reporter::NoteOutputError(bool failed) {
  if (failed && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
}

}  // namespace tools
