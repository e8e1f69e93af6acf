// The reserving pass as the window runs it: one Reserver and one FileList kept from pass to pass,
// in one process. bench/run makes the data and calls: zarvok-bench [benchmark options] DATA,
// where DATA holds s1/source and s3/source.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/reserving/listing.h"
#include "core/reserving/reserving.h"
#include "platform/folder.h"
#include "platform/paths.h"

namespace {

constexpr const char* Extensions = "pas";

struct DataSet {
  std::string name;
  std::string source;
  std::string reserve;  // apart from the one the one-shot comparison uses
  int passes;           // repetitions of each case; medians are taken over them
};

// How the entries of one pass ended.
struct Tally {
  std::int64_t copied = 0;
  std::int64_t unchanged = 0;
  std::int64_t failed = 0;
  std::string firstFailure;
};

// What the window keeps from one pass to the next.
class RunningProgram {
 public:
  Tally Pass(const DataSet& set) {
    Tally tally;
    try {
      reserver_.RunPass(
          set.source, set.reserve, Extensions, fileList_,
          [&tally](const reserving::EntryOutcome& outcome) { Count(outcome, tally); });
    } catch (const std::exception& error) {
      tally.failed++;
      tally.firstFailure = error.what();
    }
    passes_++;
    return tally;
  }

  bool HasRun() const { return passes_ > 0; }

 private:
  static void Count(const reserving::EntryOutcome& outcome, Tally& tally) {
    switch (outcome.status) {
      case reserving::EntryStatus::Copied:
        tally.copied++;
        break;
      case reserving::EntryStatus::Unchanged:
        tally.unchanged++;
        break;
      case reserving::EntryStatus::Skipped:
        break;
      case reserving::EntryStatus::Failed:
        if (tally.failed++ == 0) tally.firstFailure = outcome.path + ": " + outcome.failure->what();
        break;
    }
  }

  reserving::Reserver reserver_;
  reserving::FileList fileList_;
  int passes_ = 0;
};

void EmptyFolder(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
}

// Sets the modification time of every entry of folder, without building a list, so that the
// memory measurement starts from a clean heap.
void SetModificationTimes(const std::string& folder, timespec modified) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  while (const dirent* entry = readdir(dir)) {
    utimensat(dirfd(dir), entry->d_name, times, AT_SYMLINK_NOFOLLOW);
  }
  closedir(dir);
}

// Every source edited: its modification time moves forward, its change time with it.
void TouchSources(const DataSet& set) { SetModificationTimes(set.source, {0, UTIME_NOW}); }

// Puts the sources' modification times a day back and waits until their change times, which
// cannot be set, are old enough (2 s, and a second for coarse clocks) for a copy of them to be
// trusted without a recopy.
void AgeSources(const DataSet& set) {
  constexpr time_t Day = 24 * 60 * 60;
  SetModificationTimes(set.source, {time(nullptr) - Day, 0});
  std::this_thread::sleep_for(std::chrono::seconds(3));
}

