/*
 * Turns a program's arguments into a request, options and operands, and tells usage faults on
 * stderr. A Reader walks the arguments once; its methods share one index and one result, and the
 * walk ends as soon as the request is no longer Run. ParseCommandLine does this reading with
 * zarvok-reserve's own rules and then gives the operands their meaning. Option values are checked
 * during the reading, so the later conversion relies on them, and a caller must look at the
 * request before it uses the options.
 */
#include "command_line.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "error_lines.h"
#include "platform/console.h"
#include "zarvok_version.h"

namespace tools {

namespace {

// Both limits are inclusive. The help and MinutesRule spell out the same numbers, so a change here
// must be made there too.
constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;

// The help, around the names of the stop requests, which are the system's.
constexpr const char* HelpBeforeStops =
    "Usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE EXTENSIONS\n"
    "Copy every entry of SOURCE whose name matches one of the \";\"-separated\n"
    "EXTENSIONS (\"pas;dfm\" matches *.pas and *.dfm, without case) into RESERVE,\n"
    "creating RESERVE when it is missing and replacing older copies. A copy that\n"
    "is provably identical to its source is not made again. An empty field, as in\n"
    "\";\" or \"pas;\", matches names without an extension.\n"
    "\n"
    "  --verbose        print one line per entry: copied, unchanged, skipped or\n"
    "                   failed, with the path and, for the last two, the reason\n"
    "  --every MINUTES  run a pass now and then one every MINUTES (1 to 60) until\n"
    "                   ";
// Starts with a newline because the names of the stop requests end the line that the text before
// them left open.
constexpr const char* HelpAfterStops =
    "\n"
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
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
    "  75  another run waits for the reserve folder's storage, which does not\n"
    "      answer; nothing was done\n"
    "With --every, the worst of all passes.\n";

constexpr const char* EmptyExtensionsRule =
    "EXTENSIONS is empty and would match nothing; give one such as \"pas\", or \";\" for "
    "names without an extension";

}  // namespace

void ReportUsageError(std::string_view program, std::string_view fault) {
  const std::string name(program);
  WriteErrorLines(Priority::Failure, name + ": " + std::string(fault) + "\nTry '" + name +
                                         " --help' for more information.\n");
}

std::optional<int> ParseMinutes(std::string_view text) {
  int minutes = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no white space and takes no plus sign, so " 5" and "+5" fail, as do an empty
  // text and a number too large for int. In "5m" it stops at the m, short of the end, which is
  // refused too. "-5" is read as a number and falls to the range check; "05" gives 5.
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (minutes < FewestMinutes || minutes > MostMinutes) return std::nullopt;
  return minutes;
}

namespace {

// Reads one command line; each fault is told where it is met, and then ends the reading.
class Reader {
 public:
  // The arguments are kept by reference and the rules as a span, so both must outlive the Reader.
  Reader(std::string_view program, std::span<const OptionRule> rules,
         const std::vector<std::string>& arguments)
      : program_(program), rules_(rules), arguments_(arguments) {}

  ReadArguments Read() {
    bool optionsEnded = false;
    // The index is a member because ReadLongOption moves it on when it takes the next argument as
    // a value.
    for (at_ = 0; at_ < arguments_.size() && read_.request == Request::Run; ++at_) {
      const std::string_view argument = arguments_[at_];
      if (!optionsEnded && platform::IsSystemHelpSwitch(argument)) {
        read_.request = Request::Help;
      } else if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
        // A lone "-" and an empty argument are operands as well; after "--" so is everything, even
        // "--help".
        read_.operands.emplace_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument.starts_with("--")) {
        ReadLongOption(argument);
      } else {
        // At least one letter is left after the dash, since "-" alone was taken as an operand
        // above; ReadShortOptions needs that for front().
        ReadShortOptions(argument.substr(1));
      }
    }
    return read_;
  }

 private:
  void Fail(std::string_view fault) {
    ReportUsageError(program_, fault);
    read_.request = Request::UsageError;
  }

  // Only -h and -V have a letter; a group such as -hV ends at its first.
  void ReadShortOptions(std::string_view letters) {
    if (letters.front() == 'h') {
      read_.request = Request::Help;
    } else if (letters.front() == 'V') {
      read_.request = Request::Version;
    } else {
      Fail(std::string("invalid option -- '") + letters.front() + "'");
    }
  }

