// Preloaded into a test run, makes close, fsync, fdatasync or fstat of files in one folder fail
// with an I/O error, as a failing disk or a network share reports them: ZARVOK_FAULT names the
// call ("close", "sync" or "stat"), ZARVOK_FAULT_FOLDER the folder. A failing close still closes
// the file.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether the file open as fd lies in the faulty folder; an unnamed file there counts too.
bool InFaultyFolder(int fd) {
  const char* folder = std::getenv("ZARVOK_FAULT_FOLDER");
  if (folder == nullptr) return false;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  const std::string prefix = std::string(folder) + "/";
  return std::strncmp(target, prefix.c_str(), prefix.size()) == 0;
}

bool Faulty(const char* call, int fd) {
  const char* fault = std::getenv("ZARVOK_FAULT");
  return fault != nullptr && std::strcmp(fault, call) == 0 && InFaultyFolder(fd);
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

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  return Faulty("sync", fd) ? FailWithInOutError() : next(fd);
}
}
