#include "platform/stall_watch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/trusted_folders.h"
#include "platform/worker_thread.h"

namespace platform {

namespace {

// The reserve path as the user meant it, made absolute by words alone: asking the folder could
// hang on the very storage that does not answer.
std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::path(path).is_absolute()
                                       ? std::filesystem::path(path)
                                       : std::filesystem::current_path(ignored) / path;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// FNV-1a: short record names, the same from one build to the next.
std::string NameHash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// One record for each reserve path, named by its hash and holding the path. Every run that waits
// holds a shared lock on it while the wait lasts: one found that anyone may lock alone was left by
// runs that died. Nothing is listed, so nothing is read but the record itself.
std::string RecordPath(const std::string& folder, const std::string& reservePath) {
  return folder + "/" + NameHash(reservePath);
}

bool WriteAll(int fd, std::string_view text) {
  for (off_t at = 0; !text.empty();) {
    const ssize_t count = pwrite(fd, text.data(), text.size(), at);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
    at += count;
  }
  return true;
}

// Whether fd is still the file that path names: one removed before it was locked is not.
bool StillNamed(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// This run's share of the record of the wait, where the runtime folder can be had; a run that
// cannot keep one still tells its wait.
class WaitRecord {
 public:
  explicit WaitRecord(const std::string& reservePath) {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return;
    const std::string path = AbsolutePath(reservePath);
    name_ = RecordPath(folder, path);
    for (int attempt = 0; attempt < 3 && !file_.IsOpen(); ++attempt) {
      FileDescriptor file(open(name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file.IsOpen() || flock(file.Get(), LOCK_SH) != 0) return;
      if (!StillNamed(file.Get(), name_)) continue;
      if (!WriteAll(file.Get(), path) || ftruncate(file.Get(), path.size()) != 0) return;
      file_ = std::move(file);
    }
  }
  WaitRecord(const WaitRecord&) = delete;
  WaitRecord& operator=(const WaitRecord&) = delete;
  // The last run to wait removes the record, by name before its lock goes, so that no other run
  // takes it for a dead run's meanwhile.
  ~WaitRecord() {
    if (file_.IsOpen() && flock(file_.Get(), LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(file_.Get(), name_)) {
      unlink(name_.c_str());
    }
  }

 private:
  std::string name_;
  FileDescriptor file_;
};

// The whole of a small file of /proc, in one read.
std::string ProcessFile(const char* path) {
  const FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
  char text[1024];
  const ssize_t count = file.IsOpen() ? read(file.Get(), text, sizeof text - 1) : -1;
  return count > 0 ? std::string(text, static_cast<std::size_t>(count)) : std::string();
}

// How often the threads that who names (RUSAGE_SELF: all of the process's, RUSAGE_THREAD: the
// calling one) gave up or lost a processor: each wait for an answer that comes counts one.
std::uint64_t Switches(int who) {
  struct rusage usage {};
  if (getrusage(who, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_nvcsw) + static_cast<std::uint64_t>(usage.ru_nivcsw);
}

// A number that changes whenever the process does anything but this watch, and stands still while
// every thread of it waits: how often its other threads were put off a processor, exactly, and the
// processor time of its main thread, which runs the pass, to the nanosecond, for a pass that works
// without ever waiting.
std::uint64_t OthersActivity() {
  unsigned long long ran = 0;
  unsigned long long waited = 0;
  unsigned long long turns = 0;
  std::sscanf(ProcessFile("/proc/self/schedstat").c_str(), "%llu %llu %llu", &ran, &waited, &turns);
  for (;;) {
    const std::uint64_t own = Switches(RUSAGE_THREAD);
    const std::uint64_t all = Switches(RUSAGE_SELF);
    // Put off a processor in between, this thread would count in all as it does not in own.
    if (Switches(RUSAGE_THREAD) == own) return ran + turns + all - own;
  }
}

}  // namespace

struct StallWatch::Watching {
  Watching(const std::string& path, std::chrono::milliseconds wait, Telling tell)
      : reservePath(path), after(wait), telling(std::move(tell)) {}

  std::string reservePath;
  std::chrono::milliseconds after;
  Telling telling;
  std::mutex mutex;
  std::condition_variable wake;
  bool ending = false;
  bool paused = false;
  std::optional<WaitRecord> record;  // while a stall lasts
  std::chrono::steady_clock::time_point stalledSince;
  std::optional<WorkerThread> thread;

  // A few looks within `after`, and at least one a second.
  std::chrono::milliseconds Tick() const {
    return std::clamp(after / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(1000));
  }

  void EndStall(std::chrono::steady_clock::time_point now) {
    record.reset();
    telling.ended(std::chrono::duration_cast<std::chrono::seconds>(now - stalledSince));
  }

  void Watch() {
    std::uint64_t activity = OthersActivity();
    auto lastSeen = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, Tick(), [&] { return ending; })) {
      const auto now = std::chrono::steady_clock::now();
      const std::uint64_t seen = OthersActivity();
      if (seen != activity || paused) {
        activity = seen;
        lastSeen = now;
        if (record) EndStall(now);
      } else if (!record && now - lastSeen >= after) {
        stalledSince = lastSeen;
        record.emplace(reservePath);
        telling.stalled();
      }
    }
  }
};

StallWatch::StallWatch(const std::string& reservePath, std::chrono::milliseconds after,
                       Telling telling)
    : watching_(std::make_unique<Watching>(reservePath, after, std::move(telling))) {
  Watching& watching = *watching_;
  // A watch that cannot start, or fails (out of memory), loses only what it would have told.
  try {
    watching.thread.emplace([&watching] { watching.Watch(); }, [](std::exception_ptr) {});
  } catch (const std::system_error&) {
  }
}

StallWatch::~StallWatch() {
  {
    const std::lock_guard lock(watching_->mutex);
    watching_->ending = true;
  }
  watching_->wake.notify_one();
  watching_->thread.reset();
  if (watching_->record) watching_->EndStall(std::chrono::steady_clock::now());
}

void StallWatch::Pause() {
  const std::lock_guard lock(watching_->mutex);
  watching_->paused = true;
}

void StallWatch::Resume() {
  const std::lock_guard lock(watching_->mutex);
  watching_->paused = false;
}

// A record left by runs that died is removed on the way.
bool AnotherRunWaitsOn(const std::string& reservePath) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  const std::string path = AbsolutePath(reservePath);
  const std::string name = RecordPath(folder, path);
  const FileDescriptor record(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!record.IsOpen()) return false;
  if (flock(record.Get(), LOCK_EX | LOCK_NB) == 0) {
    if (StillNamed(record.Get(), name)) unlink(name.c_str());
    return false;
  }
  return ReadWholeFile(name, path.size()) == path;
}

}  // namespace platform
