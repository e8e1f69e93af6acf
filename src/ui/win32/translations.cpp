/*
 * Looks up the interface's texts in tables embedded as resources. ForUserLanguage turns the user's
 * interface language into candidate resource names and loads the first one that holds data into a
 * map keyed by context and source text. Translate then only reads that map, falling back to the
 * source text, so an empty map leaves the window in its original wording.
 */
#include "ui/win32/translations.h"

#include <cwctype>
#include <string_view>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

// The resource names to look for, most particular first, as Qt looks for its files: "ru_RU",
// then "ru".
std::vector<std::wstring> ResourceNames(LANGID language) {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
  if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0) == 0)
    return {};
  std::wstring name = locale;
  std::vector<std::wstring> names;
  // Each round drops the last subtag: "zh-Hant-TW" gives TEXTS_ZH_HANT_TW, TEXTS_ZH_HANT, then
  // TEXTS_ZH.
  for (;;) {
    std::wstring resource = L"TEXTS_" + name;
    for (wchar_t& c : resource) c = c == L'-' ? L'_' : static_cast<wchar_t>(towupper(c));
    names.push_back(resource);
    const auto cut = name.find_last_of(L'-');
    if (cut == std::wstring::npos) return names;
    name.resize(cut);
  }
}

// The view points into the module's own resource data, so nothing is freed; it is empty when the
// resource is missing.
std::string_view Resource(HINSTANCE instance, const std::wstring& name) {
  const HRSRC found = FindResourceW(instance, name.c_str(), RT_RCDATA);
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(instance, found);
  if (loaded == nullptr) return {};
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(instance, found)};
}

}  // namespace

Translations Translations::ForUserLanguage(HINSTANCE instance) {
  Translations translations;
  for (const std::wstring& name : ResourceNames(GetUserDefaultUILanguage())) {
    std::string_view texts = Resource(instance, name);
    if (texts.empty()) continue;
    std::string_view fields[3];
    // Fields come in threes, each ended by a NUL: context, source, translation. The map is written
    // only at the third.
    for (int field = 0; !texts.empty(); field = (field + 1) % 3) {
      const auto end = texts.find('\0');
      if (end == std::string_view::npos) break;  // a record cut short is no translation
      fields[field] = texts.substr(0, end);
      texts.remove_prefix(end + 1);
      if (field == 2)
        translations.texts_[{std::string(fields[0]), std::string(fields[1])}] = fields[2];
    }
    // The first table found wins whole; a broader language does not fill its gaps.
    return translations;
  }
  return translations;
}

std::string Translations::Translate(const char* context, const char* source) const {
  const auto found = texts_.find({context, source});
  return found == texts_.end() ? source : found->second;
}

std::wstring Translations::Translate(const char* context, const std::wstring& source) const {
  return platform::WideText(Translate(context, platform::Utf8Text(source).c_str()));
}
