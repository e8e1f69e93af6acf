#include "core/text/match_fields.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/text/name_hash.h"
#include "core/text/utf8.h"
#include "core/text/wildcard.h"

namespace core {

namespace {

constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

bool HasWildcard(std::string_view field) {
  return field.find_first_of("*?") != std::string_view::npos;
}

// The characters that "*." + field, without wildcards, requires at the end of a name: the search
// drops the pattern's trailing dots and spaces. Nothing when no characters are left, for then the
// pattern means "no extension" and needs the matcher.
std::optional<std::string> PlainTail(std::string_view field) {
  if (HasWildcard(field)) return std::nullopt;
  const std::size_t last = field.find_last_not_of(". ");
  if (last == std::string_view::npos) return std::nullopt;
  std::string tail(1, '.');
  tail.append(field.substr(0, last + 1));
  return tail;
}

// Suffix of name that starts at its dots-th dot from the end (dots counted from 1), if any.
std::optional<std::string_view> TailFromDot(std::string_view name, std::size_t dots) {
  std::size_t at = name.size();
  for (std::size_t k = 0; k < dots; ++k) {
    if (at == 0) return std::nullopt;
    at = name.rfind('.', at - 1);
    if (at == std::string_view::npos) return std::nullopt;
  }
  return name.substr(at);
}

// Fields of plain characters, found by the folded endings they require. Folding never makes or
// removes a dot, so "*.tail" matches a name exactly when the name's ending from its matching dot
// folds to the folded tail: as Unicode when the name is valid UTF-8, else byte by byte, as the
// matcher compares them.
class PlainFields {
 public:
  void Add(std::uint32_t field, const std::string& tail) {
    const std::size_t dots = static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '.'));
    if (std::find(dotCounts_.begin(), dotCounts_.end(), dots) == dotCounts_.end()) {
      dotCounts_.push_back(dots);
    }
    if (IsValidUtf8(tail)) {
      std::string folded = FoldedCase(tail, true);
      unicodeTails_.push_back({folded, dots, field});
      Link(asUnicode_, std::move(folded), field);
    }
    Link(asBytes_, FoldedCase(tail, false), field);
  }

  // Calls onField with every field that name matches, in no particular order. Not const: the
  // folded endings are made in one buffer, name after name.
  template <typename OnField>
  void Match(std::string_view name, OnField onField) {
    if (dotCounts_.empty()) return;
    // ASCII, as most names are, folds the same as Unicode and as bytes: the cheaper way.
    const bool ascii = IsAscii(name);
    if (ascii && unicodeTails_.size() <= FewTails) {
      MatchAscii(name, onField);
      return;
    }
    const bool asUnicode = ascii || IsValidUtf8(name);
    const auto& table = asUnicode ? asUnicode_ : asBytes_;
    for (const std::size_t dots : dotCounts_) {
      const auto tail = TailFromDot(name, dots);
      if (!tail) continue;
      FoldCase(*tail, asUnicode && !ascii, folded_);
      const auto found = table.find(folded_);
      if (found == table.end()) continue;
      for (std::uint32_t field = found->second; field != None; field = sameTail_[field]) {
        onField(field);
      }
    }
  }

  void Reserve(std::size_t fieldCount) { sameTail_.assign(fieldCount, None); }

 private:
  using Table = std::unordered_map<std::string, std::uint32_t, NameHasher>;

  // A field's tail folded as Unicode, as the Unicode table keys it.
  struct FoldedTail {
    std::string folded;
    std::size_t dots;
    std::uint32_t field;
  };

  // Below this many tails an ASCII name is compared with each of them, letter by letter, more
  // cheaply than its ending is folded and hashed. A tail that is not ASCII may still fold to ASCII
  // ("ſ" to "S"), so the folded tails are compared, not the fields.
  static constexpr std::size_t FewTails = 8;

  template <typename OnField>
  void MatchAscii(std::string_view name, OnField onField) const {
    for (const FoldedTail& tail : unicodeTails_) {
      const auto ending = TailFromDot(name, tail.dots);
      if (ending && std::equal(ending->begin(), ending->end(), tail.folded.begin(),
                               tail.folded.end(), [](char fromName, char folded) {
                                 return UpperAsciiByte(fromName) == folded;
                               })) {
        onField(tail.field);
      }
    }
  }

  // Fields with equal tails are chained through sameTail_, so each table holds one entry a tail.
  void Link(Table& table, std::string key, std::uint32_t field) {
    const auto [entry, added] = table.try_emplace(std::move(key), field);
    if (!added) {
      sameTail_[field] = entry->second;
      entry->second = field;
    }
  }

  std::vector<std::size_t> dotCounts_;
  Table asUnicode_;
  Table asBytes_;
  std::vector<std::uint32_t> sameTail_;
  std::vector<FoldedTail> unicodeTails_;
  std::string folded_;
};

}  // namespace

std::vector<std::vector<std::uint32_t>> MatchFields(const std::vector<std::string>& fields,
                                                    const FolderNames& names) {
  std::vector<std::vector<std::uint32_t>> matches(fields.size());
  PlainFields plain;
  plain.Reserve(fields.size());
  std::vector<std::uint32_t> wildcardFields;
  for (std::uint32_t field = 0; field < fields.size(); ++field) {
    if (const auto tail = PlainTail(fields[field])) {
      plain.Add(field, *tail);
    } else {
      wildcardFields.push_back(field);
    }
  }
  for (std::uint32_t i = 0; i < names.Size(); ++i) {
    plain.Match(names[i], [&](std::uint32_t field) { matches[field].push_back(i); });
  }
  for (const std::uint32_t field : wildcardFields) {
    Wildcard wildcard("*." + fields[field]);
    for (std::uint32_t i = 0; i < names.Size(); ++i) {
      if (wildcard.Matches(names[i])) matches[field].push_back(i);
    }
  }
  return matches;
}

}  // namespace core
