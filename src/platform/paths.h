#pragma once

#include <string>
#include <string_view>

#include "platform/native.h"

namespace platform {

// folder + name, with one delimiter put between them when folder is not empty and does not
// already end with one. Sized once: a pass keeps 100,000 of these, and growing would leave each
// with spare room.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (!path.empty() && path.back() != PathDelimiter) path += PathDelimiter;
  path += name;
  return path;
}

// The part of a path after its last delimiter (the whole text when it has none).
std::string NamePart(std::string_view path);

// Everything up to and including the last delimiter (empty when there is none).
std::string FolderPart(std::string_view path);

// path made absolute against the current folder and without "." and ".." parts; an empty path
// is the current folder.
std::string AbsolutePath(const std::string& path);

}  // namespace platform
