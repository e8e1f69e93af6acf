#include "platform/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>

#include "platform/file_content.h"
#include "platform/file_copy.h"

namespace platform {

namespace {

// Temporary names are hidden and recognisable as ours: the prefix and six characters of the
// alphabet.
constexpr std::string_view TemporaryPrefix = ".zarvok-tmp-";
constexpr std::size_t TemporaryUniqueLength = 6;
constexpr std::string_view TemporaryAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int TemporaryNameAttempts = 100;
constexpr time_t StaleTemporaryAge = 60 * 60;

constexpr mode_t TemporaryMode = 0600;

std::string RandomTemporaryName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, TemporaryAlphabet.size() - 1);
  std::string name(TemporaryPrefix);
  for (std::size_t i = 0; i < TemporaryUniqueLength; ++i) {
    name += TemporaryAlphabet[pick(generator)];
  }
  return name;
}

// Calls create(name) with fresh temporary names until one was free; create returns 0 or an errno.
// Returns the name taken. Throws CopyFailed.
template <typename Create>
std::string TakeTemporaryName(Create create) {
  int error = EEXIST;
  for (int attempt = 0; attempt < TemporaryNameAttempts && error == EEXIST; ++attempt) {
    std::string name = RandomTemporaryName();
    error = create(name);
    if (error == 0) return name;
  }
  FailWithError(error);
}

// Linking an unnamed file into place goes through its entry in /proc.
bool UnnamedFilesCanBeLinked() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

// -1 where the filesystem has no unnamed files.
int OpenUnnamed(int folder) {
  if (!UnnamedFilesCanBeLinked()) return -1;
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, TemporaryMode);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR) FailWithError(errno);
  return fd;
}

// Holds back the signals that stop a run (Ctrl+C, kill, a closed terminal) while it lives, so
// that the instant in which a temporary has a name is never the last one of a run.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsTemporaryName(std::string_view name) {
  return name.size() == TemporaryPrefix.size() + TemporaryUniqueLength &&
         name.starts_with(TemporaryPrefix) &&
         name.find_first_not_of(TemporaryAlphabet, TemporaryPrefix.size()) == name.npos;
}

}  // namespace

TemporaryFile::TemporaryFile(const Folder& folder) : folder_(folder.Fd()) {
  if (!folder.IsOpen()) FailWithError(folder.Error());
  fd_ = FileDescriptor(OpenUnnamed(folder_));
  if (fd_.IsOpen()) return;
  temporaryName_ = TakeTemporaryName([&](const std::string& name) {
    fd_ = FileDescriptor(
        openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, TemporaryMode));
    return fd_.IsOpen() ? 0 : errno;
  });
}

TemporaryFile::~TemporaryFile() {
  if (!installed_ && !temporaryName_.empty()) unlinkat(folder_, temporaryName_.c_str(), 0);
}

void TemporaryFile::InstallAs(const std::string& name, bool taken) {
  if (temporaryName_.empty()) {
    LinkUnnamedAs(name, taken);
  } else if (renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) != 0) {
    FailWithError(errno);
  }
  installed_ = true;
}

// Where nothing stands at name, the file appears there whole by one link. Otherwise it takes a
// temporary name only for the instant before the rename that puts it in place.
void TemporaryFile::LinkUnnamedAs(const std::string& name, bool taken) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
  if (!taken) {
    if (linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST) FailWithError(errno);
  }
  const StopSignalsHeld held;
  const std::string temporary = TakeTemporaryName([&](const std::string& candidate) {
    return linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  });
  if (renameat(folder_, temporary.c_str(), folder_, name.c_str()) != 0) {
    const int error = errno;
    unlinkat(folder_, temporary.c_str(), 0);
    FailWithError(error);
  }
}

// A temporary that has not changed for an hour was left by a copy that was killed.
void RemoveStaleTemporaries(const Folder& folder) {
  if (!folder.IsOpen()) return;
  const int fd = openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::unique_ptr<DIR, FolderCloser> dir(fd < 0 ? nullptr : fdopendir(fd));
  if (!dir) {
    if (fd >= 0) close(fd);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat status {};
    // Only a regular file can be our leftover; a link of that name is not ours.
    if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && now - status.st_mtime >= StaleTemporaryAge) {
      unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

}  // namespace platform
