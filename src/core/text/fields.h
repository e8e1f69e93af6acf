#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reserving {

// What separates the fields of an extension list.
inline constexpr std::string_view FieldSeparator = ";";

// How many times sub occurs in text, counted left to right without overlap.
int CountOccurrences(std::string_view sub, std::string_view text);

// 1-based position of the n-th occurrence of sub in text (overlaps counted), or 0.
int PosOfOccurrence(std::string_view sub, std::string_view text, int n);

// Field n (1-based, at least 1) of a ";"-separated text; spaces are kept.
std::string ExtractField(std::string_view text, int n);

// Every field of an extension list at once, in order: as many fields as the pass counts, each
// what ExtractField gives for its number, without searching the text again for each field.
std::vector<std::string> SplitFields(std::string_view extensions);

}  // namespace reserving