  // The option that name stands for: its whole name, or the beginning of one option's name only.
  // Nothing, once the fault is told, for any other name.
  const OptionRule* FindOption(std::string_view name, std::string_view argument) {
    std::vector<const OptionRule*> candidates;
    const std::span<const OptionRule> helpAndVersion(HelpAndVersion);
    for (const std::span<const OptionRule> rules : {rules_, helpAndVersion}) {
      for (const OptionRule& rule : rules) {
        // A whole name wins at once, even where it also begins a longer one. Otherwise the
        // candidates of both lists compete: with zarvok-reserve's rules "verb" finds verbose,
        // while "ver" begins both verbose and version and is ambiguous. So is the empty name in
        // "--=x", which begins every name.
        if (rule.name == name) return &rule;
        if (rule.name.starts_with(name)) candidates.push_back(&rule);
      }
    }
    if (candidates.size() == 1) return candidates.front();
    if (candidates.empty()) {
      Fail("unrecognized option '" + std::string(argument) + "'");
    } else {
      std::string possibilities;
      for (const OptionRule* rule : candidates) {
        possibilities += " '--" + std::string(rule->name) + "'";
      }
      Fail("option '--" + std::string(name) + "' is ambiguous; possibilities:" + possibilities);
    }
    return nullptr;
  }

  // The long option at arguments_[at_], with its value from the same argument ("=value") or the
  // next one, which it then takes.
  void ReadLongOption(std::string_view argument) {
    // The first "=" divides name from value, so a value may hold more of them. In "--every=5" it
    // is at 7, and the 5 characters from 2 on are the name.
    const std::size_t equals = argument.find('=');
    const std::string_view name =
        argument.substr(2, equals == argument.npos ? argument.npos : equals - 2);
    const OptionRule* rule = FindOption(name, argument);
    if (rule == nullptr) return;
    const std::string full = "--" + std::string(rule->name);
    // A rule without a check takes no value, which also makes "--help=x" a fault.
    const bool takesValue = rule->valid != nullptr;
    std::string value;
    if (equals != argument.npos) {
      if (!takesValue) return Fail("option '" + full + "' doesn't allow an argument");
      value = argument.substr(equals + 1);
    } else if (takesValue) {
      if (at_ + 1 == arguments_.size()) return Fail("option '" + full + "' requires an argument");
      // Taken whatever it looks like: in "--every --verbose" the value is "--verbose", which then
      // fails the check.
      value = arguments_[++at_];
    }
    // Compared by address, so the order of HelpAndVersion matters here.
    if (rule == &HelpAndVersion[0]) {
      read_.request = Request::Help;
    } else if (rule == &HelpAndVersion[1]) {
      read_.request = Request::Version;
    } else if (takesValue && !rule->valid(value)) {
      // A rule with a check must also have its text, as a null one cannot become a string_view.
      Fail(rule->rule);
    } else {
      read_.options.emplace_back(rule->name, std::move(value));
    }
  }

  static constexpr OptionRule HelpAndVersion[] = {{"help"}, {"version"}};

  std::string_view program_;
  std::span<const OptionRule> rules_;
  const std::vector<std::string>& arguments_;
  std::size_t at_ = 0;
  ReadArguments read_;
};

bool IsMinutes(std::string_view text) { return ParseMinutes(text).has_value(); }

// For faults found after the reading, when the arguments are well formed but do not fit the
// program.
CommandLine UsageError(std::string_view fault) {
  ReportUsageError("zarvok-reserve", fault);
  return {Request::UsageError, {}};
}

}  // namespace

ReadArguments ReadCommandLine(std::string_view program, std::span<const OptionRule> rules,
                              const std::vector<std::string>& arguments) {
  return Reader(program, rules, arguments).Read();
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  static constexpr OptionRule Rules[] = {{"verbose"}, {"every", IsMinutes, MinutesRule}};
  const ReadArguments read = ReadCommandLine("zarvok-reserve", Rules, arguments);
  CommandLine line{read.request, {}};
  // Leaves before the operands are counted, so that --help needs none and a fault already told is
  // not followed by a second.
  if (line.request != Request::Run) return line;
  for (const auto& [name, value] : read.options) {
    if (name == "verbose") line.options.verbose = true;
    // IsMinutes has accepted the value, so this yields a number. Of repeated options the last
    // wins: "--every 5 --every 10" leaves 10.
    if (name == "every") line.options.everyMinutes = ParseMinutes(value);
  }
  if (read.operands.size() != 3) {
    return UsageError("SOURCE, RESERVE and EXTENSIONS are needed, and nothing else");
  }
  if (read.operands[2].empty()) return UsageError(EmptyExtensionsRule);
  line.options.source = read.operands[0];
  line.options.reserve = read.operands[1];
  line.options.extensions = read.operands[2];
  return line;
}

std::string HelpText() {
  return std::string(HelpBeforeStops) + platform::StopRequestNames + HelpAfterStops;
}

std::string VersionText() { return std::string("zarvok-reserve ") + ZARVOK_VERSION + "\n"; }

}  // namespace tools
