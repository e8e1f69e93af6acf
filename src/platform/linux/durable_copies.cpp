#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/durable_copies.h"
#include "platform/linux/prepared_copy.h"
#include "platform/linux/stamp_of.h"
#include "platform/paths.h"

namespace platform {

namespace {

// A window holds at most so many copies (each keeps its file open until installed), so many bytes
// written, and so many entries in all (those heard of in their turn after a waiting copy).
constexpr std::size_t WindowCopies = 128;
constexpr off_t WindowBytes = off_t{1} << 30;
constexpr std::size_t WindowEntries = 4096;

// A filesystem that writes at close (a network share) reports its errors there. Closing a
// duplicate asks for them while the file, which must stay open to be installed, stays open.
int CloseError(int fd) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return errno;
  return close(duplicate) == 0 ? 0 : errno;
}

// The error, if any, that writing the bytes of the file open as fd met, once the window's flush
// of the filesystem failed: that says that writing some file of the filesystem failed, not which.
// A clean flush says that no file failed.
int StorageError(int fd) { return fdatasync(fd) == 0 ? 0 : errno; }

// A FUSE driver may write cached bytes, and move the modification time, as late as the flush or
// the close: the time goes on after both.
bool GiveModified(int fd, const timespec& modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  return futimens(fd, times) == 0;
}

// Within the coarsest granularity of file times (FAT's 2 s) the time was kept.
bool KeptModified(const struct stat& copy, const timespec& modified) {
  const time_t apart = copy.st_mtim.tv_sec - modified.tv_sec;
  return apart >= -2 && apart <= 2;
}

struct Waiting {
  std::size_t entry;
  bool passed;  // given by Pass: heard of without a result
  CopyResult result;
  std::unique_ptr<PreparedCopy> copy;
};

}  // namespace

// The copies and entries waiting for the next flush of the reserve's filesystem.
struct DurableCopies::Window {
  void Flush();
  void Install(Waiting& waiting, bool flushed);
  void SeeClosed(Waiting& waiting, const std::string& name);

  const Folder& reserve;
  OnDone onDone;
  std::vector<Waiting> waiting;
  std::size_t waitingCopies = 0;
  off_t waitingBytes = 0;
  bool installed = false;  // since the reserve folder was last made durable
};

DurableCopies::DurableCopies(const Folder& reserve, OnDone onDone)
    : window_(new Window{reserve, std::move(onDone), {}}) {}

// Left early (onDone threw): what was installed still gets its entry in the folder made durable.
DurableCopies::~DurableCopies() {
  if (window_->installed) fsync(window_->reserve.Handle());
}

void DurableCopies::Copy(std::size_t entry, const Folder& source, const std::string& name) {
  Window& window = *window_;
  Waiting waiting{entry, false, {}, nullptr};
  try {
    waiting.copy = PrepareCopy(source, name, window.reserve);
  } catch (const NotRegularFile& failure) {
    waiting.result.skipped = true;
    waiting.result.failure = failure;
  } catch (const Error& failure) {
    waiting.result.failure = failure;
  }
  if (!waiting.copy && window.waiting.empty()) {
    window.onDone(entry, &waiting.result);
    return;
  }
  if (waiting.copy) {
    ++window.waitingCopies;
    if (waiting.copy->content == ContentCopy::Written) {
      window.waitingBytes += waiting.copy->source.size;
    }
  }
  window.waiting.push_back(std::move(waiting));
  if (window.waitingCopies >= WindowCopies || window.waitingBytes >= WindowBytes ||
      window.waiting.size() >= WindowEntries) {
    window.Flush();
  }
}

void DurableCopies::Pass(std::size_t entry) {
  Window& window = *window_;
  if (window.waiting.empty()) {
    window.onDone(entry, nullptr);
    return;
  }
  window.waiting.push_back({entry, true, {}, nullptr});
  if (window.waiting.size() >= WindowEntries) window.Flush();
}

std::optional<Error> DurableCopies::Finish() {
  Window& window = *window_;
  window.Flush();
  if (!window.installed) return std::nullopt;
  window.installed = false;
  if (fsync(window.reserve.Handle()) == 0) return std::nullopt;
  return Error(Operation::FlushFolder, window.reserve.Path(), errno);
}

// One flush of the reserve's filesystem writes the whole window, makes the entries installed by
// the window before durable, and reports any write error met by the filesystem since the last.
void DurableCopies::Window::Flush() {
  const bool flushed = waitingBytes == 0 || syncfs(reserve.Handle()) == 0;
  std::vector<Waiting> window = std::exchange(waiting, {});
  waitingCopies = 0;
  waitingBytes = 0;
  for (Waiting& entry : window) {
    if (entry.copy) {
      Install(entry, flushed);
      const std::string name = entry.copy->name;
      entry.copy.reset();
      SeeClosed(entry, name);
    }
    onDone(entry.entry, entry.passed ? nullptr : &entry.result);
  }
}

// A clone shares blocks already stored, so only written bytes need checking.
void DurableCopies::Window::Install(Waiting& waiting, bool flushed) {
  PreparedCopy& copy = *waiting.copy;
  const int fd = copy.file.Handle();
  try {
    if (copy.content == ContentCopy::Written && !flushed) {
      if (const int error = StorageError(fd)) FailWriting(error);
    }
    if (const int error = CloseError(fd)) FailWriting(error);
    if (!GiveModified(fd, copy.modified)) FailWriting(errno);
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
// once closed, as the next pass will see it.
void DurableCopies::Window::SeeClosed(Waiting& waiting, const std::string& name) {
  std::optional<FileStamp>& seen = waiting.result.copy;
  if (!seen) return;
  const std::optional<FileStamp> named = RegularFileStamp(reserve, name, Links::NotFollowed);
  if (!named || !named->SameFile(*seen))
    seen.reset();
  else
    seen = named;
}

}  // namespace platform
