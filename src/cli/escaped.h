#pragma once

#include <string>
#include <string_view>

namespace tools {

// text as we print it: one line that nothing can split and nothing can take over a terminal
// with. A backslash becomes "\\", tab, newline and carriage return "\t", "\n" and "\r", and every
// other control character (C0, DEL and C1) and every byte that is not part of valid UTF-8 its
// octal escape, such as "\033" or "\377". Everything else is kept as it is.
std::string Escaped(std::string_view text);

}  // namespace tools
