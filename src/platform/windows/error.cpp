#include "platform/error.h"

#include <windows.h>

#include <utility>

#include "platform/windows/wide_text.h"

namespace platform {

namespace {

// Messages end in ".\r\n", and a few hold line breaks of their own: one line, to follow ": ".
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

Error::Error(Operation operation, std::string path, int code)
    : std::runtime_error(SystemWords(code)),
      operation_(operation),
      path_(std::move(path)),
      code_(code) {}

Error::Error(Operation operation, std::string path, const std::string& ownWords)
    : std::runtime_error(ownWords), operation_(operation), path_(std::move(path)), code_(0) {}

// The user's language, as FormatMessageW gives it, without the closing full stop.
std::string SystemWords(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string words;
  if (length != 0) {
    words = OneLine(Utf8Text(std::wstring_view(buffer, length)));
    LocalFree(buffer);
  }
  return words.empty() ? "system error " + std::to_string(static_cast<DWORD>(code)) : words;
}

int WindowsErrorNumber(int code) { return code; }

}  // namespace platform
