#include "escaped.h"

#include <cstdio>

#include "core/text/utf8.h"

namespace tools {

namespace {

void AppendOctal(unsigned char byte, std::string& out) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\%03o", byte);
  out += escape;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A control character: tab, newline and carriage return by their letters, any other by the octal
// escape of each of its bytes (two for a C1 character in UTF-8).
void AppendControl(std::string_view bytes, char32_t c, std::string& out) {
  switch (c) {
    case U'\t':
      out += "\\t";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    default:
      for (const char byte : bytes) AppendOctal(static_cast<unsigned char>(byte), out);
  }
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = core::Utf8SequenceAt(text, i, c);
    if (length == 0) {
      AppendOctal(static_cast<unsigned char>(text[i]), out);
      i += 1;
    } else if (IsControl(c)) {
      AppendControl(text.substr(i, length), c, out);
      i += length;
    } else {
      if (c == U'\\') out += '\\';
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace tools
