#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/folder.h"

namespace platform {

// Reads the entries of folder that the system's search finds for pattern (short names matched
// as Windows matches them), "." and ".." left out, calling onEntry with each. Returns 0, or the
// error that ended the search early; a pattern that finds nothing is no error.
DWORD ReadFolder(const Folder& folder, const std::string& pattern,
                 const std::function<void(const WIN32_FIND_DATAW& entry)>& onEntry);

}  // namespace platform
