#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// A file-search wildcard, matched against entry names the way the Windows file search does:
// no case distinction, "*" and "?" with their dot rules, trailing dots and spaces of the
// pattern ignored. Compiled once, then matched against any number of names.
class Wildcard {
 public:
  explicit Wildcard(std::string_view pattern);

  // Not const: the matcher reuses its buffers from name to name.
  bool Matches(std::string_view name);

 private:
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

  struct Compiled {
    bool matchesAll = false;                    // "*.*"
    std::optional<std::u32string> literalTail;  // for "*" + literal characters
    std::vector<Token> tokens;
  };

  static Compiled Compile(std::u32string pattern);
  static std::optional<std::u32string> LiteralTail(const std::vector<Token>& tokens);
  static bool CanMatchNothing(const Token& token, bool atEnd, char32_t c);
  bool Run(const Compiled& pattern);

  std::optional<Compiled> asUnicode_;  // absent when the pattern is not valid UTF-8
  Compiled asBytes_;
  std::u32string name_;
  std::vector<unsigned char> states_;  // not vector<bool>: its bit access is slow
  std::vector<unsigned char> nextStates_;
};

// text as the matcher compares it without case, so that two texts folded the same way match
// exactly when their folded forms are equal: asUnicode upper-cases every code point of valid
// UTF-8 text (the result is UTF-8 again); otherwise only ASCII letters, byte by byte.
std::string FoldedCase(std::string_view text, bool asUnicode);

// A byte as FoldedCase folds it without Unicode: ASCII letters upper-cased, the rest as they are.
inline char UpperAsciiByte(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same into folded, whose room is reused from one text to the next.
void FoldCase(std::string_view text, bool asUnicode, std::string& folded);

}  // namespace core
