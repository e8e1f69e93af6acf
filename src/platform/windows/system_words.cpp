/*
 * Turns a Win32 error code into one line of text, with the number itself as the fallback.
 */
#include "system_words.h"

#include <windows.h>

#include "wide_text.h"

namespace platform {

namespace {

// Messages end in ".\r\n", and a few hold line breaks of their own.
std::string OneLine(std::string text) {
  // Breaks become spaces first, so that the trimming below also reaches the full stop before them.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

std::string SystemWords(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast and the
  // LocalFree. Inserts such as %1 stay as they are, as no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return "system error " + std::to_string(code);
  const std::string words = OneLine(Utf8Text(std::wstring_view(buffer, length)));
  LocalFree(buffer);
  return words.empty() ? "system error " + std::to_string(code) : words;
}

}  // namespace platform
