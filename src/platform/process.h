#pragma once

namespace platform {

// Raises the limit on open files, where the system has one, as far as a pass can use (each copy
// waiting to be made durable keeps its file open), or to the most allowed where that is less.
// Called once at the start of each program's main; programs the process starts get the limit it
// had before.
void RaiseOpenFileLimit();

}  // namespace platform
