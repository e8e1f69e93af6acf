/*
 * Turns a platform error into an exit status and a line for stderr, chosen by the operation that
 * failed. ReportOf takes the error; the steps of copying one entry share CopyFailed, which gets
 * its wording from ReasonOf. Nothing is printed and no state is kept here, so the caller prints
 * the line and merges the status.
 */
#include "failure_report.h"

#include "escaped.h"
#include "exit_status.h"

namespace tools {

namespace {

FailureReport CopyFailed(const platform::Error& failure, const std::string& entry) {
  // ReasonOf returns raw text, so it is escaped here along with the entry: an entry named a, tab,
  // b that is refused on reading gives "cannot copy a\tb: cannot read it: ...", the tab shown as a
  // backslash and a t.
  return {ExitSomeFailed, "cannot copy " + Escaped(entry) + ": " + Escaped(ReasonOf(failure))};
}

}  // namespace

std::string ReasonOf(const platform::Error& failure) {
  constexpr int AccessDenied = 5;  // the Windows number for any refusal
  // A code of 0 is tested first, so such an error keeps its own words and is never translated to a
  // Windows number.
  if (failure.Code() == 0 || platform::WindowsErrorNumber(failure.Code()) != AccessDenied) {
    return failure.what();
  }
  switch (failure.Op()) {
    case platform::Operation::ReadSource:
      return std::string("cannot read it: ") + failure.what();
    case platform::Operation::CreateCopy:
    case platform::Operation::WriteCopy:
    case platform::Operation::FlushCopy:
    case platform::Operation::InstallCopy:
      return std::string("cannot write into the reserve folder: ") + failure.what();
    default:
      return failure.what();
  }
}

FailureReport ReportOf(const platform::Error& failure, const std::string& entry) {
  using platform::Operation;
  const std::string path = Escaped(failure.Path());
  const std::string words = failure.what();
  switch (failure.Op()) {
    case Operation::ReadSource:
    case Operation::CreateCopy:
    case Operation::WriteCopy:
    case Operation::FlushCopy:
    case Operation::InstallCopy:
      return CopyFailed(failure, entry);
    // The copy was installed; the old one is gone from the folder, yet its room may not be free.
    case Operation::ReleaseReplaced:
      return {ExitSomeFailed, "cannot release the old copy replaced by " + path + ": " + words};
    case Operation::FlushFolder:
      return {ExitSomeFailed,
              "cannot make the copies in the reserve folder " + path + " durable: " + words};
    case Operation::CreateFolder:
      return {ExitNoReserveFolder, "cannot create the reserve folder " + path + ": " + words};
    case Operation::OpenFolder:
    case Operation::ReadFolder:
      return {ExitSourceUnreadable, "cannot read the source folder " + path + ": " + words};
    // The record of copies: without it the next run copies again, and loses nothing.
    case Operation::ReadFile:
    case Operation::WriteFile:
      // The empty line keeps Reporter::Failure silent, and status 0 cannot raise the result of
      // Worst, which takes the larger number.
      return {ExitAllReserved, {}};
    case Operation::WriteOutput:
      return {ExitOutputFailed, "cannot write standard output: " + words};
  }
  // Reached only by a value that no case names; without a default, a compiler that checks enum
  // switches can point out a new operation.
  return {ExitSomeFailed, words};
}

}  // namespace tools
