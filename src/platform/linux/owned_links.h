#pragma once

#include <string>

#include "platform/error.h"
#include "platform/linux/file_descriptor.h"

namespace platform {

// Whether links on the way of a path the program writes through are followed only as the rule
// below allows: for root, which may write anywhere.
bool FollowsOnlyOwnedLinks();

// The entry at path, opened with O_PATH and itself followed when a link, as the kernel would
// open it, except that a link is followed only when root or the owner of what it leads to owns
// it: as the kernel's protected links do in a folder others share, and here on every step, so
// that a link planted by one user cannot lead root's writes into a folder that user may not
// write. Throws Error(operation, path, ...).
FileDescriptor LocateThroughOwnedLinks(const std::string& path, Operation operation);

}  // namespace platform
