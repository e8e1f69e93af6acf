#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/copy_preparation.h"
#include "platform/file_copy.h"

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

}  // namespace

struct DurableCopies::Waiting {
  std::size_t entry;
  bool passed;  // given by Pass: heard of without a result
  CopyResult result;
  std::unique_ptr<PreparedCopy> copy;
};

DurableCopies::DurableCopies(const Folder& reserve, OnDone onDone)
    : reserve_(reserve), onDone_(std::move(onDone)) {}

// Left early (onDone threw): what was installed still gets its entry in the folder made durable.
DurableCopies::~DurableCopies() {
  if (installed_) fsync(reserve_.Fd());
}

void DurableCopies::Copy(std::size_t entry, const Folder& source, const std::string& name) {
  Waiting waiting{entry, false, {}, nullptr};
  try {
    waiting.copy = PrepareCopy(source, name, reserve_);
  } catch (const NotRegularFile& failure) {
    waiting.result.skipped = true;
    waiting.result.failure = failure.what();
  } catch (const CopyFailed& failure) {
    waiting.result.failure = failure.what();
  }
  if (!waiting.copy && waiting_.empty()) {
    onDone_(entry, &waiting.result);
    return;
  }
  if (waiting.copy) {
    ++waitingCopies_;
    if (waiting.copy->content == ContentCopy::Written) waitingBytes_ += waiting.copy->source.size;
  }
  waiting_.push_back(std::move(waiting));
  if (waitingCopies_ >= WindowCopies || waitingBytes_ >= WindowBytes ||
      waiting_.size() >= WindowEntries) {
    Flush();
  }
}

void DurableCopies::Pass(std::size_t entry) {
  if (waiting_.empty()) {
    onDone_(entry, nullptr);
    return;
  }
  waiting_.push_back({entry, true, {}, nullptr});
  if (waiting_.size() >= WindowEntries) Flush();
}

int DurableCopies::Finish() {
  Flush();
  if (!installed_) return 0;
  installed_ = false;
  return fsync(reserve_.Fd()) == 0 ? 0 : errno;
}

// One flush of the reserve's filesystem writes the whole window, makes the entries installed by
// the window before durable, and reports any write error met by the filesystem since the last.
void DurableCopies::Flush() {
  const bool flushed = waitingBytes_ == 0 || syncfs(reserve_.Fd()) == 0;
  std::vector<Waiting> window = std::exchange(waiting_, {});
  waitingCopies_ = 0;
  waitingBytes_ = 0;
  for (Waiting& waiting : window) {
    if (waiting.copy) Install(waiting, flushed);
    onDone_(waiting.entry, waiting.passed ? nullptr : &waiting.result);
    waiting.copy.reset();
  }
}

// A clone shares blocks already stored, so only written bytes need checking.
void DurableCopies::Install(Waiting& waiting, bool flushed) {
  PreparedCopy& copy = *waiting.copy;
  const int fd = copy.file.Fd();
  try {
    if (copy.content == ContentCopy::Written && !flushed) {
      if (const int error = StorageError(fd)) FailWithError(error);
    }
    if (const int error = CloseError(fd)) FailWithError(error);
    copy.file.InstallAs(copy.name, copy.replacing);
  } catch (const CopyFailed& failure) {
    waiting.result.failure = failure.what();
    return;
  }
  installed_ = true;
  waiting.result.copied = true;
  waiting.result.source = copy.source;
  // Installing changed the copy's change time. Should the copy not be seen now, it is still
  // installed; it is just not trusted by the next pass.
  struct stat status {};
  if (fstat(fd, &status) == 0) waiting.result.copy = StampOf(status);
}

}  // namespace platform
