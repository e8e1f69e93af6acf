#include "platform/linux/shell_words.h"

#include <algorithm>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsEscapableInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

bool IsLineContinuation(std::string_view text, std::size_t at) {
  return text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\n';
}

// Both take the position just after the opening quote and return that of the closing one (the
// end of the text when it is missing).
std::size_t AppendSingleQuoted(std::string_view text, std::size_t from, std::string& word) {
  const std::size_t close = std::min(text.find('\'', from), text.size());
  word.append(text.substr(from, close - from));
  return close;
}

std::size_t AppendDoubleQuoted(std::string_view text, std::size_t from, std::string& word) {
  std::size_t at = from;
  for (; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && IsEscapableInDoubleQuotes(text[at + 1])) {
      ++at;
      if (text[at] == '\n') continue;
    }
    word += text[at];
  }
  return at;
}

}  // namespace

std::vector<std::string> SplitShellWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (IsLineContinuation(text, at)) {
      ++at;
    } else if (IsBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      // Quotes make a word even when they enclose nothing.
      inWord = true;
      if (c == '\'') {
        at = AppendSingleQuoted(text, at + 1, word);
      } else if (c == '"') {
        at = AppendDoubleQuoted(text, at + 1, word);
      } else if (c == '\\') {
        // A backslash that ends the text has nothing to escape and stays, as in sh.
        if (at + 1 < text.size()) ++at;
        word += text[at];
      } else {
        word += c;
      }
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace platform
