#pragma once

#include <string>

namespace platform {

// The desktop's "open with the default program". Returns a value above 32 on success and one
// of the Windows failure codes (0, 2, 3, 5, 31) otherwise. Nothing goes through a shell.
// showCommand is accepted for the callers' sake; on Linux the desktop decides how a new window
// shows.
int ShellExecute(const std::string& fileName, const std::string& parameters,
                 const std::string& folder, int showCommand);

}  // namespace platform
