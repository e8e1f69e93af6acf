#pragma once

#include <string_view>

namespace platform {

enum class StandardStream { Output, Error };

// Writes all of a UTF-8 text to standard output or error: to a console as UTF-16 with
// WriteConsoleW, so that any name shows whatever the console's code page; to a pipe or a file as
// the UTF-8 bytes themselves. 0, or the system's error code. Write whole lines: a character cut
// in two between calls would show as two replacement characters on a console.
unsigned long WriteStandard(StandardStream stream, std::string_view utf8);

// Whether there is a standard output to write to: a window program started without one has none.
bool HasStandardOutput();

// Writes all of a UTF-8 text to the console of the program that started this one, for a program
// with no console of its own; false when that program has none or it could not be written.
bool WriteToParentConsole(std::string_view utf8);

}  // namespace platform
