#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Length of the valid UTF-8 sequence that starts at text[at] (at < size), with its code point;
// 0 for a byte that starts none (overlong forms, surrogates and values above U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint);

bool IsAscii(std::string_view text);

// True when text is valid UTF-8 (ASCII included).
bool IsValidUtf8(std::string_view text);

// Puts the code points of text into decoded; false when it is not valid UTF-8.
bool DecodeUtf8(std::string_view text, std::u32string& decoded);

// Appends the UTF-8 form of the code point c.
void AppendUtf8(char32_t c, std::string& text);

}  // namespace core
