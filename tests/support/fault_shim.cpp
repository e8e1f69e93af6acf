// Preloaded into a test run, gives the faults and events that a disk or a user cannot be made to
// give on demand, mostly for the files of one folder, ZARVOK_FAULT_FOLDER. ZARVOK_FAULT lists
// them, separated by commas:
//   close, sync, stat     close, the syncs (syncfs, fsync, fdatasync, sync_file_range) or fstat
//                         of a file in the folder fail with an I/O error, as a failing disk or a
//                         network share reports them; a failing close still closes the file,
//                         and the folder's filesystem tells itself a network share (NFS);
//   close-unnamed         close of a file of the folder that has no name left there (a copy
//                         it replaced, held open across the rename) fails so, after closing;
//   slow-free             close of such a file waits 300 us after closing, as freeing its blocks
//                         waits for a disk that discards them at once;
//   stalled-free          close of such a file waits 100 ms after closing, as for a disk that
//                         hardly keeps up: the frees fall far behind whatever the pass does;
//   folder-sync           fsync of the folder itself fails so;
//   first-flush           only the first flush of the folder's filesystem (syncfs) fails so;
//   file-sync             the syncs of files in the folder (fsync, fdatasync) fail so, while
//                         the filesystem's flushes succeed: the error was reported to another;
//   no-unnamed            the folder refuses unnamed temporary files, as FAT or a network share
//                         does;
//   no-chmod              files of the folder take no owner, group or permissions, as through
//                         fusefat (ENOSYS), and the folder's filesystem tells itself FUSE;
//   stop-at-temporary     a link that gives a file of the folder a temporary name is followed
//                         at once by SIGTERM, as if the run were stopped right then;
//   same-change-times     stat reports any file's modification time as its change time, so
//                         that change times cannot tell two files apart;
//   rewrite-source        the first time the file ZARVOK_FAULT_SOURCE is asked for its ACL,
//                         which its copy does once its bytes are read, it is rewritten in place
//                         with other bytes, its size and modification time kept;
//   shrink-source         the first time the file ZARVOK_FAULT_SOURCE is read (copy_file_range,
//                         pread), it is cut to half its size just before, as by another program;
//   no-close-range        close_range is missing, as on kernels before 5.9 (ENOSYS);
//   no-empty-path-link    linkat refuses to link a file by its descriptor alone (ENOENT), as
//                         kernels before 6.10 do for a process without CAP_DAC_READ_SEARCH;
//   no-threads            no thread can be started (EAGAIN), as under a limit on processes;
//   no-flock              flock on the folder itself is refused (ENOLCK), as by an NFS mount
//                         without a lock manager;
//   busy-while-open       a file of the folder that this process holds open can be neither
//                         renamed nor removed (EBUSY), as on an SMB share, and the folder's
//                         filesystem tells itself one (SMB2);
//   refuse-new            a new file of the folder is refused (EPERM), as an sftp server out of
//                         open files refuses it through sshfs;
//   busy-after-close      the file of the folder last closed cannot be renamed or removed once
//                         (EBUSY), as on an SMB share through FUSE, which tells the server of a
//                         close only after close has returned.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace {

bool Asked(std::string_view fault) {
  const char* faults = std::getenv("ZARVOK_FAULT");
  if (faults == nullptr) return false;
  std::string_view list = faults;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == fault) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The path of what fd is open on; empty when it cannot be told.
std::string PathOf(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length < 0 ? std::string() : std::string(target, length);
}

// Whether fd is open on a file that has no name left. Its path cannot tell: a file made unnamed
// (O_TMPFILE) keeps its " (deleted)" path once linked under a name.
bool Unnamed(int fd) {
  static const auto realFstat = Next<int (*)(int, struct stat*)>("fstat");
  struct stat status {};
  return realFstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0;
}

enum class Where { Inside, Itself, InsideOrItself };

// Whether path lies in the faulty folder (an unnamed file there counts too), or is the folder.
bool InFaultyFolder(const std::string& path, Where where) {
  const char* folder = std::getenv("ZARVOK_FAULT_FOLDER");
  if (folder == nullptr || path.empty()) return false;
  const bool inside = path.starts_with(std::string(folder) + "/");
  const bool itself = path == folder;
  return where == Where::Inside ? inside : where == Where::Itself ? itself : inside || itself;
}

bool Faulty(std::string_view fault, int fd, Where where = Where::Inside) {
  return Asked(fault) && InFaultyFolder(PathOf(fd), where);
}

