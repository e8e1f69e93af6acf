#pragma once

// The browser wine hands web addresses to, standing in for the desktop's, and the addresses it was
// asked to open.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "windows_test_support.h"

namespace window_driver {

// A path of the machine wine runs on, as the programs under wine see it.
inline std::string FromHost(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

inline std::vector<std::string> OpenedAddresses() {
  const std::wstring log = platform::WideText(FromHost(ZARVOK_FAKE_BROWSER_LOG));
  if (GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  std::vector<std::string> lines;
  std::string content = testing_support::ReadWholeFile(log);
  for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(content.substr(start, end - start));
  return lines;
}

// wine opens web addresses with the browsers its registry lists; the fake one stands in.
class FakeBrowser {
 public:
  FakeBrowser() {
    DeleteFileW(platform::WideText(FromHost(ZARVOK_FAKE_BROWSER_LOG)).c_str());
    const std::wstring browser = platform::WideText(ZARVOK_FAKE_BROWSER);
    RegSetKeyValueW(HKEY_CURRENT_USER, Key, L"Browsers", REG_SZ, browser.c_str(),
                    static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t)));
  }
  ~FakeBrowser() { RegDeleteKeyValueW(HKEY_CURRENT_USER, Key, L"Browsers"); }
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

 private:
  static constexpr const wchar_t* Key = L"Software\\Wine\\WineBrowser";
};

}  // namespace window_driver
