// zarvok-reserve: the window's reserving pass without the window, once or every few minutes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "exit_status.h"
#include "platform/io_error.h"
#include "report.h"
#include "reserving/copy_cache.h"
#include "reserving/reserving.h"
#include "stop_signals.h"

namespace {

using tools::Options;
using tools::Reporter;

// The folder of the record of installed copies: $XDG_CACHE_HOME/zarvok, or ~/.cache/zarvok;
// empty when neither can be told, and the run then keeps no record.
std::string CacheFolder() {
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  if (cacheHome != nullptr && cacheHome[0] == '/') return std::string(cacheHome) + "/zarvok";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/zarvok";
  return {};
}

// The wait between passes. ZARVOK_RESERVE_TEST_INTERVAL_MS, for tests only, replaces MINUTES
// with a number of milliseconds so that a test can watch several passes.
std::chrono::steady_clock::duration Interval(int minutes) {
  if (const char* testInterval = std::getenv("ZARVOK_RESERVE_TEST_INTERVAL_MS")) {
    return std::chrono::milliseconds(std::atoi(testInterval));
  }
  return std::chrono::minutes(minutes);
}

class Run {
 public:
  explicit Run(const Options& options)
      : options_(options), reporter_(options.verbose), cacheFolder_(CacheFolder()) {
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
      if (!tools::WaitForNextPass(passStart + Interval(*options_.everyMinutes))) return worst;
    }
  }

 private:
  int Pass() {
    int status = tools::ExitAllReserved;
    const std::size_t knownBefore = reserver_.Known().Size();
    bool knownChanged = false;
    const reserving::OutcomeSink onOutcome = [&](const reserving::EntryOutcome& outcome) {
      if (outcome.status == reserving::EntryStatus::Failed) {
        status = tools::Worst(status, tools::ExitSomeFailed);
      }
      // A new copy changes the record; a forgotten one changes its size.
      knownChanged = knownChanged || outcome.status == reserving::EntryStatus::Copied;
      reporter_.Outcome(outcome);
    };
    int reserveError = 0;
    try {
      reserver_.RunPass(options_.source, options_.reserve, options_.extensions, fileList_,
                        onOutcome);
      if (knownChanged || reserver_.Known().Size() != knownBefore) SaveCache();
    } catch (const platform::InOutError& error) {
      reserveError = error.Errno();
    }
    // The source is read before the reserve folder is made: its failure is told first.
    if (const int sourceError = reserver_.LastPass().sourceError) {
      reporter_.SourceUnreadable(options_.source, sourceError);
      status = tools::Worst(status, tools::ExitSourceUnreadable);
    }
    if (reserveError != 0) {
      reporter_.ReserveNotCreated(options_.reserve, reserveError);
      status = tools::Worst(status, tools::ExitNoReserveFolder);
    }
    if (!reporter_.FlushOutput()) status = tools::Worst(status, tools::ExitOutputFailed);
    return status;
  }

  // A cache that cannot be written costs the next run time, not its result: not a failure.
  void SaveCache() {
    if (cacheFile_.empty()) return;
    const tools::StopSignalsHeld held;
    reserving::SaveCopyCache(cacheFile_, reserver_.Known());
  }

  const Options& options_;
  Reporter reporter_;
  std::string cacheFolder_;
  std::string cacheFile_;
  reserving::Reserver reserver_;
  reserving::FileList fileList_;
};

// Prints a text of its own and exits; 74 when it could not be written.
int PrintAndExit(const std::string& text) {
  Reporter reporter(false);
  reporter.Print(text);
  return reporter.FlushOutput() ? tools::ExitAllReserved : tools::ExitOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line = tools::ParseCommandLine(argc, argv);
  switch (line.request) {
    case tools::CommandLine::Request::UsageError:
      return tools::ExitUsage;
    case tools::CommandLine::Request::Help:
      return PrintAndExit(tools::HelpText());
    case tools::CommandLine::Request::Version:
      return PrintAndExit(tools::VersionText());
    case tools::CommandLine::Request::Reserve:
      break;
  }
  Run run(line.options);
  return run.Passes();
}
