#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct Options {
  bool verbose = false;
  std::optional<int> everyMinutes;
  std::string source;
  std::string reserve;
  std::string extensions;
};

// What the command line asks for.
struct CommandLine {
  enum class Request { Reserve, Help, Version, UsageError } request = Request::Reserve;
  Options options;  // for Reserve
};

// Reads the command line's arguments (the program's name left out); a usage error has been
// reported on stderr when it says so.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// MINUTES as zarvok-reserve and the window take it: a whole number from 1 to 60, else nothing.
std::optional<int> ParseMinutes(std::string_view text);
inline constexpr const char* MinutesRule = "MINUTES must be a whole number from 1 to 60";

// The text of --help and of --version, each ending with a newline.
std::string HelpText();
std::string VersionText();

}  // namespace tools
