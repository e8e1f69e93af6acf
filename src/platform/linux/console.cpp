#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// stdio may have met the error while flushing a full buffer earlier, and errno then tells it.
Error OutputError() { return Error(Operation::WriteOutput, "", errno != 0 ? errno : EIO); }

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool IsSystemHelpSwitch(std::string_view) { return false; }

const char* const StopRequestNames = "SIGINT, SIGTERM or SIGHUP";

std::optional<Error> WriteOutput(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return OutputError();
  return std::nullopt;
}

std::optional<Error> FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) return OutputError();
  return std::nullopt;
}

void WriteErrorOutput(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The variable is inherited by programs whose stderr went elsewhere since: only the very file
// it names counts.
bool ErrorOutputIsJournal() {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char tail = 0;
  if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &tail) != 2) return false;
  struct stat error {};
  if (fstat(STDERR_FILENO, &error) != 0) return false;
  return error.st_dev == device && error.st_ino == inode;
}

}  // namespace platform