void ReportTally(benchmark::State& state, const Tally& tally) {
  if (tally.failed > 0) {
    state.SkipWithError(("a copy failed: " + tally.firstFailure).c_str());
    return;
  }
  const std::int64_t files = tally.copied + tally.unchanged;
  if (files == 0) {
    state.SkipWithError("no matching files in the source folder");
    return;
  }
  state.counters["files"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["copied"] = static_cast<double>(tally.copied);
  state.counters["unchanged"] = static_cast<double>(tally.unchanged);
}

// Each pass starts on a quiet disk, as in the window, whose passes are minutes apart while the
// kernel writes back within seconds.
void TimePass(benchmark::State& state, RunningProgram& program, const DataSet& set) {
  sync();
  Tally tally;
  for (auto _ : state) tally = program.Pass(set);
  ReportTally(state, tally);
}

// A program that has just started, into an empty reserve.
void FirstPass(benchmark::State& state, const DataSet& set) {
  EmptyFolder(set.reserve);
  RunningProgram program;
  TimePass(state, program, set);
}

void ReplacePass(benchmark::State& state, const DataSet& set, RunningProgram& program) {
  if (!program.HasRun()) program.Pass(set);
  TouchSources(set);
  TimePass(state, program, set);
}

void UnchangedPass(benchmark::State& state, const DataSet& set, RunningProgram& program) {
  if (!program.HasRun()) {
    AgeSources(set);
    program.Pass(set);
  }
  TimePass(state, program, set);
}

// The least a pass over unchanged files must do: one stat of each source and of its copy.
void StatFloor(benchmark::State& state, const DataSet& set, RunningProgram& program) {
  if (!program.HasRun()) program.Pass(set);
  const reserving::FileList sources =
      reserving::ListSource(platform::Folder::Open(set.source), set.source,
                            reserving::SplitFields(Extensions))
          .paths;
  std::vector<std::string> copies;
  copies.reserve(sources.size());
  for (const auto& source : sources) {
    copies.push_back(platform::JoinPath(set.reserve, platform::NamePart(source)));
  }
  std::int64_t missing = 0;
  for (auto _ : state) {
    missing = 0;
    struct stat status;
    for (std::size_t i = 0; i < sources.size(); i++) {
      missing += stat(sources[i].c_str(), &status) != 0;
      missing += stat(copies[i].c_str(), &status) != 0;
    }
  }
  if (missing > 0 || sources.empty()) {
    state.SkipWithError("a source or its copy is missing");
    return;
  }
  state.counters["files"] =
      benchmark::Counter(static_cast<double>(sources.size()), benchmark::Counter::kIsRate);
}

// Runs in a child: a program that starts, makes its first pass into an empty reserve and a
// second over the unchanged files. Exits 0 when every entry was reserved.
[[noreturn]] void ReserveTwiceAndExit(const DataSet& set) {
  EmptyFolder(set.reserve);
  RunningProgram program;
  const Tally first = program.Pass(set);
  const Tally second = program.Pass(set);
  _exit(first.failed + second.failed == 0 ? 0 : 1);
}

// Peak resident memory of a process running passes: a child's, read from its resource usage, so
// that it covers those passes only. Registered first, so the parent it forks from is still small.
void PeakMemory(benchmark::State& state, const DataSet& set) {
  AgeSources(set);
  rusage usage{};
  int status = 0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) ReserveTwiceAndExit(set);
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
      state.SkipWithError("could not run the passes in a child process");
      return;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError("a pass in the child process failed");
    return;
  }
  constexpr double KiBPerMiB = 1024;
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / KiBPerMiB;
}

// An extension list of 100,000 fields, all plain but for a few wildcards, "pas" the last: the
// time from the start of a pass to its first copy, which comes once every field has been
// matched.
void ManyFields(benchmark::State& state, const DataSet& set) {
  constexpr int Fields = 100'000;
  std::string extensions;
  for (int field = 0; field < Fields - 1; ++field) {
    extensions += (field % 10'000 == 0 ? "x*" : "x") + std::to_string(field) + ";";
  }
  extensions += Extensions;
  struct FirstCopy {};
  reserving::FileList fileList;
  for (auto _ : state) {
    reserving::Reserver reserver;
    try {
      reserver.RunPass(set.source, set.reserve, extensions, fileList,
                       [](const reserving::EntryOutcome&) { throw FirstCopy{}; });
      state.SkipWithError("no entry matched");
    } catch (const FirstCopy&) {
    }
  }
}

template <typename Case>
void Register(const char* caseName, const DataSet& set, Case timeCase) {
  benchmark::RegisterBenchmark((std::string(caseName) + "/" + set.name).c_str(),
                               [set, timeCase](benchmark::State& state) { timeCase(state, set); })
      ->Iterations(1)
      ->Repetitions(set.passes)
      ->ReportAggregatesOnly()
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// Each case with a kept program gets its own, kept across its repetitions.
template <typename Case>
void RegisterKept(const char* caseName, const DataSet& set, Case timeCase) {
  auto program = std::make_shared<RunningProgram>();
  Register(caseName, set, [program, timeCase](benchmark::State& state, const DataSet& dataSet) {
    timeCase(state, dataSet, *program);
  });
}

void RegisterPasses(const DataSet& set) {
  Register("FirstPass", set, FirstPass);
  RegisterKept("ReplacePass", set, ReplacePass);
  RegisterKept("UnchangedPass", set, UnchangedPass);
  RegisterKept("StatFloor", set, StatFloor);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: zarvok-bench [benchmark options] DATA\n");
    return 64;
  }
  const std::string data = argv[1];
  const DataSet s1{"S1", data + "/s1/source", data + "/s1/reserve-running", 10};
  const DataSet s3{"S3", data + "/s3/source", data + "/s3/reserve-running", 3};

  benchmark::RegisterBenchmark("PeakMemory/S3",
                               [s3](benchmark::State& state) { PeakMemory(state, s3); })
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  RegisterPasses(s1);
  RegisterPasses(s3);
  Register("ManyFields", s1, ManyFields);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
