#include "platform/linux/file_content.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/reserve_storage.h"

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

// A run of the source that holds data. Between runs lie holes, which read as zeros and take no
// room on the disk, so the copy leaves them out as well.
struct DataRun {
  off_t start;
  off_t end;
};

// The first run of data at or after offset and before the source's size; none when only a hole
// is left. Where the filesystem cannot tell holes, all that is left counts as data.
std::optional<DataRun> NextDataRun(int input, off_t offset, const struct stat& source) {
  const off_t size = source.st_size;
  if (offset >= size) return std::nullopt;
  // A file that takes as much room as its size holds no holes: not asking the filesystem saves
  // two calls per file.
  if (source.st_blocks * 512 >= size) return DataRun{offset, size};
  const off_t start = lseek(input, offset, SEEK_DATA);
  if (start < 0) {
    if (errno == ENXIO) return std::nullopt;
    return DataRun{offset, size};
  }
  if (start >= size) return std::nullopt;
  const off_t hole = lseek(input, start, SEEK_HOLE);
  return DataRun{start, hole > start ? std::min(hole, size) : size};
}

// Copies one run at its own offsets, up to where the source ends: short of the run's end where
// the source says it ends sooner; nothing when the kernel cannot copy these files. Reading stops
// at the size seen at the start, so a growing source cannot keep the copy going; the final check
// catches it.
std::optional<off_t> CopyInKernel(int input, int output, DataRun run) {
  off_t copied = run.start;
  while (copied < run.end) {
    loff_t inputOffset = copied;
    loff_t outputOffset = copied;
    const ssize_t count = copy_file_range(input, &inputOffset, output, &outputOffset,
                                          std::min(run.end - copied, KernelCopyChunk), 0);
    if (count > 0) {
      copied += count;
      continue;
    }
    const int error = count < 0 ? errno : 0;
    if (error == EINTR) continue;
    // Some filesystems (proc) report end of file at once where reading works.
    if (copied == run.start && (error == 0 || KernelCopyDoesNotApply(error))) return std::nullopt;
    if (error == 0) return copied;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) FailWriting(error);
    FailReading(error);
  }
  return copied;
}

void WriteAll(int output, const char* data, off_t length, off_t offset) {
  while (length > 0) {
    const ssize_t count = pwrite(output, data, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailWriting(errno);
    // A write that makes no progress at all means the disk is full.
    if (count == 0) FailWriting(ENOSPC);
    data += count;
    length -= count;
    offset += count;
  }
}

// Copies one run, up to where the source ends, as CopyInKernel does.
off_t CopyByReadWrite(int input, int output, DataRun run) {
  const off_t bufferSize = std::min(run.end - run.start, ReadWriteBufferSize);
  const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  off_t copied = run.start;
  while (copied < run.end) {
    const ssize_t count =
        pread(input, buffer.get(), std::min(run.end - copied, bufferSize), copied);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailReading(errno);
    if (count == 0) break;
    WriteAll(output, buffer.get(), count, copied);
    copied += count;
  }
  return copied;
}

// Files of sysfs say they hold a page, or some other most they could hold, and hold less: their
// end comes before their size, and is the end of what they hold.
bool SizeIsOnlyABound(int input) {
  struct statfs status {};
  return fstatfs(input, &status) == 0 && status.f_type == SYSFS_MAGIC;
}

// Files of /proc and the like say they hold nothing and hold some: their size is no bound, so
// they are read to their end, up to a bound of our own. A truly empty file costs one read.
CopiedContent CopyToTheEnd(int input, int output) {
  constexpr std::size_t BufferSize = std::size_t{1} << 16;
  const auto buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
  off_t copied = 0;
  for (;;) {
    const ssize_t count = read(input, buffer.get(), BufferSize);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailReading(errno);
    if (count == 0) return {copied == 0 ? ContentCopy::Cloned : ContentCopy::Written, copied};
    if (copied + count > UnsizedFileBound) {
      throw Error(Operation::ReadSource, {}, UnsizedFileTooLongWords);
    }
    WriteAll(output, buffer.get(), count, copied);
    copied += count;
  }
}

constexpr char AccessAclName[] = "system.posix_acl_access";

using Acl = std::vector<char>;

// Whether an error of the extended attribute calls says the filesystem keeps no ACLs (ENOTSUP is
// the same number).
bool KeepsNoAcls(int error) { return error == EOPNOTSUPP; }

// The source's access ACL in the kernel's own form; none when it has none or its filesystem
// keeps none.
std::optional<Acl> AccessAclOf(int input) {
  const ssize_t size = fgetxattr(input, AccessAclName, nullptr, 0);
  if (size < 0) {
    if (errno == ENODATA || KeepsNoAcls(errno)) return std::nullopt;
    FailReading(errno);
  }
  Acl acl(size);
  const ssize_t read = fgetxattr(input, AccessAclName, acl.data(), acl.size());
  if (read < 0) {
    // The ACL grew or went in between: that changed the source.
    if (errno == ERANGE || errno == ENODATA) FailSourceChanged();
    FailReading(errno);
  }
  acl.resize(read);
  return acl;
}

// Takes all access from the owning group's entry, for a copy that could not be given the
// source's group: that entry would open the copy to the members of another one.
void ClearOwningGroup(Acl& acl) {
  posix_acl_xattr_entry entry{};
  for (std::size_t at = sizeof(posix_acl_xattr_header); at + sizeof entry <= acl.size();
       at += sizeof entry) {
    std::memcpy(&entry, acl.data() + at, sizeof entry);
    if (le16toh(entry.e_tag) != ACL_GROUP_OBJ) continue;
    entry.e_perm = 0;
    std::memcpy(acl.data() + at, &entry, sizeof entry);
  }
}

// A copy created in a folder with a default ACL inherits that folder's ACL, which may open it
// to users the source is closed to. Asking first is cheap, where a removal may write to the
// filesystem's journal even when there is nothing to remove.
void RemoveAcl(int output) {
  if (fgetxattr(output, AccessAclName, nullptr, 0) < 0) {
    if (errno == ENODATA || KeepsNoAcls(errno)) return;
    FailWriting(errno);
  }
  if (fremovexattr(output, AccessAclName) != 0 && errno != ENODATA) FailWriting(errno);
}

// Where the copy's filesystem keeps no ACLs, the source's group bits (its ACL's mask) would
// grant what only the named users and groups of the ACL may: the copy keeps its owner's only.
void GiveAcl(int output, const Acl& acl, mode_t permissions) {
  if (fsetxattr(output, AccessAclName, acl.data(), acl.size(), 0) == 0) return;
  if (!KeepsNoAcls(errno)) FailWriting(errno);
  if (fchmod(output, permissions & S_IRWXU) != 0) FailWriting(errno);
}

}  // namespace

