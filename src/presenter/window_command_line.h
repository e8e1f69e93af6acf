#pragma once

#include <optional>
#include <string>
#include <vector>

// The window's command line: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]], the positional
// arguments of zarvok-reserve in its order, each presetting one field, so that a launcher can
// open the window on one project. Toolkit-free, so that every window reads it alike.
namespace window_command_line {

// The fields the arguments preset; the others keep their defaults.
struct Presets {
  std::optional<std::string> source;
  std::optional<std::string> reserve;
  std::optional<std::string> extensions;
  std::optional<int> minutes;
};

struct CommandLine {
  enum class Request { Open, Help, Version, UsageError } request = Request::Open;
  Presets presets;  // for Open
};

// Reads the arguments (the program's name left out) with zarvok-reserve's reader, in its words;
// a usage error has been reported on stderr when it says so.
CommandLine Parse(const std::vector<std::string>& arguments);

// The text of --help and of --version, each ending with a newline.
const char* HelpText();
std::string VersionText();

}  // namespace window_command_line
