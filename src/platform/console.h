#pragma once

#include <optional>
#include <string_view>

#include "platform/error.h"

namespace platform {

// Standard output and error of the command, given UTF-8 text.

// Writes text to standard output, which may keep it buffered until FlushOutput. Returns the error
// met, now or by an earlier write whose buffer it flushed.
std::optional<Error> WriteOutput(std::string_view text);

// Writes out what standard output holds.
std::optional<Error> FlushOutput();

// Writes text to standard error, at once; failures are not told, for there is nowhere to.
void WriteErrorOutput(std::string_view text);

}  // namespace platform
