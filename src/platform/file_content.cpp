#include "platform/file_content.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr mode_t PermissionBits = 0777;

// Bounded so that each kernel call returns soon, even on a huge file.
constexpr off_t KernelCopyChunk = off_t{4} << 20;
constexpr off_t ReadWriteBufferSize = off_t{1} << 20;

// Filesystems (by device) found unable to clone, so that later copies do not try again.
class CloneRefusals {
 public:
  bool Includes(dev_t device) {
    const std::lock_guard lock(mutex_);
    return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
  }

  void Add(dev_t device) {
    const std::lock_guard lock(mutex_);
    devices_.push_back(device);
  }

 private:
  std::mutex mutex_;
  std::vector<dev_t> devices_;
};

CloneRefusals& FilesystemsWithoutClone() {
  static CloneRefusals refusals;
  return refusals;
}

// Any failure just leaves the copy to the other ways. Only the errors that say the filesystem
// cannot clone at all are remembered: others concern this pair of files (different mounts,
// incompatible files).
bool TryClone(int input, int output, dev_t device) {
  if (FilesystemsWithoutClone().Includes(device)) return false;
  if (ioctl(output, FICLONE, input) == 0) return true;
  if (errno == EOPNOTSUPP || errno == ENOTTY) FilesystemsWithoutClone().Add(device);
  return false;
}

// The errors by which copy_file_range says it cannot serve these files (other filesystems, no
// support, a seccomp filter refusing it) rather than that copying failed.
bool KernelCopyDoesNotApply(int error) {
  switch (error) {
    case ENOSYS:
    case ENOTTY:
    case EOPNOTSUPP:
    case EINVAL:
    case EBADF:
    case EXDEV:
    case ETXTBSY:
    case EPERM:
    case EACCES:
      return true;
    default:
      return false;
  }
}

enum class KernelCopy { Done, DoesNotApply };

// Copies the first size bytes of input. Reading stops at the size seen at the start, so a
// growing source cannot keep the copy going; the final check catches it.
KernelCopy CopyInKernel(int input, int output, off_t size) {
  off_t copied = 0;
  while (copied < size) {
    loff_t inputOffset = copied;
    loff_t outputOffset = copied;
    const ssize_t count = copy_file_range(input, &inputOffset, output, &outputOffset,
                                          std::min(size - copied, KernelCopyChunk), 0);
    if (count > 0) {
      copied += count;
      continue;
    }
    const int error = count < 0 ? errno : 0;
    if (error == EINTR) continue;
    // Some filesystems (proc) report end of file at once where reading works.
    if (copied == 0 && (error == 0 || KernelCopyDoesNotApply(error))) {
      return KernelCopy::DoesNotApply;
    }
    if (error == 0) throw CopyFailed(SourceChanged);
    FailWithError(error);
  }
  return KernelCopy::Done;
}

void WriteAll(int output, const char* data, off_t length, off_t offset) {
  while (length > 0) {
    const ssize_t count = pwrite(output, data, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailWithError(errno);
    // A write that makes no progress at all means the disk is full.
    if (count == 0) FailWithError(ENOSPC);
    data += count;
    length -= count;
    offset += count;
  }
}

void CopyByReadWrite(int input, int output, off_t size) {
  const off_t bufferSize = std::min(size, ReadWriteBufferSize);
  const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  off_t copied = 0;
  while (copied < size) {
    const ssize_t count = pread(input, buffer.get(), std::min(size - copied, bufferSize), copied);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailWithError(errno);
    if (count == 0) throw CopyFailed(SourceChanged);
    WriteAll(output, buffer.get(), count, copied);
    copied += count;
  }
}

}  // namespace

[[noreturn]] void FailWithError(int error) {
  throw CopyFailed(std::generic_category().message(error));
}

ContentCopy CopyContent(int input, int output, const struct stat& source) {
  if (source.st_size == 0 || TryClone(input, output, source.st_dev)) return ContentCopy::Cloned;
  if (CopyInKernel(input, output, source.st_size) == KernelCopy::DoesNotApply) {
    CopyByReadWrite(input, output, source.st_size);
  }
  return ContentCopy::Written;
}

// The source's permission bits, less those of its group when the copy cannot be given that
// group: they would open the copy to the members of another one.
void CopyAccess(int /*input*/, int output, const struct stat& source) {
  mode_t permissions = source.st_mode & PermissionBits;
  if (fchown(output, static_cast<uid_t>(-1), source.st_gid) != 0) permissions &= ~S_IRWXG;
  if (fchmod(output, permissions) != 0) FailWithError(errno);
}

}  // namespace platform
