#pragma once

#include <string_view>

namespace platform {

// Matches an entry name against a file-search wildcard the way the Windows file search does:
// no case distinction, "*" and "?" with their dot rules, trailing dots and spaces of the
// pattern ignored.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace platform
