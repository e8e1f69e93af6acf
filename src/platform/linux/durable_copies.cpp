#include "platform/durable_copies.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/prepared_copy.h"
#include "platform/linux/reserve_pass.h"
#include "platform/linux/stamp_of.h"
#include "platform/linux/window_flusher.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

// A window holds at most so many copies (each keeps its file open until installed), so many bytes
// written, and so many entries in all (those heard of in their turn after a waiting copy). Two
// windows are open at once: one being copied, one being flushed.
constexpr std::size_t MostWindowCopies = 1024;
constexpr off_t WindowBytes = off_t{1} << 30;
constexpr std::size_t WindowEntries = 4096;
// Files the rest of the program may hold open meanwhile.
constexpr rlim_t OtherOpenFiles = 64;
constexpr std::size_t FewestWindowCopies = 8;

// As many copies as two windows' open files allow, once the soft limit is raised to the hard
// one where that is allowed.
std::size_t WindowCopiesAllowed() {
  static const std::size_t allowed = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return FewestWindowCopies;
    if (limit.rlim_cur < limit.rlim_max) {
      const rlimit raised{limit.rlim_max, limit.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return MostWindowCopies;
    const rlim_t spare = limit.rlim_cur > OtherOpenFiles ? limit.rlim_cur - OtherOpenFiles : 0;
    return std::clamp<std::size_t>(spare / 2, FewestWindowCopies, MostWindowCopies);
  }();
  return allowed;
}

// Within the coarsest granularity of file times (FAT's 2 s) the time was kept.
bool KeptModified(const struct stat& copy, const timespec& modified) {
  const time_t apart = copy.st_mtim.tv_sec - modified.tv_sec;
  return apart >= -2 && apart <= 2;
}

bool GiveModified(int fd, const timespec& modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  return futimens(fd, times) == 0;
}

}  // namespace

// The window being copied; the one before it is with the flusher.
struct DurableCopies::Window {
  void HandOver();
  void InstallAndReport(FlushWindow& flushed);
  void Install(Waiting& waiting);
  void SeeClosed(Waiting& waiting, const std::string& name);
  bool Idle() const { return filling.entries.empty() && !handedOver; }

  const Folder& reserve;
  OnDone onDone;
  FlushWindow filling{};
  std::optional<ReservePass> pass{};  // learned at the first copy
  std::size_t fillingCopies = 0;
  bool handedOver = false;  // the flusher holds a window not reported yet
  bool installed = false;   // since the reserve folder was last made durable
  WindowFlusher flusher{reserve};
};

DurableCopies::DurableCopies(const Folder& reserve, OnDone onDone)
    : window_(new Window{reserve, std::move(onDone)}) {}

// Left early (onDone threw): what was installed still gets its entry in the folder made durable.
DurableCopies::~DurableCopies() {
  if (window_->installed) fsync(window_->reserve.Handle());
}

void DurableCopies::Copy(std::size_t entry, const Folder& source, const std::string& name) {
  Window& window = *window_;
  Waiting waiting{entry, false, {}, nullptr};
  if (!window.pass) window.pass.emplace(window.reserve);
  try {
    waiting.copy = PrepareCopy(source, name, window.reserve, *window.pass);
  } catch (const NotRegularFile& failure) {
    waiting.result.skipped = true;
    waiting.result.failure = failure;
  } catch (const Error& failure) {
    waiting.result.failure = failure;
  }
  if (!waiting.copy && window.Idle()) {
    window.onDone(entry, &waiting.result);
    return;
  }
  if (waiting.copy) {
    ++window.fillingCopies;
    if (waiting.copy->content == ContentCopy::Written) {
      window.filling.writtenBytes += waiting.copy->source.size;
    }
  }
  window.filling.entries.push_back(std::move(waiting));
  if (window.fillingCopies >= WindowCopiesAllowed() || window.filling.writtenBytes >= WindowBytes ||
      window.filling.entries.size() >= WindowEntries) {
    window.HandOver();
  }
}

void DurableCopies::Pass(std::size_t entry) {
  Window& window = *window_;
  if (window.Idle()) {
    window.onDone(entry, nullptr);
    return;
  }
  window.filling.entries.push_back({entry, true, {}, nullptr});
  if (window.filling.entries.size() >= WindowEntries) window.HandOver();
}

std::optional<Error> DurableCopies::Finish() {
  Window& window = *window_;
  if (!window.filling.entries.empty()) window.HandOver();
  FlushWindow last = window.flusher.Drain();
  window.handedOver = false;
  window.InstallAndReport(last);
  if (!window.installed) return std::nullopt;
  window.installed = false;
  if (fsync(window.reserve.Handle()) == 0) return std::nullopt;
  return Error(Operation::FlushFolder, window.reserve.Path(), errno);
}

// The flusher starts on this window while the one it flushed before is installed and reported
// here, in order, on the caller's thread.
void DurableCopies::Window::HandOver() {
  filling.closeMayFail = !pass || !pass->facts.local;
  FlushWindow flushed = flusher.Exchange(std::exchange(filling, {}));
  fillingCopies = 0;
  handedOver = true;
  InstallAndReport(flushed);
}

// Signals are held once for the whole window, rather than for each copy's instant under a
// temporary name: a stop waits at most until the window's entries are heard of.
void DurableCopies::Window::InstallAndReport(FlushWindow& flushed) {
  const StopSignalsHeld held;
  for (Waiting& entry : flushed.entries) {
    if (entry.copy) {
      if (!entry.result.failure) Install(entry);
      const std::string name = entry.copy->name;
      entry.copy.reset();
      SeeClosed(entry, name);
    }
    onDone(entry.entry, entry.passed ? nullptr : &entry.result);
  }
}

// The copy's bytes are on the storage and its time is given: it takes its place.
void DurableCopies::Window::Install(Waiting& waiting) {
  PreparedCopy& copy = *waiting.copy;
  const int fd = copy.file.Handle();
  try {
    copy.file.InstallAs(copy.name, copy.replacing);
  } catch (const Error& failure) {
    waiting.result.failure =
        failure.Path().empty() ? WithPath(failure, JoinPath(reserve.Path(), copy.name)) : failure;
    return;
  }
  installed = true;
  waiting.result.copied = true;
  waiting.result.source = copy.source;
  // Installing changed the copy's change time. Should the copy not be seen now, or its time not
  // have held through the rename, it is still installed; it is just not trusted by the next pass.
  struct stat status {};
  if (fstat(fd, &status) != 0) return;
  if (!KeptModified(status, copy.modified) &&
      (!GiveModified(fd, copy.modified) || fstat(fd, &status) != 0)) {
    return;
  }
  waiting.result.copy = StampOf(status);
}

// ntfs-3g moves a file's change time when the file is closed: the copy is seen again, by name,
// once closed, as the next pass will see it. A local disk filesystem moves nothing then.
void DurableCopies::Window::SeeClosed(Waiting& waiting, const std::string& name) {
  std::optional<FileStamp>& seen = waiting.result.copy;
  if (!seen || (pass && pass->facts.local)) return;
  const std::optional<FileStamp> named = RegularFileStamp(reserve, name, Links::NotFollowed);
  if (!named || !named->SameFile(*seen))
    seen.reset();
  else
    seen = named;
}

}  // namespace platform
