#pragma once

#include <functional>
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

// Makes change, an unlinkat or renameat of a file of ours closed a moment ago, trying it again
// for up to a second while it fails busy: FUSE tells the server of a close only after close has
// returned, and an SMB server refuses to remove or rename a file it still holds open (EBUSY).
// Gives the call's result, with errno as the call left it.
int OnceReleased(const std::function<int()>& change);

}  // namespace platform
