/*
 * Asks once per process whether stderr is the journal, then passes the text through unchanged or
 * builds a marked copy, in either case ending in one write.
 */
#include "error_lines.h"

#include <string>

#include "platform/console.h"

namespace tools {

void WriteErrorLines(Priority priority, std::string_view text) {
  static const bool journal = platform::ErrorOutputIsJournal();
  if (!journal) {
    platform::WriteErrorOutput(text);
    return;
  }
  const std::string_view prefix = priority == Priority::Failure ? "<3>" : "<4>";
  std::string lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // The newline stays with its line, and a last line without one runs to the end: "a\nb" becomes
    // "<3>a\n<3>b" for a failure.
    const std::size_t next = end == text.npos ? text.size() : end + 1;
    lines.append(prefix).append(text.substr(start, next - start));
    start = next;
  }
  platform::WriteErrorOutput(lines);
}

}  // namespace tools
