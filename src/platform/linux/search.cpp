#include "platform/search.h"

#include <cstddef>
#include <string_view>

#include "core/text/match_fields.h"
#include "platform/linux/folder_reader.h"

namespace platform {

namespace {

// Reads the names of folder once, in the order the folder lists them; the errno of a failure,
// part-way or at once, or 0.
int ReadNames(const Folder& folder, core::FolderNames& names) {
  const int error =
      ReadFolder(folder, [&](const dirent& entry) { names.Add(std::string_view(entry.d_name)); });
  names.ShrinkToFit();
  return error;
}

}  // namespace

// The folder is read once, whatever the number of fields, and matched by our own matcher.
FieldSearch SearchFields(const Folder& folder, const std::vector<std::string>& fields) {
  FieldSearch found;
  if (!folder.IsOpen()) {
    found.failure = folder.Failure();
  } else if (const int error = ReadNames(folder, found.names)) {
    found.failure = Error(Operation::ReadFolder, folder.Path(), error);
  }
  found.matches = core::MatchFields(fields, found.names);
  return found;
}

// No name is copied: a count of 100,000 entries costs little more than the kernel's reading of
// them.
std::size_t CountEntries(const Folder& folder) {
  std::size_t count = 0;
  ReadFolder(folder, [&](const dirent&) { ++count; });
  return count;
}

}  // namespace platform
