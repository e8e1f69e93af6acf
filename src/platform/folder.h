#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/native.h"

namespace platform {

// A folder opened once, so that every lookup, open, link, rename and unlink made relative to it
// reaches the same folder even when its path is swapped for a link meanwhile.
class Folder {
 public:
  // Opens the folder at path (an empty path is the current folder). Links on the way are
  // followed, as a path typed by the user means; the folder found is then held.
  // On failure the result is not open and Failure() tells why.
  static Folder Open(const std::string& path);
  // Opens a folder to write into, as Open does, except that root follows a link on the way only
  // when root or the owner of what it leads to owns it (Linux).
  static Folder OpenToWrite(const std::string& path);

  Folder(Folder&& other) noexcept
      : handle_(std::exchange(other.handle_, NoHandle)),
        path_(std::move(other.path_)),
        failure_(std::move(other.failure_)) {}
  Folder& operator=(Folder&&) = delete;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  bool IsOpen() const { return handle_ != NoHandle; }
  NativeHandle Handle() const { return handle_; }
  const std::string& Path() const { return path_; }
  const std::optional<Error>& Failure() const { return failure_; }

 private:
  Folder(NativeHandle handle, std::string path, std::optional<Error> failure)
      : handle_(handle), path_(std::move(path)), failure_(std::move(failure)) {}

  NativeHandle handle_;
  std::string path_;
  std::optional<Error> failure_;
};

}  // namespace platform
