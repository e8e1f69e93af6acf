#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// True when path names an existing folder (links followed); any error counts as false.
bool FolderExists(const std::string& path);

// Creates the one folder named by path; missing parents are not created. A folder already there,
// as another run may have made it a moment ago, counts as made. Throws Error.
void CreateFolder(const std::string& path);

// Creates the folder named by path with its missing parents; the folder itself, when created
// here, only its owner may enter. A failure is left to what is done in the folder to tell.
void CreatePrivateFolder(const std::string& path);

// The whole content of the regular file at path, not through a link; nothing when it cannot be
// read or holds more than limit bytes, which a file that says so is not even read for.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit);

// The folder for this program's files that only save work, as the desktop's conventions place
// it, made when missing; empty when none can be told, or when anyone but the running user and
// the administrator could change what it holds.
std::string CacheFolder();

}  // namespace platform
