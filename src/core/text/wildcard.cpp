#include "core/text/wildcard.h"

#include <algorithm>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text/utf8.h"

namespace core {

namespace {

// A text as a sequence of characters: code points when the text is valid UTF-8, otherwise
// single bytes.
using Characters = std::u32string;

constexpr char32_t Dot = U'.';

void WidenBytes(std::string_view text, Characters& bytes) {
  bytes.clear();
  for (const char byte : text) bytes.push_back(static_cast<unsigned char>(byte));
}

char32_t UpperAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// The character tables of C.UTF-8, independent of the program's own locale; none where the
// library has no such locale, and then only ASCII letters have a case.
const std::ctype<wchar_t>* UnicodeCase() {
  static const std::ctype<wchar_t>* const facet = []() -> const std::ctype<wchar_t>* {
    try {
      static const std::locale unicode("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(unicode);
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  return facet;
}

// Upper case of a code point; a wchar_t too narrow for it keeps it as it is.
char32_t UpperCodePoint(char32_t c) {
  const std::ctype<wchar_t>* unicode = UnicodeCase();
  const bool fits = static_cast<char32_t>(static_cast<wchar_t>(c)) == c;
  if (c < 0x80 || unicode == nullptr || !fits) return UpperAscii(c);
  return static_cast<char32_t>(unicode->toupper(static_cast<wchar_t>(c)));
}

void ToUpperCodePoints(Characters& text) {
  for (char32_t& c : text) c = UpperCodePoint(c);
}

void ToUpperAscii(Characters& text) {
  for (char32_t& c : text) c = UpperAscii(c);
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

std::string FoldedCase(std::string_view text, bool asUnicode) {
  std::string folded;
  FoldCase(text, asUnicode, folded);
  return folded;
}

void FoldCase(std::string_view text, bool asUnicode, std::string& folded) {
  if (asUnicode && !IsAscii(text) && IsValidUtf8(text)) {
    folded.clear();
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = 0;
      i += Utf8SequenceAt(text, i, c);
      AppendUtf8(UpperCodePoint(c), folded);
    }
    return;
  }
  folded.resize(text.size());
  std::transform(text.begin(), text.end(), folded.begin(), UpperAsciiByte);
}

// Unless pattern and name are both valid UTF-8 they compare byte for byte, ASCII letters still
// without case.
bool Wildcard::Matches(std::string_view name) {
  // "*.*" is ASCII, so both forms of it match everything.
  if (asBytes_.matchesAll) return true;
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

}  // namespace core
