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

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code points of text, or nothing when it is not valid UTF-8 (overlong forms, surrogates
// and values above U+10FFFF included).
std::optional<Characters> DecodeUtf8(std::string_view text) {
  Characters decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(lead);
    if (length == 0 || text.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(byte)) return std::nullopt;
      codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const bool overlong =
        (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return std::nullopt;
    decoded.push_back(codePoint);
    i += length;
  }
  return decoded;
}

Characters Bytes(std::string_view text) {
  Characters bytes;
  bytes.reserve(text.size());
  for (const char byte : text) bytes.push_back(static_cast<unsigned char>(byte));
  return bytes;
}

char32_t UpperAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Upper case of a code point under the C.UTF-8 character tables, independent of the
// program's own locale. Without those tables only ASCII letters have a case.
char32_t UpperCodePoint(char32_t c) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (c < 0x80 || unicode == locale_t{}) return UpperAscii(c);
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
}

// Both texts as upper-case characters, so that characters compare without regard to case.
// Unless both are valid UTF-8 they compare byte for byte, ASCII letters still without case.
void ToComparable(std::string_view pattern, std::string_view name, Characters& patternChars,
                  Characters& nameChars) {
  std::optional<Characters> decodedPattern = DecodeUtf8(pattern);
  std::optional<Characters> decodedName = DecodeUtf8(name);
  if (decodedPattern && decodedName) {
    patternChars = std::move(*decodedPattern);
    nameChars = std::move(*decodedName);
    for (char32_t& c : patternChars) c = UpperCodePoint(c);
    for (char32_t& c : nameChars) c = UpperCodePoint(c);
  } else {
    patternChars = Bytes(pattern);
    nameChars = Bytes(name);
    for (char32_t& c : patternChars) c = UpperAscii(c);
    for (char32_t& c : nameChars) c = UpperAscii(c);
  }
}

enum class Kind {
  Literal,      // the character itself
  Star,         // any run of characters, dots included
  LimitedStar,  // any run, taking the name's final dot only as its last character
  OptionalOne,  // one character, or nothing at a dot or at the end of the name
  DotOrEnd,     // a dot, or the end of the name
};

struct Token {
  Kind kind;
  char32_t character;
};

bool IsTrimmed(char32_t c) { return c == Dot || c == U' '; }

// The pattern rewritten as the file search does before it matches; nothing for "*.*", which
// matches every name.
std::optional<std::vector<Token>> Compile(Characters pattern) {
  const bool endedInDot = !pattern.empty() && pattern.back() == Dot;
  while (!pattern.empty() && IsTrimmed(pattern.back())) pattern.pop_back();
  if (pattern == U"*.*") return std::nullopt;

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
  return tokens;
}

// Whether token may match no character where the name has c next (or has ended).
bool CanMatchNothing(const Token& token, bool atEnd, char32_t c) {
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
bool Matches(const std::vector<Token>& tokens, const Characters& name) {
  const std::size_t finalDot = name.rfind(Dot);
  std::vector<bool> states(tokens.size() + 1, false);
  std::vector<bool> nextStates(tokens.size() + 1, false);
  states[0] = true;
  for (std::size_t j = 0;; ++j) {
    const bool atEnd = j == name.size();
    const char32_t c = atEnd ? U'\0' : name[j];
    // Matching nothing only moves forward, so one sweep closes the set.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (states[i] && CanMatchNothing(tokens[i], atEnd, c)) states[i + 1] = true;
    }
    if (atEnd) return states[tokens.size()];

    std::fill(nextStates.begin(), nextStates.end(), false);
    bool anyState = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!states[i]) continue;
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
      nextStates[target] = true;
      anyState = true;
    }
    if (!anyState) return false;
    states.swap(nextStates);
  }
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  Characters patternChars;
  Characters nameChars;
  ToComparable(pattern, name, patternChars, nameChars);
  const std::optional<std::vector<Token>> tokens = Compile(std::move(patternChars));
  return !tokens || Matches(*tokens, nameChars);
}

}  // namespace platform
