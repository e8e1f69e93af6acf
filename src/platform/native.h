#pragma once

// The one place that tells the platforms apart: what names an open file or folder, and what
// separates the parts of a path.

namespace platform {

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
inline const NativeHandle NoHandle = reinterpret_cast<NativeHandle>(-1);
inline constexpr char PathDelimiter = '\\';
#else
using NativeHandle = int;  // a file descriptor
inline constexpr NativeHandle NoHandle = -1;
inline constexpr char PathDelimiter = '/';
#endif

}  // namespace platform
