#include "platform/windows/system_path.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace platform {

namespace {

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

// GetFullPathNameW also takes "/" for "\", resolves "." and "..", and drops the trailing dots
// and spaces of the last name, as every Win32 call would without the prefix.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;  // the call that uses it tells what is wrong
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

std::wstring LongPathForm(std::wstring_view fullPath) {
  if (StartsWith(fullPath, L"\\\\?\\") || StartsWith(fullPath, L"\\\\.\\")) {
    return std::wstring(fullPath);
  }
  if (StartsWith(fullPath, L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  const bool drivePath = fullPath.size() >= 3 && IsDriveLetter(fullPath[0]) &&
                         fullPath[1] == L':' && fullPath[2] == L'\\';
  if (drivePath) return L"\\\\?\\" + std::wstring(fullPath);
  return std::wstring(fullPath);
}

std::wstring SystemPath(std::string_view utf8Path) {
  if (utf8Path.empty()) return {};
  return LongPathForm(FullPath(WideText(utf8Path)));
}

}  // namespace platform
