#pragma once

#include <string_view>

namespace tools {

// How much a line on stderr matters to whoever reads the journal: sd-daemon's <3> and <4>.
enum class Priority { Failure, Warning };

// Writes text, whole lines, to stderr at once; where stderr is the journal, each line begins with
// its priority, so that `journalctl -p err` shows the failures.
void WriteErrorLines(Priority priority, std::string_view text);

}  // namespace tools
