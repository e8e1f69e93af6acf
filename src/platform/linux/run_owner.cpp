#include "platform/run_owner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/temporary_names.h"

namespace platform {

// A process keeps its number and its machine's name for its whole run: a host renamed meanwhile
// is the old one to this run.
const RunOwner& ThisRun() {
  static const RunOwner run = [] {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return RunOwner{HostPart(name), static_cast<std::uint32_t>(getpid())};
  }();
  return run;
}

// One that this process may not signal runs all the same.
bool ProcessRuns(std::uint32_t process) {
  if (process == 0 || process > static_cast<std::uint32_t>(INT_MAX)) return false;
  return kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

}  // namespace platform
