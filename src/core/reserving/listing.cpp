/*
 * Lists the entries that match each field from a single search of the folder, turning the indexes
 * the search gives into paths and carrying the position of a name's first path to its later ones.
 */
#include "core/reserving/listing.h"

#include <limits>
#include <utility>

#include "platform/paths.h"
#include "platform/search.h"

namespace reserving {

Listing ListSource(const platform::Folder& sourceFolder, const std::string& sourcePath,
                   const std::vector<std::string>& fields) {
  constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();
  Listing listing;
  platform::FieldSearch found = platform::SearchFields(sourceFolder, fields);
  listing.failure = std::move(found.failure);
  std::vector<std::uint32_t> firstListed(found.names.Size(), None);
  // Sized once: a list of 100,000 paths grown by doubling would for a while take twice the room.
  std::size_t total = 0;
  for (const std::vector<std::uint32_t>& matched : found.matches) total += matched.size();
  listing.paths.reserve(total);
  listing.firstListed.reserve(total);
  for (const std::vector<std::uint32_t>& matched : found.matches) {
    for (const std::uint32_t i : matched) {
      const auto position = static_cast<std::uint32_t>(listing.paths.size());
      // The position is taken before the path is added, so a first listing points to itself; a
      // name listed at 0 and again at 4 gets 0 both times.
      if (firstListed[i] == None) firstListed[i] = position;
      listing.paths.push_back(platform::JoinPath(sourcePath, found.names[i]));
      listing.firstListed.push_back(firstListed[i]);
    }
  }
  return listing;
}

}  // namespace reserving
