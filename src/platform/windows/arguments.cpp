/*
 * Rebuilds the arguments as UTF-8 from the process's own UTF-16 command line; the parameters of
 * main go unused.
 */
#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/windows/wide_text.h"

namespace platform {

std::vector<std::string> CommandArguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // When splitting fails the list is empty, without even the program's name.
  if (arguments == nullptr) return {};
  std::vector<std::string> utf8;
  utf8.reserve(count);
  for (int i = 0; i < count; ++i) utf8.push_back(Utf8Text(arguments[i]));
  // The pointer array and its strings are one block, so this single call frees both.
  LocalFree(arguments);
  return utf8;
}

}  // namespace platform
