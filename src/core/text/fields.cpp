/*
 * Counts, finds and cuts out the fields of a separated text. ExtractField searches from the start
 * for each number, while SplitFields collects all fields in one sweep.
 */
#include "core/text/fields.h"

namespace reserving {

int CountOccurrences(std::string_view sub, std::string_view text) {
  // An empty sub would be found at the same place again and again, and the loop would never end.
  if (sub.empty()) return 0;
  int count = 0;
  for (std::size_t p = text.find(sub); p != std::string_view::npos;
       p = text.find(sub, p + sub.size())) {
    ++count;
  }
  return count;
}

int PosOfOccurrence(std::string_view sub, std::string_view text, int n) {
  int matches = 0;
  for (std::size_t p = 0; p < text.size(); ++p) {
    // compare() takes fewer characters near the end, and a shorter piece never equals sub.
    if (text.compare(p, sub.size(), sub) == 0 && ++matches == n) return static_cast<int>(p) + 1;
  }
  return 0;
}

std::string ExtractField(std::string_view text, int n) {
  // A 1-based separator position is also the 0-based start of the field after it. For field 2 of
  // "a;b;c" the separators are at 2 and 4, so start is 2, stop is 3 and the result "b".
  const int start = n == 1 ? 0 : PosOfOccurrence(FieldSeparator, text, n - 1);
  const int separatorAfter = PosOfOccurrence(FieldSeparator, text, n);
  const int stop = separatorAfter == 0 ? static_cast<int>(text.size()) : separatorAfter - 1;
  return std::string(text.substr(start, stop - start));
}

std::vector<std::string> SplitFields(std::string_view extensions) {
  std::vector<std::string> fields;
  if (extensions.empty()) return fields;  // an empty list has no field at all
  std::size_t start = 0;
  for (std::size_t stop; (stop = extensions.find(FieldSeparator, start)) != std::string_view::npos;
       start = stop + FieldSeparator.size()) {
    fields.emplace_back(extensions.substr(start, stop - start));
  }
  // What follows the last separator is a field even when empty: "txt;" gives "txt" and "".
  fields.emplace_back(extensions.substr(start));
  return fields;
}

}  // namespace reserving
