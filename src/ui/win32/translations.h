#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>

// The window's texts in the user's interface language: the translations the Qt window uses,
// built into the program as one resource per language (cmake/make_texts.py).
class Translations {
 public:
  // The program's translations for the user's interface language; none for English or a
  // language without them.
  static Translations ForUserLanguage(HINSTANCE instance);

  // The translation of source in context, or source itself.
  std::string Translate(const char* context, const char* source) const;
  std::wstring Translate(const char* context, const std::wstring& source) const;

 private:
  std::map<std::pair<std::string, std::string>, std::string> texts_;
};
