#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 inside the program, UTF-16 at the system calls. NTFS does not check that names are valid
// UTF-16, so an unpaired surrogate passes through as its three-byte form (as UTF-8 would write it
// if it were allowed): every name read can be opened again, and the escaping prints those bytes
// as octal like any other invalid UTF-8. Other invalid UTF-8 becomes U+FFFD.
std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);

}  // namespace platform
