#include "platform/wildcard.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

// A text as a sequence of characters: code points when the text is valid UTF-8, otherwise
// single bytes.
using Characters = std::u32string;

constexpr char32_t Dot = U'.';

// Length of the UTF-8 sequence that starts with lead, or 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const int length = SequenceLength(lead);
  if (length == 0 || text.size() - at < static_cast<std::size_t>(length)) return 0;
  codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[at + k]);
    if (!IsContinuation(byte)) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
  return static_cast<std::size_t>(length);
}

namespace {

// Puts the code points of text into decoded; false when it is not valid UTF-8.
bool DecodeUtf8(std::string_view text, Characters& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(text, i, codePoint);
    if (length == 0) return false;
    decoded.push_back(codePoint);
    i += length;
  }
  return true;
}

void WidenBytes(std::string_view text, Characters& bytes) {
  bytes.clear();
  for (const char byte : text) bytes.push_back(static_cast<unsigned char>(byte));
}

char32_t UpperAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Upper case of a code point under the C.UTF-8 character tables, independent of the
// program's own locale. Without those tables only ASCII letters have a case.
char32_t UpperCodePoint(char32_t c) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (c < 0x80 || unicode == locale_t{}) return UpperAscii(c);
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
}

void ToUpperCodePoints(Characters& text) {
  for (char32_t& c : text) c = UpperCodePoint(c);
}

void ToUpperAscii(Characters& text) {
  for (char32_t& c : text) c = UpperAscii(c);
}

void AppendUtf8(char32_t c, std::string& text) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
    return;
  }
  const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  constexpr unsigned char Leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  text.push_back(static_cast<char>(Leads[length] | (c >> (6 * (length - 1)))));
  for (int k = length - 2; k >= 0; --k) {
    text.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
  }
}

bool IsTrimmed(char32_t c) { return c == Dot || c == U' '; }

}  // namespace

// The pattern rewritten as the file search does before it matches.
Wildcard::Compiled Wildcard::Compile(Characters pattern) {
  const bool endedInDot = !pattern.empty() && pattern.back() == Dot;
  while (!pattern.empty() && IsTrimmed(pattern.back())) pattern.pop_back();
  if (pattern == U"*.*") return {true, {}, {}};

  std::vector<Token> tokens;
  tokens.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char32_t c = pattern[i];
    const char32_t next = i + 1 < pattern.size() ? pattern[i + 1] : U'\0';
    Kind kind = Kind::Literal;
    if (c == U'*') {
      kind = next == Dot ? Kind::LimitedStar : Kind::Star;
    } else if (c == U'?') {
      kind = Kind::OptionalOne;
    } else if (c == Dot && (next == U'?' || next == U'*')) {
      kind = Kind::DotOrEnd;
    }
    tokens.push_back({kind, c});
  }
  if (endedInDot && !tokens.empty() && tokens.back().kind == Kind::Star) {
    tokens.back().kind = Kind::LimitedStar;
  }
  return {false, LiteralTail(tokens), std::move(tokens)};
}

// "*" + literal characters, as every "*." + extension without wildcards is, matches exactly the
// names that end with those characters: the final dot of such a name lies within them, so a
// limited star never meets it. The characters, or nothing for any other pattern.
std::optional<std::u32string> Wildcard::LiteralTail(const std::vector<Token>& tokens) {
  const auto isLiteral = [](const Token& token) { return token.kind == Kind::Literal; };
  if (tokens.size() < 2 || (tokens[0].kind != Kind::Star && tokens[0].kind != Kind::LimitedStar) ||
      !std::all_of(tokens.begin() + 1, tokens.end(), isLiteral)) {
    return std::nullopt;
  }
  std::u32string tail;
  for (auto token = tokens.begin() + 1; token != tokens.end(); ++token) {
    tail.push_back(token->character);
  }
  return tail;
}

// Whether token may match no character where the name has c next (or has ended).
bool Wildcard::CanMatchNothing(const Token& token, bool atEnd, char32_t c) {
  switch (token.kind) {
    case Kind::Star:
    case Kind::LimitedStar:
      return true;
    case Kind::OptionalOne:
      return atEnd || c == Dot;
    case Kind::DotOrEnd:
      return atEnd;
    case Kind::Literal:
      return false;
  }
  return false;
}

// Runs the pattern as a nondeterministic automaton over the name: state i means that the
// tokens before i have matched the characters read so far.
bool Wildcard::Run(const Compiled& pattern) {
  if (pattern.matchesAll) return true;
  if (pattern.literalTail) return name_.ends_with(*pattern.literalTail);
  const std::vector<Token>& tokens = pattern.tokens;
  const std::size_t finalDot = name_.rfind(Dot);
  states_.assign(tokens.size() + 1, false);
  nextStates_.assign(tokens.size() + 1, false);
  states_[0] = true;
  for (std::size_t j = 0;; ++j) {
    const bool atEnd = j == name_.size();
    const char32_t c = atEnd ? U'\0' : name_[j];
    // Matching nothing only moves forward, so one sweep closes the set.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (states_[i] && CanMatchNothing(tokens[i], atEnd, c)) states_[i + 1] = true;
    }
    if (atEnd) return states_[tokens.size()];

    std::fill(nextStates_.begin(), nextStates_.end(), false);
    bool anyState = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!states_[i]) continue;
      const Token& token = tokens[i];
      std::size_t target = i + 1;
      switch (token.kind) {
        case Kind::Star:
          target = i;
          break;
        case Kind::LimitedStar:
          if (j != finalDot) target = i;
          break;
        case Kind::OptionalOne:
          if (c == Dot) continue;
          break;
        case Kind::DotOrEnd:
          if (c != Dot) continue;
          break;
        case Kind::Literal:
          if (c != token.character) continue;
          break;
      }
      nextStates_[target] = true;
      anyState = true;
    }
    if (!anyState) return false;
    states_.swap(nextStates_);
  }
}

Wildcard::Wildcard(std::string_view pattern) {
  Characters characters;
  if (DecodeUtf8(pattern, characters)) {
    ToUpperCodePoints(characters);
    asUnicode_ = Compile(characters);
  }
  WidenBytes(pattern, characters);
  ToUpperAscii(characters);
  asBytes_ = Compile(std::move(characters));
}

bool IsValidUtf8(std::string_view text) {
  Characters decoded;
  return IsAscii(text) || DecodeUtf8(text, decoded);
}

std::string FoldedCase(std::string_view text, bool asUnicode) {
  std::string folded;
  folded.reserve(text.size());
  Characters decoded;
  if (asUnicode && !IsAscii(text) && DecodeUtf8(text, decoded)) {
    for (const char32_t c : decoded) AppendUtf8(UpperCodePoint(c), folded);
    return folded;
  }
  for (const char c : text) {
    folded.push_back(static_cast<char>(UpperAscii(static_cast<unsigned char>(c))));
  }
  return folded;
}

// Unless pattern and name are both valid UTF-8 they compare byte for byte, ASCII letters still
// without case.
bool Wildcard::Matches(std::string_view name) {
  // Most names are ASCII, which decodes to itself and has case only in its letters.
  if (IsAscii(name)) {
    WidenBytes(name, name_);
    ToUpperAscii(name_);
    return Run(asUnicode_ ? *asUnicode_ : asBytes_);
  }
  if (asUnicode_ && DecodeUtf8(name, name_)) {
    ToUpperCodePoints(name_);
    return Run(*asUnicode_);
  }
  WidenBytes(name, name_);
  ToUpperAscii(name_);
  return Run(asBytes_);
}

}  // namespace platform
