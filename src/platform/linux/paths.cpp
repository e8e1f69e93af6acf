#include "platform/paths.h"

#include <filesystem>
#include <system_error>

namespace platform {

// A byte search for "/" is safe in UTF-8 and in any other byte string: no byte of a multi-byte
// UTF-8 sequence equals it.
std::string NamePart(std::string_view path) {
  const std::size_t delimiter = path.rfind(PathDelimiter);
  return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

std::string FolderPart(std::string_view path) {
  const std::size_t delimiter = path.rfind(PathDelimiter);
  return std::string(delimiter == std::string_view::npos ? std::string_view{}
                                                         : path.substr(0, delimiter + 1));
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path.empty() ? "." : path, ignored).lexically_normal().string();
}

}  // namespace platform
