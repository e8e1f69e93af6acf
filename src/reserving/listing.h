#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/folder_names.h"

namespace reserving {

// For every field of an extension list, the positions in names of the entries that match
// "*." + field, in the order of names. A field of plain characters is looked up by the name's
// ending in one hash table shared by all such fields, so that a list of many fields costs little
// more than one; a field with wildcards is matched name by name.
std::vector<std::vector<std::uint32_t>> MatchFields(const std::vector<std::string>& fields,
                                                    const platform::FolderNames& names);

// What a pass lists: the paths it found, field by field, and where a path was listed already.
struct Listing {
  std::vector<std::string> paths;
  // For each path, the position of its first listing: itself, or an earlier path with the same
  // name that an earlier field matched too.
  std::vector<std::uint32_t> firstListed;
  int error = 0;  // the errno of a folder that could not be read, or 0
};

// Reads sourceFolder once and lists its entries matching each field in turn, joined to
// sourcePath. What was read before an error is still listed.
Listing ListSource(const platform::Folder& sourceFolder, const std::string& sourcePath,
                   const std::vector<std::string>& fields);

}  // namespace reserving
