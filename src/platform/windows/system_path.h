#pragma once

#include <string>
#include <string_view>

namespace platform {

// A path as the W functions take it at any length: made full, with backslashes, then given the
// \\?\ prefix that lifts the 260-character limit. The prefix also turns the system's own clean-up
// of the path off, hence the full path first.
std::wstring SystemPath(std::string_view utf8Path);

// The full form of a path, against the current folder, "." and ".." resolved, "/" made "\"; the
// path as it is when the system cannot make it full.
std::wstring FullPath(const std::wstring& path);

// The prefixed form of a full path: \\?\C:\..., \\?\UNC\server\share\...; a path already in a
// device form (\\?\, \\.\) or not full stays as it is.
std::wstring LongPathForm(std::wstring_view fullPath);

}  // namespace platform
