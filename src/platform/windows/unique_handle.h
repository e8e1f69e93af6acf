/*
 * Owns one Windows handle and closes it on destruction; ownership can move between objects but
 * never be shared, since copying is deleted.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

// A handle closed when it goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // The handle held before is not closed here: other takes it and closes it when destroyed.
    std::swap(handle_, other.handle_);
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (IsOpen()) CloseHandle(handle_);
  }

  // Both values mean no handle, because CreateFile fails with INVALID_HANDLE_VALUE and CreateEvent
  // with null.
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform
