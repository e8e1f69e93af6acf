#pragma once

#include <string>

namespace platform {

// The temporaries that copies under way have under names of ours, so that a stop removes them
// before it ends the process, however many there are. One not remembered, for want of memory, is
// left to a later pass to remove.
// file is the descriptor the temporary is open as, which a stop closes before it removes the
// temporary, since a share may refuse to remove a file still open (SMB); -1 for none.
void RememberNamedTemporary(int folder, const std::string& name, int file);
void ForgetNamedTemporary(int folder, const std::string& name);
// For a temporary whose descriptor is about to be closed, before it is installed or removed.
void NamedTemporaryClosing(int folder, const std::string& name);
void RemoveNamedTemporaries();

}  // namespace platform
