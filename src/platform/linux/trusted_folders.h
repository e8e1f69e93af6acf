#pragma once

#include <string>

namespace platform {

// folder, made when missing, or empty where anyone but the running user and root could change
// what it holds, or what leads to it (as CacheFolder judges its own).
std::string TrustedFolder(const std::string& folder);

// The folder for records that last while the machine is up (the desktop's runtime folder), as
// TrustedFolder judges it.
std::string RuntimeFolder();

}  // namespace platform
