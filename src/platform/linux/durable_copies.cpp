#include "platform/durable_copies.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/file_descriptor.h"
#include "platform/linux/prepared_copy.h"
#include "platform/linux/replaced_copies.h"
#include "platform/linux/reserve_pass.h"
#include "platform/linux/stamp_of.h"
#include "platform/linux/window_flusher.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

// A window holds at most so many copies (each keeps its file open until installed), so many bytes
// written, and so many entries in all (those heard of in their turn after a waiting copy). Two
// windows are open at once: one being copied, one being flushed; as many copies as a window holds
// may be replaced copies being let go.
constexpr std::size_t MostWindowCopies = 1024;
constexpr off_t WindowBytes = off_t{1} << 30;
constexpr std::size_t WindowEntries = 4096;
// Files a pass opens besides the windows': the source being read, a duplicate to close, a folder
// read for leftovers or names, the cache, and some to spare.
constexpr rlim_t OpenBesidesWindows = 8;

// How many files the process has open now; a guess where /proc cannot tell.
rlim_t OpenFiles() {
  DIR* const fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 16;
  rlim_t count = 0;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count > 3 ? count - 3 : 0;  // ".", ".." and the listing's own
}

// The limit on open files as it stands: the program raised it, where it could, at its start.
rlimit OpenFileLimit() {
  rlimit now{};
  return getrlimit(RLIMIT_NOFILE, &now) == 0 ? now : rlimit{RLIM_INFINITY, RLIM_INFINITY};
}

// As many copies as the limit on open files leaves room for in each of two windows and among the
// replaced copies being let go, beside what is open already.
std::size_t WindowCopiesWithinLimit() {
  const rlimit limit = OpenFileLimit();
  if (limit.rlim_cur == RLIM_INFINITY) return MostWindowCopies;
  const rlim_t taken = OpenFiles() + OpenBesidesWindows;
  if (limit.rlim_cur <= taken + 3) return 1;
  return static_cast<std::size_t>(std::min<rlim_t>(MostWindowCopies, (limit.rlim_cur - taken) / 3));
}

// What installing the waiting copies can make room for: they let go of their files, and of the
// old copies they replace.
bool OutOfRoom(const Error& failure) {
  switch (failure.Code()) {
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
      return true;
    default:
      return false;
  }
}

// Within the coarsest granularity of file times (FAT's 2 s) the time was kept.
bool KeptModified(const struct stat& copy, const timespec& modified) {
  const time_t apart = copy.st_mtim.tv_sec - modified.tv_sec;
  return apart >= -2 && apart <= 2;
}

}  // namespace

// The window being copied; the one before it is with the flusher.
struct DurableCopies::Window {
  void HandOver();
  void InstallAll();
  void InstallAndReport(FlushWindow& flushed);
  void Install(Waiting& waiting);
  FileDescriptor HoldReplaced(const PreparedCopy& copy) const;
  void SeeClosed(Waiting& waiting, const std::string& name);
  bool Idle() const { return filling.entries.empty() && !handedOver; }

  const Folder& reserve;
  OnDone onDone;
  std::size_t maxCopies;
  FlushWindow filling{};
  std::optional<ReservePass> pass{};  // learned at the first copy
  std::size_t fillingCopies = 0;
  bool handedOver = false;  // the flusher holds a window not reported yet
  bool installed = false;   // since the reserve folder was last made durable
  WindowFlusher flusher{reserve};
  ReplacedCopies replaced{reserve, maxCopies};
};

DurableCopies::DurableCopies(const Folder& reserve, OnDone onDone)
    : window_(new Window{reserve, std::move(onDone), WindowCopiesWithinLimit()}) {}

// Left early (onDone threw): what was installed still gets its entry in the folder made durable.
DurableCopies::~DurableCopies() {
  if (window_->installed) fsync(window_->reserve.Handle());
}

