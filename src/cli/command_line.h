#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// What a command line asks a program to do.
enum class Request { Run, Help, Version, UsageError };

// An option a program takes besides -h/--help and -V/--version, known by its long name.
struct OptionRule {
  std::string_view name;
  // For an option that takes a value: whether the value is one, and the rule told when not.
  bool (*valid)(std::string_view value) = nullptr;
  const char* rule = nullptr;
};

// A command line as read, before the program gives its operands a meaning.
struct ReadArguments {
  Request request = Request::Run;
  std::vector<std::pair<std::string_view, std::string>> options;  // name and value, in order
  std::vector<std::string> operands;
};

// Reads the arguments (the program's name left out) the way GNU programs do: options before,
// between or after the operands until "--", a long one by any beginning of its name that names
// one option only, its value after "=" or in the next argument. The first of help and version
// ends the reading, and so does the first fault, told on stderr under the program's name.
ReadArguments ReadCommandLine(std::string_view program, std::span<const OptionRule> rules,
                              const std::vector<std::string>& arguments);

// Tells a fault of the command line, as GNU programs do: one line naming it, one pointing to the
// help.
void ReportUsageError(std::string_view program, std::string_view fault);

struct Options {
  bool verbose = false;
  std::optional<int> everyMinutes;
  std::string source;
  std::string reserve;
  std::string extensions;
};

// What zarvok-reserve's command line asks for.
struct CommandLine {
  Request request = Request::Run;
  Options options;  // for Run
};

// Reads zarvok-reserve's arguments (the program's name left out); a usage error has been
// reported on stderr when it says so.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// MINUTES as zarvok-reserve and the window take it: a whole number from 1 to 60, else nothing.
std::optional<int> ParseMinutes(std::string_view text);
inline constexpr const char* MinutesRule = "MINUTES must be a whole number from 1 to 60";

// The text of --help and of --version, each ending with a newline.
std::string HelpText();
std::string VersionText();

}  // namespace tools
