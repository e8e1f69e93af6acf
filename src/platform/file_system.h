#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char PathDelimiter = '/';

// folder + name, with one delimiter put between them when folder is not empty and does not
// already end with one.
std::string JoinPath(std::string_view folder, std::string_view name);

// The part of a path after its last delimiter (the whole text when it has none).
std::string NamePart(std::string_view path);

// Everything up to and including the last delimiter (empty when there is none).
std::string FolderPart(std::string_view path);

// True when path names an existing folder (links followed); any error counts as false.
bool FolderExists(const std::string& path);

// Creates the one folder named by path; missing parents are not created.
// Throws InOutError with the system error number on failure.
void CreateFolder(const std::string& path);

// Calls onName with the name of every entry of folder (hidden ones, folders and links included;
// never "." and "..") that matches the wildcard namePattern, in the order the folder lists
// them. An empty folder is the current one. A folder that cannot be read reports nothing.
void FindEntries(const std::string& folder, std::string_view namePattern,
                 const std::function<void(std::string_view name)>& onName);

}  // namespace platform
