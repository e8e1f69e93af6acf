#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

// The command line, standard output and standard error of the command, in UTF-8.

// The arguments the program was started with, its name left out. main's own are given, for the
// platforms whose main gets them as they are.
std::vector<std::string> Arguments(int argc, char** argv);

// Whether argument is the system's own way to ask a command for its help, beside --help: "/?" on
// Windows, where no name holds a "?"; nothing elsewhere, where "/?" is a path.
bool IsSystemHelpSwitch(std::string_view argument);

// The requests that stop a command (see stop_signals.h), in the system's words, for the help.
extern const char* const StopRequestNames;

// Writes text to standard output, which may keep it buffered until FlushOutput. Returns the error
// met, now or by an earlier write whose buffer it flushed.
std::optional<Error> WriteOutput(std::string_view text);

// Writes out what standard output holds.
std::optional<Error> FlushOutput();

// Writes text to standard error, at once; failures are not told, for there is nowhere to.
void WriteErrorOutput(std::string_view text);

// Whether standard error is a stream into the system's journal (systemd names it in
// JOURNAL_STREAM as DEVICE:INODE), whose lines may then begin with their priority.
bool ErrorOutputIsJournal();

}  // namespace platform
