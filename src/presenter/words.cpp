/*
 * Collects the presenter's wording and the message box captions by running English sources through
 * a given lookup. The English string is itself the lookup key, so editing one here parts it from
 * its existing translations. Error messages take a separate path that swaps a trailing number for
 * a placeholder before the lookup.
 */
#include "presenter/words.h"

#include <algorithm>
#include <cctype>

namespace presenter {

std::string Untranslated(const char*, const char* source) { return source; }

// The title is taken as given and never goes through the lookup.
Words TranslatedWords(const Translate& translate, const std::string& title) {
  Words words;
  words.title = title;
  words.start = translate("TMain", "Start!");
  words.stop = translate("TMain", "Stop");
  // The lookup sees the pattern with its "%1" still unfilled, so the translation can place the
  // value where its grammar wants it.
  words.closeQuestion = translate("TMain", "Do you want to close %1?");
  words.chooseSource = translate("TMain", "Choose source folder");
  words.chooseReserve = translate("TMain", "Choose reserve folder");
  words.cannotVisit = translate("TMain", "Can not to visit Web-site");
  words.buildVersion = translate("TMain", "Build: %1");
  words.buildDate = translate("TMain", "Build Date: %1");
  return words;
}

BoxWords TranslatedBoxWords(const Translate& translate) {
  BoxWords words;
  words.error = translate("Dialogs", "Error");
  words.confirm = translate("Dialogs", "Confirm");
  words.yes = translate("Dialogs", "&Yes");
  words.no = translate("Dialogs", "&No");
  words.ok = translate("Dialogs", "OK");
  return words;
}

std::string TranslatedError(const Translate& translate, const std::string& message) {
  const std::string numbered = "I/O error ";
  const std::string number =
      message.starts_with(numbered) ? message.substr(numbered.size()) : std::string();
  // A message such as "I/O error 5x" fails this test and is looked up whole, as is one with
  // nothing after the prefix.
  const bool isNumber = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (isNumber) return Filled(translate("Errors", "I/O error %1"), number);
  return translate("Errors", message.c_str());
}

std::string Filled(std::string pattern, const std::string& value) {
  // A pattern without "%1" comes back unchanged, so a translation that dropped the placeholder
  // loses the value but does no other harm.
  if (const auto at = pattern.find("%1"); at != std::string::npos) pattern.replace(at, 2, value);
  return pattern;
}

}  // namespace presenter
