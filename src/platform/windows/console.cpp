#include "platform/console.h"

#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>

#include <string>

#include "platform/windows/standard_output.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

// Output waits here, whole lines at a time, as stdio would keep it: one write for many lines.
constexpr std::size_t BufferLimit = 64 * 1024;
std::string buffer;

// Writes the first length bytes of the buffer.
std::optional<Error> WriteBuffered(std::size_t length) {
  const unsigned long error =
      WriteStandard(StandardStream::Output, std::string_view(buffer).substr(0, length));
  buffer.erase(0, length);
  if (error != 0) return Error(Operation::WriteOutput, "", static_cast<int>(error));
  return std::nullopt;
}

}  // namespace

// Read again as UTF-16 from the command line: main's argv went through the ANSI code page and lost
// what it cannot show.
std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> utf8;
  for (int i = 1; i < count; ++i) utf8.push_back(Utf8Text(arguments[i]));
  LocalFree(arguments);
  return utf8;
}

bool IsSystemHelpSwitch(std::string_view argument) { return argument == "/?"; }

const char* const StopRequestNames = "Ctrl+C, Ctrl+Break or a closed console";

std::optional<Error> WriteOutput(std::string_view text) {
  buffer += text;
  if (buffer.size() < BufferLimit) return std::nullopt;
  // Whole lines only, so that no character is cut in two on its way to a console.
  const std::size_t lineEnd = buffer.rfind('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  return WriteBuffered(lineEnd + 1);
}

std::optional<Error> FlushOutput() { return WriteBuffered(buffer.size()); }

void WriteErrorOutput(std::string_view text) { WriteStandard(StandardStream::Error, text); }

bool ErrorOutputIsJournal() { return false; }  // no journal reads a Windows program's stderr

}  // namespace platform
