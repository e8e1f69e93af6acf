// The texts both windows share, put into a language by a translator's lookup: every text asked
// for in its context, and error texts that carry a number translated around it.

#include "presenter/words.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using Table = std::map<std::pair<std::string, std::string>, std::string>;

presenter::Translate From(const Table& table) {
  return [&table](const char* context, const char* source) {
    const auto found = table.find({context, source});
    return found == table.end() ? std::string(source) : found->second;
  };
}

TEST(Words, EachTextIsLookedUpInItsContext) {
  const Table table{{{"TMain", "Start!"}, "Старт!"},
                    {{"TMain", "Do you want to close %1?"}, "Вы хотите закрыть %1?"},
                    {{"Dialogs", "&Yes"}, "&Да"},
                    // The same text in another context is another message.
                    {{"Dialogs", "Stop"}, "wrong"}};
  const presenter::Words words = presenter::TranslatedWords(From(table));
  EXPECT_EQ(words.title, "Zarvok");
  EXPECT_EQ(words.start, "Старт!");
  EXPECT_EQ(words.stop, "Stop");
  EXPECT_EQ(presenter::Filled(words.closeQuestion, words.title), "Вы хотите закрыть Zarvok?");
  const presenter::BoxWords boxes = presenter::TranslatedBoxWords(From(table));
  EXPECT_EQ(boxes.yes, "&Да");
  EXPECT_EQ(boxes.no, "&No");
  EXPECT_EQ(boxes.confirm, "Confirm");
}

TEST(Words, ErrorTextsKeepTheirNumber) {
  const Table table{{{"Errors", "I/O error %1"}, "Ошибка ввода-вывода %1"},
                    {{"Errors", "Disk full"}, "Диск заполнен"}};
  struct Row {
    const char* message;
    const char* shown;
  };
  for (const Row row :
       {Row{"I/O error 183", "Ошибка ввода-вывода 183"}, Row{"Disk full", "Диск заполнен"},
        // Not an error number: the text as it is, looked up whole.
        Row{"I/O error 18x", "I/O error 18x"}, Row{"I/O error ", "I/O error "},
        Row{"Unknown error", "Unknown error"}})
    EXPECT_EQ(presenter::TranslatedError(From(table), row.message), row.shown) << row.message;
}

}  // namespace
