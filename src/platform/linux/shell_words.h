#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command's parameters into arguments the way sh splits words, and does nothing more:
// blanks and newlines separate words; single quotes keep everything up to the next one; double
// quotes keep everything, except that a backslash before $ ` " \ or a newline stands for that
// character (a newline vanishes); outside quotes a backslash keeps the next character and a
// backslash-newline vanishes. Nothing is expanded, substituted or globbed, and ; | & < > ( ) #
// are ordinary characters. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitShellWords(std::string_view text);

}  // namespace platform
