#pragma once

#include <string>

namespace platform {

// The temporaries that copies under way have under names of ours, so that a stop signal removes
// them before it ends the process, as it ends it without them (by the signal's default action).
// A temporary not remembered, when too many are, is left to a later pass to remove.
void RememberNamedTemporary(int folder, const std::string& name);
void ForgetNamedTemporary(int folder, const std::string& name);

}  // namespace platform
