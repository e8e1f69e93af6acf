#pragma once

#include <functional>
#include <string>

// The texts both windows show that are not part of a window's own layout, written once here in
// English, and put into the user's language by each window's lookup of the same translations
// (resources/translations). Qt's lupdate finds them as the translate(context, source) calls below.
namespace presenter {

// The translation of source in context, or source itself when there is none.
using Translate = std::function<std::string(const char* context, const char* source)>;
std::string Untranslated(const char* context, const char* source);

// The texts the presenter shows. "%1" stands for what is filled in.
struct Words {
  std::string title;
  std::string start;
  std::string stop;
  std::string closeQuestion;
  std::string chooseSource;
  std::string chooseReserve;
  std::string cannotVisit;
  std::string buildVersion;
  std::string buildDate;
};

// title is the application's, the same in every language.
Words TranslatedWords(const Translate& translate, const std::string& title = "Zarvok");

// The captions and buttons of the boxes.
struct BoxWords {
  std::string error;
  std::string confirm;
  std::string yes;
  std::string no;
  std::string ok;
};

BoxWords TranslatedBoxWords(const Translate& translate);

// An error text from below the windows, which speak English, in the user's language; "I/O error"
// keeps its number.
std::string TranslatedError(const Translate& translate, const std::string& message);

// pattern with its "%1" replaced by value.
std::string Filled(std::string pattern, const std::string& value);

}  // namespace presenter
