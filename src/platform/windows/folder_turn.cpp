#include "platform/folder_turn.h"

#include <windows.h>

#include <string>

#include "platform/windows/file_info.h"
#include "platform/windows/unique_handle.h"

namespace platform {

namespace {

// A folder takes no byte-range lock: the turn is a hidden file in it, open to one run only, which
// goes with the run's handle, also when the run is killed.
constexpr char TurnName[] = ".zarvok-turn";
constexpr DWORD PollMilliseconds = 200;

}  // namespace

struct FolderTurn::Held {
  std::wstring path;
  UniqueHandle file;

  FolderTurn::State Take() {
    file = UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr));
    if (file.IsOpen()) return State::Taken;
    return GetLastError() == ERROR_SHARING_VIOLATION ? State::Busy : State::Unshared;
  }
};

FolderTurn::FolderTurn(const Folder& folder) : held_(new Held{}) {
  if (!folder.IsOpen()) return;
  held_->path = SystemPathIn(folder, TurnName);
  state_ = held_->Take();
}

FolderTurn::~FolderTurn() = default;

// Windows tells no one when a file is closed: the waiting run looks again now and then.
void FolderTurn::Wait() {
  while (state_ == State::Busy) {
    Sleep(PollMilliseconds);
    state_ = held_->Take();
  }
}

}  // namespace platform
