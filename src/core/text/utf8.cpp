/*
 * Checks, decodes and encodes UTF-8. Utf8SequenceAt holds the rules for a single sequence, and
 * both IsValidUtf8 and DecodeUtf8 step through a text by the lengths it returns, stopping at the
 * first 0. AppendUtf8 goes the other way and does not check its code point.
 */
#include "core/text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace core {

namespace {

// Length of the UTF-8 sequence that starts with lead, or 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past U+10FFFF,
  // so neither gets a length.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const int length = SequenceLength(lead);
  // A sequence cut off by the end of the text is refused here, before the loop could read past it.
  if (length == 0 || text.size() - at < static_cast<std::size_t>(length)) return 0;
  // The shifted mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
  // 82 AC thus grows from 0x2 through 0x82 to 0x20AC.
  codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[at + k]);
    if (!IsContinuation(byte)) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  // Length 2 needs no test, since its overlong leads were already turned away.
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
  return static_cast<std::size_t>(length);
}

// Eight bytes at a time: every name of a listing goes through here, and most are ASCII.
bool IsAscii(std::string_view text) {
  constexpr std::uint64_t HighBits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // memcpy reads the word at any alignment; the up to seven bytes left over are tested singly
    // below.
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & HighBits) != 0) return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Checked in place: a folder's names are validated one by one, and decoding each would allocate.
bool IsValidUtf8(std::string_view text) {
  if (IsAscii(text)) return true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length =
        static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8SequenceAt(text, i, codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool DecodeUtf8(std::string_view text, std::u32string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(text, i, codePoint);
    // On failure decoded keeps the characters before the bad sequence, so a caller must not use it
    // as the whole text.
    if (length == 0) return false;
    decoded.push_back(codePoint);
    i += length;
  }
  return true;
}

void AppendUtf8(char32_t c, std::string& text) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
    return;
  }
  const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  constexpr unsigned char Leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // The lead takes the bits above the continuation bytes, which carry six each, highest first:
  // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
  text.push_back(static_cast<char>(Leads[length] | (c >> (6 * (length - 1)))));
  for (int k = length - 2; k >= 0; --k) {
    text.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
  }
}

}  // namespace core
