/*
 * Turns the window's arguments into a request and, for an open window, up to four field presets.
 * The shared reader in tools sorts out options and operands first; what is left here is to map its
 * request and assign the operands by position. A usage error, help or version request returns with
 * empty presets.
 */
#include "presenter/window_command_line.h"

#include "command_line.h"
#include "zarvok_version.h"

namespace window_command_line {

namespace {

// One operand for each field of Presets; the two must grow together.
constexpr std::size_t MostOperands = 4;

constexpr const char* Help =
    "Usage: zarvok [SOURCE [RESERVE [EXTENSIONS [MINUTES]]]]\n"
    "Open the window that keeps a reserve copy of chosen files up to date. The\n"
    "arguments preset its fields, in the order of zarvok-reserve: the source\n"
    "folder, the reserve folder, the \";\"-separated extensions and the interval\n"
    "in minutes (1 to 60). Fields without an argument hold the defaults: the\n"
    "program's own folder, its __Zarvok subfolder, \"dfm;pas;dpr\" and 5.\n"
    "Put -- before a SOURCE that begins with \"-\".\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   the window was closed\n"
    "  1   there was no display to open it on\n"
    "  64  usage error\n"
    "  74  standard output could not be written\n";

// Reports before returning, so that Parse can hand the result straight on as its own.
CommandLine UsageError(const char* fault) {
  tools::ReportUsageError("zarvok", fault);
  return {CommandLine::Request::UsageError, {}};
}

}  // namespace

// An empty EXTENSIONS is a preset like any other: the window asks for extensions at Start.
CommandLine Parse(const std::vector<std::string>& arguments) {
  const tools::ReadArguments read = tools::ReadCommandLine("zarvok", {}, arguments);
  switch (read.request) {
    case tools::Request::UsageError:
      return {CommandLine::Request::UsageError, {}};
    case tools::Request::Help:
      return {CommandLine::Request::Help, {}};
    case tools::Request::Version:
      return {CommandLine::Request::Version, {}};
    // Only Run goes on to the operands; the other requests have already returned.
    case tools::Request::Run:
      break;
  }
  const std::vector<std::string>& operands = read.operands;
  if (operands.size() > MostOperands) {
    return UsageError("SOURCE, RESERVE, EXTENSIONS and MINUTES at most, and nothing else");
  }
  CommandLine line;
  Presets& presets = line.presets;
  // Each size test guards the index below it. With two operands, source and reserve are set while
  // extensions and minutes stay empty, which leaves those fields at their defaults.
  if (operands.size() > 0) presets.source = operands[0];
  if (operands.size() > 1) presets.reserve = operands[1];
  if (operands.size() > 2) presets.extensions = operands[2];
  if (operands.size() > 3) {
    presets.minutes = tools::ParseMinutes(operands[3]);
    // An empty optional would otherwise pass for an argument not given, and a bad interval would
    // silently become the default.
    if (!presets.minutes) return UsageError(tools::MinutesRule);
  }
  return line;
}

const char* HelpText() { return Help; }

std::string VersionText() { return std::string("zarvok ") + ZARVOK_VERSION + "\n"; }

}  // namespace window_command_line
