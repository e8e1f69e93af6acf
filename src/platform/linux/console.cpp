#include "platform/console.h"

#include <cerrno>
#include <cstdio>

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

}  // namespace platform
