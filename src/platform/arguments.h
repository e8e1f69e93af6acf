#pragma once

#include <string>
#include <vector>

namespace platform {

// The command's arguments in UTF-8, its name first. On Windows they are read again as UTF-16
// from the command line: argv went through the ANSI code page and lost what it cannot show.
std::vector<std::string> CommandArguments(int argc, char** argv);

}  // namespace platform
