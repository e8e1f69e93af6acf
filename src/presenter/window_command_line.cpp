#include "presenter/window_command_line.h"

#include <getopt.h>

#include <cstdio>
#include <string_view>

#include "command_line.h"
#include "platform/console.h"
#include "zarvok_version.h"

namespace window_command_line {

namespace {

constexpr int MostArguments = 4;

constexpr const char* Usage = "usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n";

constexpr const char* Help =
    "usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n"
    "Open the window that keeps a reserve copy of chosen files up to date. The\n"
    "arguments preset its fields, in the order of zarvok-reserve: the source\n"
    "folder, the reserve folder, the \";\"-separated extensions and the interval\n"
    "in minutes (1 to 60). Fields without an argument hold the defaults: the\n"
    "program's own folder, its __Zarvok subfolder, \"dfm;pas;dpr\" and 5.\n"
    "Put -- before a SOURCE that begins with \"-\".\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   the window was closed\n"
    "  1   there was no display to open it on\n"
    "  64  usage error\n"
    "  74  standard output could not be written\n";

void ReportUsageError(const char* reason) { std::fprintf(stderr, "zarvok: %s\n%s", reason, Usage); }

}  // namespace

CommandLine Parse(int argc, char** argv) {
  enum { HelpOption = 1, VersionOption };
  static const option longOptions[] = {{"help", no_argument, nullptr, HelpOption},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  CommandLine line;
  const auto usageError = [&line] {
    line.request = CommandLine::Request::UsageError;
    return line;
  };
  for (int at = 1; at < argc && std::string_view(argv[at]) != "--"; ++at) {
    if (platform::IsSystemHelpSwitch(argv[at])) {
      line.request = CommandLine::Request::Help;
      return line;
    }
  }
  for (int choice; (choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    switch (choice) {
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
  const int count = argc - optind;
  if (count > MostArguments) {
    ReportUsageError("SOURCE, RESERVE, EXTENSIONS and MINUTES at most, and nothing else");
    return usageError();
  }
  char** arguments = argv + optind;
  Presets& presets = line.presets;
  if (count > 0) presets.source = arguments[0];
  if (count > 1) presets.reserve = arguments[1];
  if (count > 2) presets.extensions = arguments[2];
  if (count > 3) {
    presets.minutes = tools::ParseMinutes(arguments[3]);
    if (!presets.minutes) {
      ReportUsageError(tools::MinutesRule);
      return usageError();
    }
  }
  return line;
}

const char* HelpText() { return Help; }

std::string VersionText() { return std::string("zarvok ") + ZARVOK_VERSION + "\n"; }

}  // namespace window_command_line
