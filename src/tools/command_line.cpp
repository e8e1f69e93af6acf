/*
 * Parses the arguments of zarvok-reserve into a request with its options, and holds the texts for
 * help, usage and version. Options are read first through getopt_long, then exactly three operands
 * must remain. Help and version end the parsing at once, and every usage error is reported on
 * stderr before the result is returned, so the caller need not print anything more for it.
 */
#include "command_line.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "zarvok_version.h"

namespace tools {

namespace {

// Both bounds are allowed values. They are also written out in Help and in the message for a bad
// MINUTES, which must change with them.
constexpr int FewestMinutes = 1;
constexpr int MostMinutes = 60;

// The same line opens Help, so a new option has to be added in both places.
constexpr const char* Usage =
    "usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE EXTENSIONS\n";

constexpr const char* Help =
    "usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE EXTENSIONS\n"
    "Copy every entry of SOURCE whose name matches one of the \";\"-separated\n"
    "EXTENSIONS (\"pas;dfm\" matches *.pas and *.dfm, without case) into RESERVE,\n"
    "creating RESERVE when it is missing and replacing older copies. A copy that\n"
    "is provably identical to its source is not made again.\n"
    "\n"
    "  --verbose        print one line per entry: copied, unchanged, skipped or\n"
    "                   failed, with the path and, for the last two, the reason\n"
    "  --every MINUTES  run a pass now and then one every MINUTES (1 to 60) until\n"
    "                   SIGINT, SIGTERM or SIGHUP\n"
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

void ReportUsageError(const char* reason) {
  std::fprintf(stderr, "zarvok-reserve: %s\n%s", reason, Usage);
}

// from_chars skips no spaces and takes no plus sign, and the stop test demands that all of text
// was used. So "5" gives 5, "5m" stops at the m and is refused, an empty text or one too large for
// int gives an error, and "0" and "61" parse but fall outside the range.
std::optional<int> ParseMinutes(std::string_view text) {
  int minutes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, minutes);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (minutes < FewestMinutes || minutes > MostMinutes) return std::nullopt;
  return minutes;
}

}  // namespace

// getopt_long keeps its position in the global optind, so this is meant to run once per process; a
// second call would go on from where the first ended.
CommandLine ParseCommandLine(int argc, char** argv) {
  // These are the values getopt_long returns for a match. They must stay clear of -1, which ends
  // the loop, and of '?', which marks a bad option.
  enum { Verbose = 1, Every, HelpOption, VersionOption };
  static const option longOptions[] = {{"verbose", no_argument, nullptr, Verbose},
                                       {"every", required_argument, nullptr, Every},
                                       {"help", no_argument, nullptr, HelpOption},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  CommandLine line;
  Options& options = line.options;
  // Returns a copy of line, including any options read before the fault; only request should be
  // relied on then.
  const auto usageError = [&line] {
    line.request = CommandLine::Request::UsageError;
    return line;
  };
  // The empty string means there are no short options. Arguments are judged from left to right, so
  // "--help --every 0" shows the help while "--every 0 --help" is a usage error.
  for (int choice; (choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    switch (choice) {
      case Verbose:
        options.verbose = true;
        break;
      case Every:
        // When --every is repeated, the last value wins, but each one has to be valid.
        options.everyMinutes = ParseMinutes(optarg);
        if (!options.everyMinutes) {
          ReportUsageError("MINUTES must be a whole number from 1 to 60");
          return usageError();
        }
        break;
      case HelpOption:
        line.request = CommandLine::Request::Help;
        return line;
      case VersionOption:
        line.request = CommandLine::Request::Version;
        return line;
      default:
        std::fputs(Usage, stderr);  // getopt_long has named the fault
        return usageError();
    }
  }
  // After the loop optind is the index of the first operand, so the difference counts the
  // operands. This check also keeps the three reads of argv below in bounds.
  if (argc - optind != 3) {
    ReportUsageError("SOURCE, RESERVE and EXTENSIONS are needed, and nothing else");
    return usageError();
  }
  options.source = argv[optind];
  options.reserve = argv[optind + 1];
  options.extensions = argv[optind + 2];
  return line;
}

const char* HelpText() { return Help; }

std::string VersionText() { return std::string("zarvok-reserve ") + ZARVOK_VERSION + "\n"; }

}  // namespace tools