void DurableCopies::Copy(std::size_t entry, const Folder& source, const std::string& name) {
  Window& window = *window_;
  Waiting waiting{entry, false, {}, nullptr};
  if (!window.pass) window.pass.emplace(window.reserve);
  for (bool again = false;; again = true) {
    try {
      waiting.copy = PrepareCopy(source, name, window.reserve, *window.pass);
    } catch (const NotRegularFile& failure) {
      waiting.result.skipped = true;
      waiting.result.failure = failure;
    } catch (const Error& failure) {
      if (!again && !window.Idle() && OutOfRoom(failure)) {
        window.InstallAll();
        continue;
      }
      waiting.result.failure = failure;
    }
    break;
  }
  if (!waiting.copy && window.Idle()) {
    window.onDone(entry, &waiting.result);
    return;
  }
  if (waiting.copy) {
    ++window.fillingCopies;
    if (waiting.copy->content.how == ContentCopy::Written) {
      window.filling.writtenBytes += waiting.copy->content.length;
    }
  }
  window.filling.entries.push_back(std::move(waiting));
  if (window.fillingCopies >= window.maxCopies || window.filling.writtenBytes >= WindowBytes ||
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

// The folder is made durable before waiting for the replaced copies to be let go.
std::optional<Error> DurableCopies::Finish() {
  Window& window = *window_;
  window.InstallAll();
  std::optional<Error> failure;
  if (window.installed) {
    window.installed = false;
    if (fsync(window.reserve.Handle()) != 0) {
      failure = Error(Operation::FlushFolder, window.reserve.Path(), errno);
    }
  }
  std::optional<Error> letGo = window.replaced.Drain();
  return failure ? failure : letGo;
}

// Every copy waiting, in both windows, is flushed, installed and reported.
void DurableCopies::Window::InstallAll() {
  if (!filling.entries.empty()) HandOver();
  FlushWindow last = flusher.Drain();
  handedOver = false;
  InstallAndReport(last);
}

// The flusher starts on this window while the one it flushed before is installed and reported
// here, in order, on the caller's thread.
void DurableCopies::Window::HandOver() {
  filling.localDisk = pass && pass->facts.local;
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
  replaced.LetGo();
}

// The copy's bytes are on the storage and its time is given: it takes its place.
void DurableCopies::Window::Install(Waiting& waiting) {
  PreparedCopy& copy = *waiting.copy;
  const int fd = copy.file.Handle();
  FileDescriptor old = HoldReplaced(copy);
  try {
    copy.file.InstallAs(copy.name, copy.replacing);
  } catch (const Error& failure) {
    waiting.result.failure = WithOperation(
        failure.Path().empty() ? WithPath(failure, JoinPath(reserve.Path(), copy.name)) : failure,
        Operation::InstallCopy);
    return;
  }
  if (old.IsOpen()) replaced.Keep(std::move(old), copy.name);
  installed = true;
  waiting.result.copied = true;
  waiting.result.source = copy.source;
  // Installing changed the copy's change time, and fusefat gives a renamed file the time of the
  // rename: where the time did not hold, it is given again. A copy not seen now, or whose time
  // will not hold, is still installed; it is just not trusted by the next pass.
  struct stat status {};
  if (fstat(fd, &status) != 0) return;
  if (!KeptModified(status, copy.modified) &&
      (!GiveModified(fd, copy.modified, !pass || !pass->facts.local) || fstat(fd, &status) != 0 ||
       !KeptModified(status, copy.modified))) {
    return;
  }
  waiting.result.copy = StampOf(status);
}

// Only where freeing waits for the storage, and only a regular file, as the reserve was read at
// the start: what stands there now is held by a handle that opens nothing, whatever it is.
FileDescriptor DurableCopies::Window::HoldReplaced(const PreparedCopy& copy) const {
  if (!copy.replacing || !pass || !pass->facts.discards ||
      pass->names.Find(copy.name).kind != ReserveNames::Kind::RegularFile) {
    return FileDescriptor();
  }
  return replaced.Hold(copy.name);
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
