#pragma once

#include <string>

namespace platform {

// The system's own words for a Win32 error code, in the user's language, as one line without the
// closing full stop, so that it reads like the rest of a message: "Access is denied".
std::string SystemWords(unsigned long code);

}  // namespace platform
