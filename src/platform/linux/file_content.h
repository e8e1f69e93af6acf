#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/error.h"
#include "platform/linux/reserve_pass.h"

namespace platform {

// End a copy attempt with the errno met reading its source or writing the copy. The Error
// carries no path: the caller, which knows the copy's names, gives it one (WithPath).
[[noreturn]] void FailReading(int error);
[[noreturn]] void FailWriting(int error);
[[noreturn]] void FailSourceChanged();

// error, for the file at path.
Error WithPath(const Error& error, const std::string& path);

enum class ContentCopy {
  Cloned,   // shares the source's blocks; nothing of the copy waits to be written
  Written,  // its bytes were written and may still wait in the page cache
};

struct CopiedContent {
  ContentCopy how;
  off_t length;  // of the copy, which may differ from the size its source reports
};

// Gives output, an empty file, the first source.st_size bytes of input, the regular file that
// source describes. Reading stops at that size, so a growing source cannot keep the copy going.
// Holes of the source stay holes in the copy. A size of 0 proves nothing (files of /proc): such a
// source is read from input's offset to its end; nor does the size of a file of sysfs, which is
// read to its end within it.
CopiedContent CopyContent(int input, int output, const struct stat& source);

// The permission bits a copy of source is begun with, in the folder facts describe: where a new
// file there gets what it asks for, the source's, so that they need not be set again; otherwise
// the owner's alone. Never more than the source allows anybody, nor set-id bits.
mode_t NewCopyPermissions(const struct stat& source, const ReserveFacts& facts);

// Gives output, begun with the permission bits begun, the source's permission bits and access
// ACL, never wider than the source allows anybody, and never set-id bits. Where output cannot
// take the source's group, that group's permissions are left out; where its filesystem cannot
// keep the source's ACL, all but the owner's are. Work that facts about output's folder show
// cannot matter is left out.
void CopyAccess(int input, int output, const struct stat& source, const ReserveFacts& facts = {},
                mode_t begun = S_IRUSR | S_IWUSR);

}  // namespace platform