[[noreturn]] void FailReading(int error) { throw Error(Operation::ReadSource, {}, error); }

[[noreturn]] void FailWriting(int error) { throw Error(Operation::WriteCopy, {}, error); }

[[noreturn]] void FailSourceChanged() {
  throw Error(Operation::ReadSource, {}, SourceChangedWords);
}

Error WithPath(const Error& error, const std::string& path) {
  if (error.Code() != 0) return Error(error.Op(), path, error.Code());
  return Error(error.Op(), path, error.what());
}

// A source that ends before its size has changed since it was seen, unless its size was only
// the most it could hold.
CopiedContent CopyContent(int input, int output, const struct stat& source) {
  const off_t size = source.st_size;
  if (size == 0) return CopyToTheEnd(input, output);
  if (TryClone(input, output, source.st_dev)) return {ContentCopy::Cloned, size};
  bool inKernel = true;
  off_t copied = 0;
  while (const std::optional<DataRun> run = NextDataRun(input, copied, source)) {
    std::optional<off_t> end = inKernel ? CopyInKernel(input, output, *run) : std::nullopt;
    inKernel = end.has_value();
    if (!end) end = CopyByReadWrite(input, output, *run);
    if (*end < run->end) {
      if (!SizeIsOnlyABound(input)) FailSourceChanged();
      return {*end == 0 ? ContentCopy::Cloned : ContentCopy::Written, *end};
    }
    copied = run->end;
  }
  // A hole at the end has no data to write, yet counts in the size.
  if (copied < size && ftruncate(output, size) != 0) FailWriting(errno);
  return {ContentCopy::Written, size};
}

mode_t NewCopyPermissions(const struct stat& source, const ReserveFacts& facts) {
  // Until the copy is sure to get the source's group, that group's bits would be another's.
  const mode_t groupBits = facts.newFilesGroup == source.st_gid ? S_IRWXG : 0;
  if (!facts.local || !facts.inheritsNoAcl) return S_IRUSR | S_IWUSR;
  return source.st_mode & (S_IRWXU | groupBits | S_IRWXO);
}

// The source's permission bits and access ACL, less what the source's group has when the copy
// cannot be given that group: it would open the copy to the members of another one.
// A copy made with the source's group already, or in a folder that gives no ACL, needs no change
// of group or removal of an inherited ACL; one that got the bits it keeps, no change of them.
void CopyAccess(int input, int output, const struct stat& source, const ReserveFacts& facts,
                mode_t begun) {
  mode_t permissions = source.st_mode & PermissionBits;
  std::optional<Acl> acl = AccessAclOf(input);
  if (facts.newFilesGroup != source.st_gid &&
      fchown(output, static_cast<uid_t>(-1), source.st_gid) != 0) {
    permissions &= ~S_IRWXG;
    if (acl) ClearOwningGroup(*acl);
  }
  if (!acl && !facts.inheritsNoAcl) RemoveAcl(output);
  // What the umask leaves of the bits begun with is what a new file of a local filesystem has.
  if (!acl && facts.local && facts.inheritsNoAcl && facts.umask &&
      (begun & ~*facts.umask) == permissions) {
    return;
  }
  if (fchmod(output, permissions) != 0) {
    // A filesystem without permissions (fusefat) keeps the copy as private as it was begun, as
    // cp does.
    if (errno == ENOSYS) return;
    FailWriting(errno);
  }
  if (acl) GiveAcl(output, *acl, permissions);
}

}  // namespace platform
