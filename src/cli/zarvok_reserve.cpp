// zarvok-reserve: the window's reserving pass without the window, once or every few minutes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "command_line.h"
#include "core/reserving/copy_cache.h"
#include "core/reserving/reserving.h"
#include "error_lines.h"
#include "exit_status.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/stall_watch.h"
#include "platform/stop_signals.h"
#include "report.h"

namespace {

using tools::Options;
using tools::Reporter;

// The wait between passes. ZARVOK_RESERVE_TEST_INTERVAL_MS, for tests only, replaces MINUTES
// with a number of milliseconds so that a test can watch several passes.
std::chrono::steady_clock::duration Interval(int minutes) {
  if (const char* testInterval = std::getenv("ZARVOK_RESERVE_TEST_INTERVAL_MS")) {
    return std::chrono::milliseconds(std::atoi(testInterval));
  }
  return std::chrono::minutes(minutes);
}

// How long a pass may have no answer from its storage before it says so: long enough for a
// share's own retries, short enough for a user who wonders why the run hangs.
// ZARVOK_RESERVE_TEST_STALL_MS, for tests only, replaces it with a number of milliseconds.
std::chrono::milliseconds StallTold() {
  constexpr std::chrono::seconds Told{30};
  if (const char* testStall = std::getenv("ZARVOK_RESERVE_TEST_STALL_MS")) {
    return std::chrono::milliseconds(std::atoi(testStall));
  }
  return Told;
}

class Run {
 public:
  explicit Run(const Options& options)
      : options_(options), reporter_(options.verbose), cacheFolder_(platform::CacheFolder()) {
    if (cacheFolder_.empty()) return;
    cacheFile_ = reserving::CopyCacheFile(cacheFolder_, options.source, options.reserve);
    reserving::LoadCopyCache(cacheFile_, options.source, options.reserve, reserver_.Known());
  }

  // One pass, or one every interval until a stop signal; the worst status of them all.
  int Passes() {
    int worst = tools::ExitAllReserved;
    for (;;) {
      const auto passStart = std::chrono::steady_clock::now();
      worst = tools::Worst(worst, Pass());
      if (!options_.everyMinutes) return worst;
      if (!platform::WaitForNextPass(passStart + Interval(*options_.everyMinutes))) return worst;
    }
  }

 private:
  int Pass() {
    int status = tools::ExitAllReserved;
    const std::size_t knownBefore = reserver_.Known().Size();
    bool knownChanged = false;
    const reserving::OutcomeSink onOutcome = [&](const reserving::EntryOutcome& outcome) {
      // A new copy changes the record; a forgotten one changes its size.
      knownChanged = knownChanged || outcome.status == reserving::EntryStatus::Copied;
      status = tools::Worst(status, reporter_.Outcome(outcome));
    };
    // Waiting too would only add a run that hangs.
    if (platform::AnotherRunWaitsOn(options_.reserve)) {
      return reporter_.AnotherRunWaits(options_.reserve);
    }
    std::optional<platform::Error> reserveFailure;
    try {
      const std::chrono::milliseconds stallTold = StallTold();
      platform::StallWatch watch(
          options_.reserve, stallTold,
          {[&] { reporter_.StorageStalled(options_.source, options_.reserve, stallTold); },
           [&](std::chrono::seconds waited) { reporter_.StorageAnswered(waited); }});
      reserver_.RunPass(options_.source, options_.reserve, options_.extensions, onOutcome,
                        {true,
                         [&] {
                           watch.Pause();
                           reporter_.WaitingForReserve(options_.reserve);
                         },
                         [&] { watch.Resume(); }});
    } catch (const platform::Error& error) {
      reserveFailure = error;
    }
    // A failure after the copies leaves them installed, and known.
    if (knownChanged || reserver_.Known().Size() != knownBefore) SaveCache();
    // The source is read before the reserve folder is made: its failure is told first.
    if (const auto& sourceFailure = reserver_.LastPass().sourceFailure) {
      status = tools::Worst(status, reporter_.Failure(*sourceFailure));
    }
    if (reserveFailure) status = tools::Worst(status, reporter_.Failure(*reserveFailure));
    if (!reporter_.FlushOutput()) status = tools::Worst(status, tools::ExitOutputFailed);
    return status;
  }

  // A cache that cannot be written costs the next run time, not its result: not a failure.
  void SaveCache() {
    if (cacheFile_.empty()) return;
    const platform::StopSignalsHeld held;
    reserving::SaveCopyCache(cacheFile_, reserver_.Known());
  }

  const Options& options_;
  Reporter reporter_;
  std::string cacheFolder_;
  std::string cacheFile_;
  reserving::Reserver reserver_;
};

// Prints a text of its own and exits; 74 when it could not be written.
int PrintAndExit(const std::string& text) {
  Reporter reporter(false);
  reporter.Print(text);
  return reporter.FlushOutput() ? tools::ExitAllReserved : tools::ExitOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line = tools::ParseCommandLine(platform::Arguments(argc, argv));
  switch (line.request) {
    case tools::Request::UsageError:
      return tools::ExitUsage;
    case tools::Request::Help:
      return PrintAndExit(tools::HelpText());
    case tools::Request::Version:
      return PrintAndExit(tools::VersionText());
    case tools::Request::Run:
      break;
  }
  platform::InstallStopHandlers();
  platform::RaiseOpenFileLimit();
  try {
    Run run(line.options);
    return run.Passes();
  } catch (const std::exception& failure) {
    // Out of memory above all: said and given a status, never an abort. The copies under way
    // were dropped as the pass unwound, leaving their old copies.
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
    tools::WriteErrorLines(tools::Priority::Failure,
                           std::string("zarvok-reserve: the run stopped: ") +
                               (outOfMemory ? "out of memory" : failure.what()) + "\n");
    return tools::ExitSomeFailed;
  }
}
