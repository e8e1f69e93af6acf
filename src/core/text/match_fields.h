#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/folder_names.h"

namespace core {

// For every field of an extension list, the positions in names of the entries that match
// "*." + field, in the order of names. A field of plain characters is looked up by the name's
// ending in one hash table shared by all such fields, so that a list of many fields costs little
// more than one; a field with wildcards is matched name by name.
std::vector<std::vector<std::uint32_t>> MatchFields(const std::vector<std::string>& fields,
                                                    const FolderNames& names);

}  // namespace core
