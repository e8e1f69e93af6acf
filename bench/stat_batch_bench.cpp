// Why the stats of an unchanged run are taken one by one: the stamps of a folder's files by
// fstatat, by statx with only the fields a stamp needs, and by statx in batches through io_uring,
// which the kernel hands to its worker threads. Process CPU time, the workers' included.
//
// usage: zarvok-stat-bench [benchmark options] FOLDER   (FOLDER: S1's source, from make_data.py)

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned StampMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

struct Folder {
  int handle = -1;
  std::vector<std::string> names;
};

Folder folder;

bool ReadFolder(const char* path) {
  folder.handle = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = opendir(path);
  if (folder.handle < 0 || dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.ends_with(".pas")) folder.names.push_back(name);
  }
  closedir(dir);
  return !folder.names.empty();
}

void Fstatat(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& name : folder.names) {
      struct stat status {};
      benchmark::DoNotOptimize(fstatat(folder.handle, name.c_str(), &status, 0));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.names.size()));
}

void Statx(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& name : folder.names) {
      struct statx status {};
      benchmark::DoNotOptimize(statx(folder.handle, name.c_str(), 0, StampMask, &status));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.names.size()));
}

// Batches of state.range(0) names, each batch submitted and waited for at once.
void StatxRing(benchmark::State& state) {
  const auto batch = static_cast<unsigned>(state.range(0));
  io_uring ring{};
  if (const int error = io_uring_queue_init(batch, &ring, 0); error < 0) {
    state.SkipWithError("io_uring is not available");
    return;
  }
  std::vector<struct statx> stamps(batch);
  for (auto _ : state) {
    for (std::size_t first = 0; first < folder.names.size(); first += batch) {
      const std::size_t count = std::min<std::size_t>(batch, folder.names.size() - first);
      for (std::size_t k = 0; k < count; ++k) {
        io_uring_sqe* entry = io_uring_get_sqe(&ring);
        io_uring_prep_statx(entry, folder.handle, folder.names[first + k].c_str(), 0, StampMask,
                            &stamps[k]);
      }
      io_uring_submit_and_wait(&ring, static_cast<unsigned>(count));
      unsigned head = 0;
      unsigned seen = 0;
      io_uring_cqe* done = nullptr;
      io_uring_for_each_cqe(&ring, head, done) {
        benchmark::DoNotOptimize(done->res);
        ++seen;
      }
      io_uring_cq_advance(&ring, seen);
    }
  }
  io_uring_queue_exit(&ring);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.names.size()));
}

BENCHMARK(Fstatat)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Statx)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(StatxRing)->Arg(64)->Arg(256)->Arg(1024)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2 || !ReadFolder(argv[1])) {
    std::fprintf(stderr, "usage: zarvok-stat-bench [benchmark options] FOLDER-WITH-PAS-FILES\n");
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
