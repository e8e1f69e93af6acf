#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/folder.h"

namespace reserving {

// What a pass lists: the paths it found, field by field, and where a path was listed already.
struct Listing {
  std::vector<std::string> paths;
  // For each path, the position of its first listing: itself, or an earlier path with the same
  // name that an earlier field matched too.
  std::vector<std::uint32_t> firstListed;
  std::optional<platform::Error> failure;  // why the folder could not be read, or not to the end
};

// Searches sourceFolder once for every field and lists its entries matching each field in turn,
// joined to sourcePath. What was found before an error is still listed.
Listing ListSource(const platform::Folder& sourceFolder, const std::string& sourcePath,
                   const std::vector<std::string>& fields);

}  // namespace reserving
