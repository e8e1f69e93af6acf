/*
 * Builds the windows' English texts by passing each one through a lookup the caller supplies,
 * keyed by a context and the English source. Two builders fill a whole struct in one go, while the
 * error translator takes a message known only at run time and shares the placeholder filling for
 * its number. Nothing is kept between calls, so a change of language needs the structs built
 * again.
 */
#include "presenter/texts.h"

#include <algorithm>
#include <cctype>

namespace presenter {

// Has the signature of Translate, so it can serve as the lookup where English is wanted; the
// context plays no part.
std::string Untranslated(const char*, const char* source) { return source; }

Texts TranslatedTexts(const Translate& translate, const std::string& title) {
  Texts texts;
  texts.title = title;
  texts.start = translate("TMain", "Start!");
  texts.stop = translate("TMain", "Stop");
  texts.closeQuestion = translate("TMain", "Do you want to close %1?");
  texts.chooseSource = translate("TMain", "Choose source folder");
  texts.chooseReserve = translate("TMain", "Choose reserve folder");
  texts.cannotVisit = translate("TMain", "Can not to visit Web-site");
  texts.buildVersion = translate("TMain", "Build: %1");
  texts.buildDate = translate("TMain", "Build Date: %1");
  return texts;
}

BoxTexts TranslatedBoxTexts(const Translate& translate) {
  BoxTexts texts;
  texts.error = translate("Dialogs", "Error");
  texts.confirm = translate("Dialogs", "Confirm");
  texts.yes = translate("Dialogs", "&Yes");
  texts.no = translate("Dialogs", "&No");
  texts.ok = translate("Dialogs", "OK");
  return texts;
}

std::string TranslatedError(const Translate& translate, const std::string& message) {
  const std::string numbered = "I/O error ";
  const std::string number =
      message.starts_with(numbered) ? message.substr(numbered.size()) : std::string();
  // The emptiness test is needed because all_of is true for an empty range. The cast keeps bytes
  // above 127 from reaching isdigit as negative values, which is undefined.
  const bool isNumber = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  // "I/O error 13" is looked up as "I/O error %1" and then gets its 13 back, so one translation
  // serves every number.
  if (isNumber) return Filled(translate("Errors", "I/O error %1"), number);
  return translate("Errors", message.c_str());
}

std::string Filled(std::string pattern, const std::string& value) {
  // Only the first "%1" is replaced, and a value that itself contains "%1" is not expanded again.
  if (const auto at = pattern.find("%1"); at != std::string::npos) pattern.replace(at, 2, value);
  return pattern;
}

}  // namespace presenter
