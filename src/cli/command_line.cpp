#include "command_line.h"

#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "zarvok_version.h"

namespace tools {

namespace {

constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;

constexpr const char* Usage =
    "usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE EXTENSIONS\n";

// The help, around the names of the stop requests, which are the system's.
constexpr const char* HelpBeforeStops =
    "usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE EXTENSIONS\n"
    "Copy every entry of SOURCE whose name matches one of the \";\"-separated\n"
    "EXTENSIONS (\"pas;dfm\" matches *.pas and *.dfm, without case) into RESERVE,\n"
    "creating RESERVE when it is missing and replacing older copies. A copy that\n"
    "is provably identical to its source is not made again.\n"
    "\n"
    "  --verbose        print one line per entry: copied, unchanged, skipped or\n"
    "                   failed, with the path and, for the last two, the reason\n"
    "  --every MINUTES  run a pass now and then one every MINUTES (1 to 60) until\n"
    "                   ";
constexpr const char* HelpAfterStops =
    "\n"
    "  --help           print this help and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Names are printed escaped: \\\\ for a backslash, \\t, \\n and \\r, and octal\n"
    "escapes such as \\033 or \\377 for other control characters and for bytes\n"
    "that are not UTF-8, so that each entry is one line.\n"
    "\n"
    "Exit status:\n"
    "  0   every entry reserved (entries that are no regular file are skipped)\n"
    "  1   some entries failed, each named on stderr, or the reserve folder\n"
    "      could not be made durable after its copies were installed\n"
    "  2   the reserve folder could not be created; nothing was copied\n"
    "  3   the source folder could not be read; what was listed was still reserved\n"
    "  64  usage error\n"
    "  74  standard output could not be written\n"
    "With --every, the worst of all passes.\n";

void ReportUsageError(const std::string& reason) {
  platform::WriteErrorOutput("zarvok-reserve: " + reason + "\n" + Usage);
}

}  // namespace

std::optional<int> ParseMinutes(std::string_view text) {
  int minutes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (minutes < FewestMinutes || minutes > MostMinutes) return std::nullopt;
  return minutes;
}

namespace {

enum class OptionKind { Verbose, Every, Help, Version };

struct LongOption {
  std::string_view name;
  OptionKind kind;
  bool takesValue;
};

constexpr LongOption LongOptions[] = {{"verbose", OptionKind::Verbose, false},
                                      {"every", OptionKind::Every, true},
                                      {"help", OptionKind::Help, false},
                                      {"version", OptionKind::Version, false}};

// The option that name stands for, as GNU programs take it: its whole name, or the beginning of
// one option's name only. Nothing, once the fault is told, for any other name.
const LongOption* FindOption(std::string_view name, std::string_view argument) {
  std::vector<const LongOption*> candidates;
  for (const LongOption& option : LongOptions) {
    if (option.name == name) return &option;
    if (option.name.starts_with(name)) candidates.push_back(&option);
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    ReportUsageError("unrecognized option '" + std::string(argument) + "'");
  } else {
    std::string possibilities;
    for (const LongOption* option : candidates) {
      possibilities += " '--" + std::string(option->name) + "'";
    }
    ReportUsageError("option '--" + std::string(name) +
                     "' is ambiguous; possibilities:" + possibilities);
  }
  return nullptr;
}

// Reads the long option at arguments[at], with its value from the same argument ("=value") or
// the next one, which it then takes. False once a fault is told.
bool ReadOption(std::span<const std::string> arguments, std::size_t& at, CommandLine& line) {
  const std::string_view argument = arguments[at];
  const std::size_t equals = argument.find('=');
  const std::string_view name =
      argument.substr(2, equals == argument.npos ? argument.npos : equals - 2);
  const LongOption* option = FindOption(name, argument);
  if (option == nullptr) return false;
  const std::string full = "--" + std::string(option->name);
  std::optional<std::string_view> value;
  if (equals != argument.npos) {
    if (!option->takesValue) {
      ReportUsageError("option '" + full + "' doesn't allow an argument");
      return false;
    }
    value = argument.substr(equals + 1);
  } else if (option->takesValue) {
    if (at + 1 == arguments.size()) {
      ReportUsageError("option '" + full + "' requires an argument");
      return false;
    }
    value = arguments[++at];
  }
  switch (option->kind) {
    case OptionKind::Verbose:
      line.options.verbose = true;
      return true;
    case OptionKind::Every:
      line.options.everyMinutes = ParseMinutes(*value);
      if (line.options.everyMinutes) return true;
      ReportUsageError(MinutesRule);
      return false;
    case OptionKind::Help:
      line.request = CommandLine::Request::Help;
      return true;
    case OptionKind::Version:
      line.request = CommandLine::Request::Version;
      return true;
  }
  return false;
}

}  // namespace

// Options may come before, between or after the operands, until "--"; the first of --help (or the
// system's own help switch) and --version ends the reading, and so does the first fault.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (!optionsEnded && platform::IsSystemHelpSwitch(argument)) {
      line.request = CommandLine::Request::Help;
      return line;
    }
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (!argument.starts_with("--")) {
      ReportUsageError(std::string("invalid option -- '") + argument[1] + "'");
      line.request = CommandLine::Request::UsageError;
      return line;
    } else if (!ReadOption(arguments, at, line)) {
      line.request = CommandLine::Request::UsageError;
      return line;
    }
    if (line.request != CommandLine::Request::Reserve) return line;
  }
  if (operands.size() != 3) {
    ReportUsageError("SOURCE, RESERVE and EXTENSIONS are needed, and nothing else");
    line.request = CommandLine::Request::UsageError;
    return line;
  }
  line.options.source = operands[0];
  line.options.reserve = operands[1];
  line.options.extensions = operands[2];
  return line;
}

std::string HelpText() {
  return std::string(HelpBeforeStops) + platform::StopRequestNames + HelpAfterStops;
}

std::string VersionText() { return std::string("zarvok-reserve ") + ZARVOK_VERSION + "\n"; }

}  // namespace tools
