#pragma once

#include <dirent.h>

#include <functional>

#include "platform/folder.h"

namespace platform {

// Reads the entries of folder, "." and ".." left out, from the first, in the order the folder
// lists them, calling onEntry with each; a stream of its own is used, so that the folder stays
// open for the pass. Returns 0, or the errno of a failure, at once or part-way.
int ReadFolder(const Folder& folder, const std::function<void(const dirent& entry)>& onEntry);

}  // namespace platform