// Whether some descriptor of this process is open on path.
bool OpenHere(const std::string& path) {
  DIR* const fds = opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  bool open = false;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.' && PathOf(std::atoi(entry->d_name)) == path) open = true;
  }
  closedir(fds);
  return open;
}

// The path that name, relative to the folder open as dirfd, stands for.
std::string PathAt(int dirfd, const char* name) {
  if (name[0] == '/') return name;
  if (dirfd != AT_FDCWD) return PathOf(dirfd) + "/" + name;
  char folder[4096];
  return getcwd(folder, sizeof folder) == nullptr ? std::string()
                                                  : std::string(folder) + "/" + name;
}

int FailWithInOutError() {
  errno = EIO;
  return -1;
}

void HideChangeTime(struct stat* status) {
  if (Asked("same-change-times")) status->st_ctim = status->st_mtim;
}

// Other bytes of the same size, and the modification time put back. Called once the copy has read
// the source's bytes, before it looks at the source again.
void RewriteSource() {
  static bool rewritten = false;
  const char* source = std::getenv("ZARVOK_FAULT_SOURCE");
  if (rewritten || source == nullptr) return;
  rewritten = true;
  const int fd = open(source, O_RDWR | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return;
  for (off_t at = 0; at < status.st_size; ++at) {
    char byte = 0;
    if (pread(fd, &byte, 1, at) != 1) break;
    byte = static_cast<char>(~byte);
    if (pwrite(fd, &byte, 1, at) != 1) break;
  }
  const timespec times[2] = {status.st_atim, status.st_mtim};
  futimens(fd, times);
  close(fd);
}

void ShrinkSource(int fd) {
  static bool shrunk = false;
  const char* source = std::getenv("ZARVOK_FAULT_SOURCE");
  if (shrunk || !Asked("shrink-source") || source == nullptr || PathOf(fd) != source) return;
  shrunk = true;
  struct stat status {};
  if (stat(source, &status) == 0 && truncate(source, status.st_size / 2) != 0) shrunk = false;
}

std::mutex closedGuard;
std::string lastClosed;  // busy-after-close: the file that the share still holds open

void Closing(int fd) {
  if (!Asked("busy-after-close")) return;
  const std::string path = PathOf(fd);
  if (!InFaultyFolder(path, Where::Inside)) return;
  const std::lock_guard lock(closedGuard);
  lastClosed = path;
}

bool BusyAfterClose(const std::string& path) {
  if (!Asked("busy-after-close")) return false;
  const std::lock_guard lock(closedGuard);
  if (path.empty() || path != lastClosed) return false;
  lastClosed.clear();
  return true;
}

}  // namespace

