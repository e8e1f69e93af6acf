#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/windows/system_path.h"
#include "platform/windows/wide_text.h"

namespace testing_support {

inline std::wstring WorkingFolder() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// Removes a folder and all it holds, at any depth and length; read-only files too.
inline void RemoveTree(const std::wstring& systemPath) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((systemPath + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = systemPath + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(systemPath.c_str());
}

// The user's temporary folder, with its final backslash.
inline std::string TemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0) throw std::runtime_error("no temporary folder");
  return platform::Utf8Text(temp);
}

// A variable of the test's environment; empty where unset.
inline std::string Environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return platform::Utf8Text(value);
}

// Where tests/support/wine_network_drive.sh maps one share: as a network drive, "N:\", and by
// its UNC path, "\\server\share\"; empty where the test was given none.
inline std::string NetworkDrive() {
  const std::string drive = Environment(L"ZARVOK_NETWORK_DRIVE");
  return drive.empty() ? drive : drive + "\\";
}
inline std::string NetworkShare() {
  const std::string share = Environment(L"ZARVOK_NETWORK_SHARE");
  return share.empty() ? share : share + "\\";
}

// A fresh folder in parent (given with its final backslash), by default the user's temporary
// folder, removed with all it holds.
class WindowsTempFolder {
 public:
  explicit WindowsTempFolder(const std::string& parent = TemporaryFolder()) {
    static unsigned counter = 0;
    for (;;) {
      path_ = parent + "zarvok-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(counter++);
      if (CreateDirectoryW(platform::SystemPath(path_).c_str(), nullptr)) return;
      if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + path_);
    }
  }
  ~WindowsTempFolder() { RemoveTree(platform::SystemPath(path_)); }
  WindowsTempFolder(const WindowsTempFolder&) = delete;
  WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

  // UTF-8, without a final backslash.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteWholeFile(const std::wstring& systemPath, const std::string& content) {
  const HANDLE file = CreateFileW(systemPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a file");
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != content.size()) throw std::runtime_error("cannot write a file");
}

inline std::string ReadWholeFile(const std::wstring& systemPath) {
  const HANDLE file = CreateFileW(systemPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a file");
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    content.append(buffer, read);
  CloseHandle(file);
  return content;
}

// The same by the paths the programs take: UTF-8, folders joined with a backslash.
inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

inline void Write(const std::string& path, const std::string& bytes) {
  WriteWholeFile(platform::SystemPath(path), bytes);
}

inline std::string Read(const std::string& path) {
  return ReadWholeFile(platform::SystemPath(path));
}

inline void MakeFolder(const std::string& path) {
  if (!CreateDirectoryW(platform::SystemPath(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error("cannot make " + path);
  }
}

}  // namespace testing_support
