#include "report.h"

#include "error_lines.h"
#include "escaped.h"
#include "platform/console.h"

namespace tools {

namespace {

void Complain(const std::string& what, Priority priority = Priority::Failure) {
  WriteErrorLines(priority, "zarvok-reserve: " + what + "\n");
}

// A refusal does not tell whose it was, and the user must know which side to fix: the source
// file or the reserve folder.
std::string CopyFailureText(const platform::Error& failure) {
  constexpr int AccessDenied = 5;  // the Windows number for any refusal
  if (failure.Code() == 0 || platform::WindowsErrorNumber(failure.Code()) != AccessDenied) {
    return failure.what();
  }
  switch (failure.Op()) {
    case platform::Operation::ReadFile:
      return std::string("cannot read it: ") + failure.what();
    case platform::Operation::WriteFile:
      return std::string("cannot write into the reserve folder: ") + failure.what();
    default:
      return failure.what();
  }
}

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
  return told ? "\t" + reason : std::string();
}

}  // namespace

void Reporter::Outcome(const reserving::EntryOutcome& outcome) {
  const bool failed = outcome.status == reserving::EntryStatus::Failed;
  if (!verbose_ && !failed) return;  // the usual case, by far: nothing to print
  const std::string path = Escaped(outcome.path);
  const std::string reason = outcome.failure ? Escaped(CopyFailureText(*outcome.failure)) : "";
  if (verbose_) {
    Print(StatusWord(outcome.status) + "\t" + path + Reason(outcome.status, reason) + "\n");
  }
  if (failed) Complain("cannot copy " + path + ": " + reason);
}

void Reporter::SourceUnreadable(const std::string& path, const platform::Error& error) {
  Complain("cannot read the source folder " + Escaped(path) + ": " + error.what());
}

void Reporter::ReserveNotCreated(const std::string& path, const platform::Error& error) {
  Complain("cannot create the reserve folder " + Escaped(path) + ": " + error.what());
}

void Reporter::ReserveNotDurable(const std::string& path, const platform::Error& error) {
  Complain("cannot make the copies in the reserve folder " + Escaped(path) +
           " durable: " + error.what());
}

// Not a failure: a run that seems to hang says why.
void Reporter::WaitingForReserve(const std::string& path) {
  Complain("waiting for another run to finish with the reserve folder " + Escaped(path),
           Priority::Warning);
}

void Reporter::Print(std::string_view text) { NoteOutputError(platform::WriteOutput(text)); }

bool Reporter::FlushOutput() {
  NoteOutputError(platform::FlushOutput());
  if (outputError_ && !outputErrorTold_) {
    Complain(std::string("cannot write standard output: ") + outputError_->what());
    outputErrorTold_ = true;
  }
  return !outputError_;
}

// The first error is the one told.
void Reporter::NoteOutputError(std::optional<platform::Error> error) {
  if (error && !outputError_) outputError_ = std::move(error);
}

}  // namespace tools
