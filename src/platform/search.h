#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/folder_names.h"
#include "platform/error.h"
#include "platform/folder.h"

namespace platform {

// The entries of a folder that the fields of an extension list match.
struct FieldSearch {
  // Each name once, however many fields match it.
  core::FolderNames names;
  // For every field, the positions in names of the entries matching "*." + field, in the order
  // the folder gives them.
  std::vector<std::vector<std::uint32_t>> matches;
  // Why the folder could not be read, or not to the end; what was found before is kept.
  std::optional<Error> failure;
};

// Searches folder for the entries (hidden ones, folders and links included; never "." and
// "..") that match "*." + field for each of fields, as the Windows file search matches: without
// case, with its dot rules.
FieldSearch SearchFields(const Folder& folder, const std::vector<std::string>& fields);

// How many entries folder holds ("." and ".." aside), as far as it could be read.
std::size_t CountEntries(const Folder& folder);

}  // namespace platform
