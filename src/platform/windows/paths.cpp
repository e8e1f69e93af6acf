#include "platform/paths.h"

#include "platform/windows/system_path.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

// Windows takes "/" as well as "\", and "C:name" names name in drive C's current folder.
constexpr std::string_view Delimiters = "\\/:";

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (!path.empty() && path.back() != PathDelimiter) path += PathDelimiter;
  path += name;
  return path;
}

// A byte search is safe in UTF-8: no byte of a multi-byte sequence is ASCII.
std::string NamePart(std::string_view path) {
  const std::size_t delimiter = path.find_last_of(Delimiters);
  return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

std::string FolderPart(std::string_view path) {
  const std::size_t delimiter = path.find_last_of(Delimiters);
  return std::string(delimiter == std::string_view::npos ? std::string_view{}
                                                         : path.substr(0, delimiter + 1));
}

std::string AbsolutePath(const std::string& path) {
  return Utf8Text(FullPath(WideText(path.empty() ? "." : path)));
}

}  // namespace platform
