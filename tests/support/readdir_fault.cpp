// Preloaded into a program under test: the call of readdir numbered by ZARVOK_READDIR_FAIL_AT
// (counted from 1 over the whole process) fails with EIO, as a folder on a failing disk does
// part-way; every other call goes through.

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

long FailAt() {
  static const long failAt = [] {
    const char* text = std::getenv("ZARVOK_READDIR_FAIL_AT");
    return text == nullptr ? 0L : std::atol(text);
  }();
  return failAt;
}

}  // namespace

extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
  if (++calls == FailAt()) {
    errno = EIO;
    return nullptr;
  }
  return real(dir);
}
