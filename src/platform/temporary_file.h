#pragma once

#include <string>
#include <string_view>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// A file being written in a folder that shows under no name of its own until installed: unnamed
// where the filesystem allows, otherwise under a temporary name of ours. Unless installed, it is
// gone again once destroyed; a killed process leaves no unnamed file behind either, and what it
// leaves under a temporary name RemoveStaleTemporaries clears away later.
class TemporaryFile {
 public:
  // Begun with the permission bits given where files have them (what the folder's rules, such as
  // the umask, leave of them), the owner's alone unless told; under a temporary name where named,
  // so that it can be closed before it is installed. Throws Error.
  explicit TemporaryFile(const Folder& folder, unsigned permissions = 0600, bool named = false);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  NativeHandle Handle() const { return handle_; }
  // Its temporary name, empty while it has none.
  const std::string& TemporaryName() const { return temporaryName_; }

  // Closes a named file, telling the error the close reports (a share may write only then). It
  // can be installed still, and is removed once destroyed unless installed. Throws Error.
  void Close();

  // Appends bytes to the file. Throws Error.
  void Write(std::string_view bytes);

  // Gives the file name in the folder, taking the place of whatever stands there (a link there is
  // replaced, not followed); taken tells whether something stood there when the file was begun.
  // Throws Error and then leaves name as it was. Opened or closed.
  void InstallAs(const std::string& name, bool taken);

 private:
  const Folder& folder_;
  NativeHandle handle_ = NoHandle;
  std::string temporaryName_;  // empty while the file has no name
  bool installed_ = false;
};

// Whether folder takes names that differ only in case for one name (a USB stick, a Windows
// share, a case-folding folder), found by what the folder does with a file of ours.
bool NamesDifferingInCaseAreOne(const Folder& folder);

// Removes the temporary files of this program in folder that runs now gone left (killed, or on a
// machine that stopped), by the rule of LeftByGoneRun. Nothing else is touched, and links are not
// followed.
void RemoveStaleTemporaries(const Folder& folder);

}  // namespace platform
