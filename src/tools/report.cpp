/*
 * Turns entry outcomes and folder errors into text: tab-separated lines go to stdout through
 * Print, complaints straight to stderr. Print merely records a failed write in outputError_.
 * FlushOutput has to follow the printing, since it pushes out the buffer, tells the recorded error
 * and returns the verdict.
 */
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

std::string StatusWord(reserving::EntryStatus status) {
  switch (status) {
    case reserving::EntryStatus::Copied:
      return "copied";
    case reserving::EntryStatus::Unchanged:
      return "unchanged";
    case reserving::EntryStatus::Skipped:
      return "skipped";
    case reserving::EntryStatus::Failed:
      return "failed";
  }
  return "";
}

// Skipped and failed entries tell why in a field of their own.
std::string Reason(reserving::EntryStatus status, const std::string& reason) {
  const bool told =
      status == reserving::EntryStatus::Skipped || status == reserving::EntryStatus::Failed;
  // The tab comes with the reason, so a copied entry ends after its path: "copied\ta.txt", but
  // "failed\ta.txt\treason".
  return told ? "\t" + reason : std::string();
}

}  // namespace

void Reporter::Outcome(const reserving::EntryOutcome& outcome) {
  const bool failed = outcome.status == reserving::EntryStatus::Failed;
  if (!verbose_ && !failed) return;  // the usual case, by far: nothing to print
  const std::string path = Escaped(outcome.path);
  const std::string reason = Escaped(outcome.reason);
  if (verbose_) {
    Print(StatusWord(outcome.status) + "\t" + path + Reason(outcome.status, reason) + "\n");
  }
  // Under --verbose a failure is told twice: in its stdout line and here on stderr.
  if (failed) Complain("cannot copy " + path + ": " + reason);
}

void Reporter::SourceUnreadable(const std::string& path, int error) {
  Complain("cannot read the source folder " + Escaped(path) + ": " + Words(error));
}

void Reporter::ReserveNotCreated(const std::string& path, int error) {
  Complain("cannot create the reserve folder " + Escaped(path) + ": " + Words(error));
}

void Reporter::Print(std::string_view text) {
  // A short count means a failed write; empty text writes 0 of 0 and passes.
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
  // Call this right after the write, before errno can change. EIO replaces an errno of 0, which in
  // outputError_ would mean no error.
  if (failed && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
}

}  // namespace tools
