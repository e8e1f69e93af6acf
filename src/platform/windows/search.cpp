#include "platform/search.h"

#include <windows.h>

#include <string_view>
#include <unordered_map>

#include "core/text/name_hash.h"
#include "platform/windows/folder_reader.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

// A field that names a path ("..\x", "c:x") would search another folder than the source.
bool StaysInFolder(std::string_view field) {
  return field.find_first_of("\\/:") == std::string_view::npos;
}

class Collector {
 public:
  explicit Collector(FieldSearch& found) : found_(found) {}

  // Gives each name one place in names, however many fields find it.
  std::uint32_t PositionOf(const std::string& name) {
    const auto [place, added] =
        positions_.try_emplace(name, static_cast<std::uint32_t>(found_.names.Size()));
    if (added) found_.names.Add(name);
    return place->second;
  }

 private:
  FieldSearch& found_;
  std::unordered_map<std::string, std::uint32_t, core::NameHasher> positions_;
};

// The system's own search for "*." + field; 0 or the error that ended it early.
DWORD SearchField(const Folder& folder, const std::string& field, Collector& collector,
                  std::vector<std::uint32_t>& matches) {
  return ReadFolder(folder, "*." + field, [&](const WIN32_FIND_DATAW& entry) {
    matches.push_back(collector.PositionOf(Utf8Text(entry.cFileName)));
  });
}

}  // namespace

// One search per field, as the window's pass searches: a name in several lists once in names.
FieldSearch SearchFields(const Folder& folder, const std::vector<std::string>& fields) {
  FieldSearch found;
  found.matches.resize(fields.size());
  if (!folder.IsOpen()) {
    found.failure = folder.Failure();
    return found;
  }
  Collector collector(found);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!StaysInFolder(fields[i])) continue;
    if (const DWORD error = SearchField(folder, fields[i], collector, found.matches[i])) {
      found.failure = Error(Operation::ReadFolder, folder.Path(), static_cast<int>(error));
      break;
    }
  }
  found.names.ShrinkToFit();
  return found;
}

// "*.*" matches every name, as the system's search reads it.
std::size_t CountEntries(const Folder& folder) { return SearchFields(folder, {"*"}).names.Size(); }

}  // namespace platform
