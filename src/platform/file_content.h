#pragma once

#include <sys/stat.h>

#include <stdexcept>

namespace platform {

// Ends a copy attempt; what() says why, in words.
class CopyFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CopyFailed with the system's words for an errno.
[[noreturn]] void FailWithError(int error);

inline constexpr char SourceChanged[] = "source changed while being copied";

enum class ContentCopy {
  Cloned,   // shares the source's blocks; nothing of the copy waits to be written
  Written,  // its bytes were written and may still wait in the page cache
};

// Gives output, an empty file, the first source.st_size bytes of input, the regular file that
// source describes. Reading stops at that size, so a growing source cannot keep the copy going.
// Holes of the source stay holes in the copy.
ContentCopy CopyContent(int input, int output, const struct stat& source);

// Gives output the source's permission bits and access ACL, never wider than the source allows
// anybody, and never set-id bits. Where output cannot take the source's group, that group's
// permissions are left out; where its filesystem cannot keep the source's ACL, all but the
// owner's are.
void CopyAccess(int input, int output, const struct stat& source);

}  // namespace platform
