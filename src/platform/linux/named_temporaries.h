#pragma once

#include <string>

namespace platform {

// The temporaries that copies under way have under names of ours, so that a stop removes them
// before it ends the process, however many there are. One not remembered, for want of memory, is
// left to a later pass to remove.
void RememberNamedTemporary(int folder, const std::string& name);
void ForgetNamedTemporary(int folder, const std::string& name);
void RemoveNamedTemporaries();

}  // namespace platform
