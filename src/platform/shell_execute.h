#pragma once

#include <string>

namespace platform {

// The desktop's "open with the default program", never through a shell.
//
// - A URL (a scheme as "https:", "mailto:" or "file:" at its start) goes unchanged to xdg-open,
//   found on PATH, as its one argument; so does an existing file that is not an executable
//   regular file (a document or a folder), with its full path.
// - An executable regular file is started directly, with parameters split into arguments as sh
//   splits words (see SplitShellWords); documents and URLs ignore parameters.
// - A fileName without "/" is first looked up on PATH as a program, as the shell finds it;
//   otherwise fileName is taken from folder, or from the current folder when folder is empty.
// - The new process runs in folder when it is not empty, in a session of its own, without our
//   descriptors beyond the standard three.
//
// Returns a value above 32 on success, otherwise one of the Windows failure codes:
// 2 the file does not exist (also xdg-open's "file not found"), 3 folder does not exist,
// 5 access denied, 11 the executable file has no format the system can start, 31 xdg-open
// found no program for the target, 0 xdg-open is not on PATH or the process could not be made.
// xdg-open's verdict is awaited at most two seconds; still running then counts as success.
// Every child is reaped in the background, so none stays a zombie.
//
// showCommand is accepted for the callers' sake; on Linux the desktop decides how a new window
// shows.
//
// Throws std::system_error when no thread can be made to wait for the child or a relative
// fileName meets a current folder that is gone.
int ShellExecute(const std::string& fileName, const std::string& parameters,
                 const std::string& folder, int showCommand);

}  // namespace platform
