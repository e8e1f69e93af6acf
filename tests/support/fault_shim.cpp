// Preloaded into a test run, makes close, the syncs (syncfs, fsync, fdatasync, sync_file_range)
// or fstat of files in one folder fail with an I/O error, as a failing disk or a network share
// reports them: ZARVOK_FAULT names the call ("close", "sync" or "stat"), ZARVOK_FAULT_FOLDER the
// folder. A failing close still closes the file.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether the file open as fd lies in the faulty folder (or is the folder itself, where
// folderItself); an unnamed file there counts too.
bool InFaultyFolder(int fd, bool folderItself = false) {
  const char* folder = std::getenv("ZARVOK_FAULT_FOLDER");
  if (folder == nullptr) return false;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  const std::string prefix = std::string(folder) + "/";
  return std::strncmp(target, prefix.c_str(), prefix.size()) == 0 ||
         (folderItself && target == std::string(folder));
}

bool Faulty(const char* call, int fd, bool folderItself = false) {
  const char* fault = std::getenv("ZARVOK_FAULT");
  return fault != nullptr && std::strcmp(fault, call) == 0 && InFaultyFolder(fd, folderItself);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int FailWithInOutError() {
  errno = EIO;
  return -1;
}

}  // namespace

extern "C" {

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  const bool faulty = Faulty("close", fd);
  const int result = next(fd);
  return faulty ? FailWithInOutError() : result;
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  return Faulty("sync", fd) ? FailWithInOutError() : next(fd);
}

int fstat(int fd, struct stat* status) {
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  return Faulty("stat", fd) ? FailWithInOutError() : next(fd, status);
}

// A failing disk makes the flush of the whole filesystem fail too.
int syncfs(int fd) {
  static const auto next = Next<int (*)(int)>("syncfs");
  return Faulty("sync", fd, true) ? FailWithInOutError() : next(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return Faulty("sync", fd) ? FailWithInOutError() : next(fd, offset, length, flags);
}

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  return Faulty("sync", fd) ? FailWithInOutError() : next(fd);
}
}
