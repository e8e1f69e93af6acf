/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. WideText decodes a sequence,
 * appends its one or two units and advances by the length the decoder reports, which is at least
 * 1, so the loop always ends. Utf8Text joins surrogate pairs before encoding them. Neither
 * direction reports an error to its caller.
 */
#include "platform/windows/wide_text.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The lead byte takes the top bits and each later byte six more: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t point) {
  const auto byte = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | (point >> 6));
    byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | (point >> 12));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | (point >> 18));
    byte(0x80 | ((point >> 12) & 0x3F));
    byte(0x80 | ((point >> 6) & 0x3F));
    byte(0x80 | (point & 0x3F));
  }
}

void AppendUtf16(std::wstring& out, char32_t point) {
  if (point < 0x10000) {
    out.push_back(static_cast<wchar_t>(point));
    return;
  }
  // Twenty bits remain, ten for each surrogate: U+1F600 leaves 0xF600, which gives D83D DE00.
  point -= 0x10000;
  out.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
  out.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
}

struct Decoded {
  char32_t point;
  std::size_t length;
};

// The lowest second byte that makes no overlong form, and the highest that stays below U+110000;
// surrogates (ED A0..BF) are let through on purpose.
Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t point = 0;
  unsigned char lowest = 0x80;
  unsigned char highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) lowest = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) lowest = 0x90;
    if (lead == 0xF4) highest = 0x8F;
  } else {
    // Stray continuation bytes, C0 and C1 (overlong only) and F5 upwards land here. Consuming a
    // single byte lets decoding resume at the next one.
    return {Replacement, 1};
  }
  // This must precede the reads below, which would otherwise run past the end. A text ending in E2
  // 82 gives two replacements, one per byte.
  if (at + length > text.size()) return {Replacement, 1};
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < lowest || second > highest) return {Replacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) return {Replacement, 1};
    point = (point << 6) | (byte & 0x3F);
  }
  return {point, length};
}

}  // namespace

std::wstring WideText(std::string_view utf8) {
  std::wstring wide;
  // Enough for any input, as no sequence yields more units than it has bytes.
  wide.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded decoded = DecodeUtf8(utf8, at);
    AppendUtf16(wide, decoded.point);
    at += decoded.length;
  }
  return wide;
}

std::string Utf8Text(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (std::size_t at = 0; at < wide.size(); ++at) {
    const char32_t unit = static_cast<std::uint16_t>(wide[at]);
    const bool paired = IsHighSurrogate(unit) && at + 1 < wide.size() &&
                        IsLowSurrogate(static_cast<std::uint16_t>(wide[at + 1]));
    if (!paired) {
      AppendUtf8(utf8, unit);
      continue;
    }
    // The increment consumes the low half, so the loop does not meet it again as an unpaired unit.
    const char32_t low = static_cast<std::uint16_t>(wide[++at]);
    AppendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  }
  return utf8;
}

}  // namespace platform