extern "C" {

ssize_t copy_file_range(int input, off64_t* inputOffset, int output, off64_t* outputOffset,
                        size_t length, unsigned flags) {
  static const auto next =
      Next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
  ShrinkSource(input);
  return next(input, inputOffset, output, outputOffset, length, flags);
}

ssize_t pread(int fd, void* buffer, size_t length, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  ShrinkSource(fd);
  return next(fd, buffer, length, offset);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static const auto next =
      Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  return Asked("no-threads") ? EAGAIN : next(thread, attributes, start, argument);
}

int flock(int fd, int operation) {
  static const auto next = Next<int (*)(int, int)>("flock");
  if (Faulty("no-flock", fd, Where::Itself)) {
    errno = ENOLCK;
    return -1;
  }
  return next(fd, operation);
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  const bool faulty = Faulty("close", fd) || (Faulty("close-unnamed", fd) && Unnamed(fd));
  const bool slow = Faulty("slow-free", fd) && Unnamed(fd);
  const bool stalled = Faulty("stalled-free", fd) && Unnamed(fd);
  Closing(fd);
  const int result = next(fd);
  if (slow) usleep(300);
  if (stalled) usleep(100'000);
  return faulty ? FailWithInOutError() : result;
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  return Faulty("sync", fd) || Faulty("file-sync", fd) || Faulty("folder-sync", fd, Where::Itself)
             ? FailWithInOutError()
             : next(fd);
}

int fstat(int fd, struct stat* status) {
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  if (Faulty("stat", fd)) return FailWithInOutError();
  const int result = next(fd, status);
  if (result == 0) HideChangeTime(status);
  return result;
}

int fstatat(int dirfd, const char* name, struct stat* status, int flags) {
  static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  const int result = next(dirfd, name, status, flags);
  if (result == 0) HideChangeTime(status);
  return result;
}

// A failing disk makes the flush of the whole filesystem fail too.
int syncfs(int fd) {
  static const auto next = Next<int (*)(int)>("syncfs");
  static bool flushedBefore = false;
  if (Faulty("first-flush", fd, Where::InsideOrItself) && !std::exchange(flushedBefore, true)) {
    return FailWithInOutError();
  }
  return Faulty("sync", fd, Where::InsideOrItself) ? FailWithInOutError() : next(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return Faulty("sync", fd) ? FailWithInOutError() : next(fd, offset, length, flags);
}

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  return Faulty("sync", fd) || Faulty("file-sync", fd) ? FailWithInOutError() : next(fd);
}

int openat(int dirfd, const char* name, int flags, ...) {
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && Asked("no-unnamed") &&
      InFaultyFolder(PathAt(dirfd, name), Where::InsideOrItself)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if ((flags & O_CREAT) != 0 && Asked("refuse-new") &&
      InFaultyFolder(PathAt(dirfd, name), Where::Inside)) {
    errno = EPERM;
    return -1;
  }
  return next(dirfd, name, flags, mode);
}

int linkat(int olddirfd, const char* oldname, int newdirfd, const char* newname, int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if ((flags & AT_EMPTY_PATH) != 0 && Asked("no-empty-path-link")) {
    errno = ENOENT;
    return -1;
  }
  const int result = next(olddirfd, oldname, newdirfd, newname, flags);
  const char* base = std::strrchr(newname, '/');
  const bool temporary =
      std::strncmp(base == nullptr ? newname : base + 1, ".zarvok-tmp-", 12) == 0;
  if (result == 0 && temporary && Asked("stop-at-temporary") &&
      InFaultyFolder(PathAt(newdirfd, newname), Where::Inside)) {
    kill(getpid(), SIGTERM);
  }
  return result;
}

// The name of a file that a share refuses to rename or remove: one held open here, or the one
// closed last, which the share still holds for a moment.
bool Busy(int dirfd, const char* name) {
  const bool whileOpen = Asked("busy-while-open");
  if (!whileOpen && !Asked("busy-after-close")) return false;
  const std::string path = PathAt(dirfd, name);
  if (BusyAfterClose(path)) return true;
  return whileOpen && InFaultyFolder(path, Where::Inside) && OpenHere(path);
}

int renameat(int olddirfd, const char* oldname, int newdirfd, const char* newname) {
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  if (Busy(olddirfd, oldname)) {
    errno = EBUSY;
    return -1;
  }
  return next(olddirfd, oldname, newdirfd, newname);
}

int unlinkat(int dirfd, const char* name, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  if (Busy(dirfd, name)) {
    errno = EBUSY;
    return -1;
  }
  return next(dirfd, name, flags);
}

int fstatfs(int fd, struct statfs* status) {
  static const auto next = Next<int (*)(int, struct statfs*)>("fstatfs");
  const int result = next(fd, status);
  if (result == 0 && Faulty("close", fd, Where::InsideOrItself)) status->f_type = NFS_SUPER_MAGIC;
  if (result == 0 && Faulty("no-chmod", fd, Where::InsideOrItself)) {
    status->f_type = FUSE_SUPER_MAGIC;
  }
  if (result == 0 && Faulty("busy-while-open", fd, Where::InsideOrItself)) {
    status->f_type = SMB2_SUPER_MAGIC;
  }
  return result;
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  static const auto next = Next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
  const char* source = std::getenv("ZARVOK_FAULT_SOURCE");
  if (Asked("rewrite-source") && source != nullptr && PathOf(fd) == source) RewriteSource();
  return next(fd, name, value, size);
}

int close_range(unsigned first, unsigned last, int flags) {
  static const auto next = Next<int (*)(unsigned, unsigned, int)>("close_range");
  if (Asked("no-close-range")) {
    errno = ENOSYS;
    return -1;
  }
  return next(first, last, flags);
}

int fchmod(int fd, mode_t mode) {
  static const auto next = Next<int (*)(int, mode_t)>("fchmod");
  if (Faulty("no-chmod", fd)) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static const auto next = Next<int (*)(int, uid_t, gid_t)>("fchown");
  if (Faulty("no-chmod", fd)) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, owner, group);
}
}
