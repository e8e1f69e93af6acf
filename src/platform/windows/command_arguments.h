#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments in UTF-8, the program's name first, read as UTF-16 from the command
// line: the char** of main() went through the ANSI code page and lost what it cannot show.
std::vector<std::string> CommandArguments();

}  // namespace platform
