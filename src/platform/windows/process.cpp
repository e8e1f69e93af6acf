#include "platform/process.h"

namespace platform {

// Windows sets no such limit on the handles a process keeps open.
void RaiseOpenFileLimit() {}

}  // namespace platform
