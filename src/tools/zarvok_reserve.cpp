// zarvok-reserve: the window's reserving pass without the window, once or every few minutes.

#include <getopt.h>
#include <signal.h>
#include <sys/select.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "reserving/reserving.h"

namespace {

constexpr int ExitAllCopied = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitNoReserveFolder = 2;
constexpr int ExitUsage = 64;

constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;

constexpr const char* Usage =
    "usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE EXTENSIONS\n";

struct Options {
  bool verbose = false;
  std::optional<int> everyMinutes;
  std::string source;
  std::string reserve;
  std::string extensions;
};

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// Thrown from the outcome sink to end a pass between two files.
struct PassStopped {};

void ReportUsageError(const char* reason) {
  std::fprintf(stderr, "zarvok-reserve: %s\n%s", reason, Usage);
}

std::optional<int> ParseMinutes(std::string_view text) {
  int minutes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (minutes < FewestMinutes || minutes > MostMinutes) return std::nullopt;
  return minutes;
}

// The options, or nothing after reporting a usage error.
std::optional<Options> ParseCommandLine(int argc, char** argv) {
  enum { Verbose = 1, Every };
  static const option longOptions[] = {{"verbose", no_argument, nullptr, Verbose},
                                       {"every", required_argument, nullptr, Every},
                                       {nullptr, 0, nullptr, 0}};
  Options options;
  for (int choice; (choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    if (choice == Verbose) {
      options.verbose = true;
      continue;
    }
    if (choice != Every) {
      std::fputs(Usage, stderr);  // getopt_long has named the fault
      return std::nullopt;
    }
    options.everyMinutes = ParseMinutes(optarg);
    if (!options.everyMinutes) {
      ReportUsageError("MINUTES must be a whole number from 1 to 60");
      return std::nullopt;
    }
  }
  if (argc - optind != 3) {
    ReportUsageError("SOURCE, RESERVE and EXTENSIONS are needed, and nothing else");
    return std::nullopt;
  }
  options.source = argv[optind];
  options.reserve = argv[optind + 1];
  options.extensions = argv[optind + 2];
  return options;
}

void Report(const reserving::EntryOutcome& outcome, bool verbose) {
  const char* path = outcome.path.c_str();
  const std::string reason(outcome.reason);
  switch (outcome.status) {
    case reserving::EntryStatus::Copied:
      if (verbose) std::printf("copied\t%s\n", path);
      break;
    case reserving::EntryStatus::Unchanged:
      if (verbose) std::printf("unchanged\t%s\n", path);
      break;
    case reserving::EntryStatus::Skipped:
      if (verbose) std::printf("skipped\t%s\t%s\n", path, reason.c_str());
      break;
    case reserving::EntryStatus::Failed:
      if (verbose) std::printf("failed\t%s\t%s\n", path, reason.c_str());
      std::fprintf(stderr, "zarvok-reserve: cannot copy %s: %s\n", path, reason.c_str());
      break;
  }
}

// Runs one pass and tells the user about it; returns the pass's exit status.
int RunOnePass(reserving::Reserver& reserver, const Options& options,
               reserving::FileList& fileList) {
  bool anyFailed = false;
  const reserving::OutcomeSink onOutcome = [&](const reserving::EntryOutcome& outcome) {
    anyFailed = anyFailed || outcome.status == reserving::EntryStatus::Failed;
    Report(outcome, options.verbose);
    if (stopRequested) throw PassStopped{};
  };
  try {
    reserver.RunPass(options.source, options.reserve, options.extensions, fileList, onOutcome);
  } catch (const PassStopped&) {
  } catch (const platform::InOutError& error) {
    std::fprintf(stderr, "zarvok-reserve: cannot create the reserve folder %s: %s\n",
                 options.reserve.c_str(), platform::ExceptionDisplayText(error.what()).c_str());
    return ExitNoReserveFolder;
  }
  std::fflush(stdout);
  return anyFailed ? ExitSomeFailed : ExitAllCopied;
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  // A copy under way goes on to its end; only the wait between passes is cut short.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

timespec ToTimespec(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// Waits until deadline; false when a stop was requested first.
bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked between the check and the wait, a stop signal stays pending until pselect lets it
  // in, so none slips by unseen.
  sigset_t usualMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &usualMask);
  for (auto left = deadline - std::chrono::steady_clock::now();
       !stopRequested && left > left.zero(); left = deadline - std::chrono::steady_clock::now()) {
    const timespec timeout = ToTimespec(left);
    pselect(0, nullptr, nullptr, nullptr, &timeout, &usualMask);
  }
  sigprocmask(SIG_SETMASK, &usualMask, nullptr);
  return !stopRequested;
}

// One pass, or one every interval until SIGINT or SIGTERM, which end the run between two
// files; the worst status of them all.
int RunPasses(const Options& options) {
  reserving::Reserver reserver;
  reserving::FileList fileList;
  if (!options.everyMinutes) return RunOnePass(reserver, options, fileList);
  InstallStopHandlers();
  const std::chrono::minutes interval(*options.everyMinutes);
  int status = ExitAllCopied;
  for (;;) {
    const auto passStart = std::chrono::steady_clock::now();
    status = std::max(status, RunOnePass(reserver, options, fileList));
    if (stopRequested || !WaitUntil(passStart + interval)) return status;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseCommandLine(argc, argv);
  return options ? RunPasses(*options) : ExitUsage;
}
