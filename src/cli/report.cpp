/*
 * Turns outcomes, failures and waits into printed lines, and hands back statuses for the caller to
 * merge with Worst. Lines for stderr go through Complain, which adds the program's name. Lines for
 * stdout go through Print, which returns nothing and only notes an error, so FlushOutput has to
 * follow the last Print for a failed write to be told and to reach the exit status.
 */
#include "report.h"

#include "error_lines.h"
#include "escaped.h"
#include "exit_status.h"
#include "failure_report.h"
#include "platform/console.h"

namespace tools {

namespace {

void Complain(const std::string& what, Priority priority = Priority::Failure) {
  WriteErrorLines(priority, "zarvok-reserve: " + what + "\n");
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

int Reporter::Outcome(const reserving::EntryOutcome& outcome) {
  const bool failed = outcome.status == reserving::EntryStatus::Failed;
  if (!verbose_ && !failed) return ExitAllReserved;  // the usual case, by far: nothing to print
  if (verbose_) {
    // Escaping keeps a tab or newline inside the reason from splitting the line, whose fields are
    // parted by tabs: status, path, then the reason if there is one.
    const std::string reason = outcome.failure ? Escaped(ReasonOf(*outcome.failure)) : "";
    Print(StatusWord(outcome.status) + "\t" + Escaped(outcome.path) +
          Reason(outcome.status, reason) + "\n");
  }
  // A failed outcome must carry its failure, as it is dereferenced here. Under --verbose such an
  // entry is told twice, on stdout above and on stderr by Failure.
  return failed ? Failure(*outcome.failure, outcome.path) : ExitAllReserved;
}

int Reporter::Failure(const platform::Error& failure, const std::string& entry) {
  const FailureReport report = ReportOf(failure, entry);
  // Without this test, a failure that costs only time would print the program's name and nothing
  // else.
  if (!report.line.empty()) Complain(report.line);
  return report.status;
}

// Not a failure: a run that seems to hang says why.
void Reporter::WaitingForReserve(const std::string& path) {
  Complain("waiting for another run to finish with the reserve folder " + Escaped(path),
           Priority::Warning);
}

// Told from the watch's thread; each line goes out in one write.
void Reporter::StorageStalled(const std::string& source, const std::string& reserve,
                              std::chrono::milliseconds after) {
  // Rounded up to whole seconds, so a short wait never reads as 0 s: 200 ms gives 1, 1500 ms gives
  // 2, and 30000 ms stays 30.
  Complain("waiting for the storage of the source folder " + Escaped(source) +
               " or of the reserve folder " + Escaped(reserve) + ", which has not answered for " +
               std::to_string(std::chrono::ceil<std::chrono::seconds>(after).count()) + " s",
           Priority::Warning);
}

void Reporter::StorageAnswered(std::chrono::seconds waited) {
  Complain("the storage answered again after " + std::to_string(waited.count()) + " s",
           Priority::Warning);
}

int Reporter::AnotherRunWaits(const std::string& reserve) {
  // Keeps the default priority, Failure, unlike the waiting messages: this run ends its pass
  // without copying.
  Complain("another run is waiting for the storage of the reserve folder " + Escaped(reserve) +
           ", which does not answer: this run gives up");
  return ExitAnotherRunWaits;
}

void Reporter::Print(std::string_view text) { NoteOutputError(platform::WriteOutput(text)); }

bool Reporter::FlushOutput() {
  // Flushing comes before the test, so an error that only shows up when the held output is written
  // is told by this same call.
  NoteOutputError(platform::FlushOutput());
  if (outputError_ && !outputErrorTold_) {
    Complain(ReportOf(*outputError_).line);
    outputErrorTold_ = true;
  }
  // The noted error is never cleared: once a write has failed, every later call returns false too,
  // though the line on stderr is not repeated.
  return !outputError_;
}

// The first error is the one told.
void Reporter::NoteOutputError(std::optional<platform::Error> error) {
  if (error && !outputError_) outputError_ = std::move(error);
}

}  // namespace tools
