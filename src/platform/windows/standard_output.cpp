#include "platform/windows/standard_output.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/windows/wide_text.h"

namespace platform {

namespace {

// Large writes go in pieces: consoles refuse very long ones.
constexpr std::size_t PieceSize = 16 * 1024;

unsigned long WriteToConsole(HANDLE console, std::string_view utf8) {
  const std::wstring wide = WideText(utf8);
  for (std::size_t at = 0; at < wide.size();) {
    const auto piece = static_cast<DWORD>(std::min(PieceSize, wide.size() - at));
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, piece, &written, nullptr)) return GetLastError();
    // A success that wrote nothing would otherwise repeat this loop forever.
    if (written == 0) return ERROR_WRITE_FAULT;
    at += written;
  }
  return 0;
}

unsigned long WriteBytes(HANDLE file, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // 40000 bytes are offered as 16384, 16384 and 7232 when each write is taken whole.
    const auto piece = static_cast<DWORD>(std::min(PieceSize, bytes.size() - at));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + at, piece, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    at += written;
  }
  return 0;
}

}  // namespace

unsigned long WriteStandard(StandardStream stream, std::string_view utf8) {
  const HANDLE handle =
      GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  DWORD mode = 0;
  // The call fails for a pipe or a file, which is what tells them from a console.
  if (GetConsoleMode(handle, &mode)) return WriteToConsole(handle, utf8);
  return WriteBytes(handle, utf8);
}

bool HasStandardOutput() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool WriteToParentConsole(std::string_view utf8) {
  // Refused when the program has a console already, as wine gives it the one it was started
  // from: that one serves as well.
  const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (!attached && GetLastError() != ERROR_ACCESS_DENIED) return false;
  // The console's own screen, whatever standard handles the program was given.
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const bool written = screen != INVALID_HANDLE_VALUE && WriteToConsole(screen, utf8) == 0;
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
  if (attached) FreeConsole();
  return written;
}

}  // namespace platform
