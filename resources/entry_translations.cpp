// Writes the desktop entry or the software-centre entry with the translations the window has, so
// that the menu and the software centre speak the window's languages:
//   zarvok_entry_translations ENTRY OUTPUT TRANSLATION.qm...
// ENTRY is the English .desktop or .metainfo.xml. Each translatable text of it must be listed
// here, where lupdate finds it for the translators' .ts files; a text that is not fails the
// build, so that no text goes untranslated unnoticed.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* DesktopContext = "DesktopEntry";
constexpr const char* MetainfoContext = "SoftwareCentreEntry";

// Listed for lupdate, which reads the texts from here; the entries hold them too.
constexpr const char* DesktopTexts[] = {
    QT_TRANSLATE_NOOP("DesktopEntry", "Zarvok"),
    QT_TRANSLATE_NOOP("DesktopEntry", "File Reserve"),
    QT_TRANSLATE_NOOP("DesktopEntry", "Keep a reserve copy of chosen files up to date"),
    QT_TRANSLATE_NOOP("DesktopEntry", "backup;reserve;copy;"),
};
constexpr const char* MetainfoTexts[] = {
    QT_TRANSLATE_NOOP("SoftwareCentreEntry", "Keep a reserve copy of chosen files up to date"),
    QT_TRANSLATE_NOOP("SoftwareCentreEntry",
                      "Zarvok copies chosen files into a reserve folder at a fixed interval, so "
                      "that the reserve always holds the latest copy of each of them."),
    QT_TRANSLATE_NOOP("SoftwareCentreEntry",
                      "Name a source folder, a reserve folder, the file extensions to reserve and "
                      "an interval of 1 to 60 minutes, and press Start. Once per interval every "
                      "matching file of the source folder is copied into the reserve folder under "
                      "the same name, replacing the copy made before. A copy replaces the old one "
                      "only once it is complete, so a failed copy leaves the previous one as it "
                      "was. There is no history and no descent into subfolders."),
    QT_TRANSLATE_NOOP("SoftwareCentreEntry",
                      "The command zarvok-reserve runs the same copying without the window, for "
                      "scheduled jobs."),
    QT_TRANSLATE_NOOP("SoftwareCentreEntry",
                      "The Reserving page with its default folders, extensions and interval"),
};

struct Language {
  QString code;  // as the entries name it: "ru" from zarvok_ru.qm
  std::unique_ptr<QTranslator> translator;
};

std::vector<Language> LoadLanguages(const QStringList& files) {
  std::vector<Language> languages;
  for (const QString& file : files) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file)) throw std::runtime_error("cannot load " + file.toStdString());
    const QString name = QFileInfo(file).completeBaseName();
    languages.push_back({name.mid(name.indexOf('_') + 1), std::move(translator)});
  }
  return languages;
}

// The translation of text into language, or nothing where the translators have none.
QString Translated(const Language& language, const char* context,
                   std::span<const char* const> listed, const QString& text) {
  if (std::none_of(listed.begin(), listed.end(),
                   [&](const char* source) { return QString::fromUtf8(source) == text; })) {
    throw std::runtime_error("not listed for translation: \"" + text.toStdString() + "\"");
  }
  return language.translator->translate(context, text.toUtf8().constData());
}

// Name, GenericName, Comment and Keywords take a line for each language after their own.
QString TranslateDesktopEntry(const QString& entry, const std::vector<Language>& languages) {
  static const QRegularExpression translatable("^(Name|GenericName|Comment|Keywords)=(.*)$");
  QString out;
  for (const QString& line : entry.split('\n')) {
    out += line + '\n';
    const QRegularExpressionMatch match = translatable.match(line);
    if (!match.hasMatch()) continue;
    for (const Language& language : languages) {
      const QString translation =
          Translated(language, DesktopContext, DesktopTexts, match.captured(2));
      if (!translation.isEmpty()) {
        out += match.captured(1) + '[' + language.code + "]=" + translation + '\n';
      }
    }
  }
  out.chop(1);  // split gave one more line than the entry has
  return out;
}

// The summary, each paragraph and each caption take an element for each language after their
// own, marked with xml:lang. Texts are matched with their runs of white space made one space,
// as the software centre reads them.
QString TranslateMetainfo(const QString& entry, const std::vector<Language>& languages) {
  static const QRegularExpression translatable("( *)<(summary|p|caption)>(.*?)</\\2>\n",
                                               QRegularExpression::DotMatchesEverythingOption);
  QString out;
  qsizetype done = 0;
  for (auto matches = translatable.globalMatch(entry); matches.hasNext();) {
    const QRegularExpressionMatch match = matches.next();
    out += entry.mid(done, match.capturedEnd() - done);
    done = match.capturedEnd();
    const QString text = match.captured(3).simplified();
    for (const Language& language : languages) {
      const QString translation = Translated(language, MetainfoContext, MetainfoTexts, text);
      if (translation.isEmpty()) continue;
      out += match.captured(1) + '<' + match.captured(2) + " xml:lang=\"" + language.code + "\">" +
             translation.toHtmlEscaped() + "</" + match.captured(2) + ">\n";
    }
  }
  return out + entry.mid(done);
}

QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

void WriteText(const QString& path, const QString& text) {
  QFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 3) {
    std::fputs("usage: zarvok_entry_translations ENTRY OUTPUT TRANSLATION.qm...\n", stderr);
    return 64;
  }
  try {
    const std::vector<Language> languages = LoadLanguages(arguments.mid(3));
    const QString entry = ReadText(arguments[1]);
    WriteText(arguments[2], arguments[1].endsWith(".desktop")
                                ? TranslateDesktopEntry(entry, languages)
                                : TranslateMetainfo(entry, languages));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zarvok_entry_translations: %s\n", error.what());
    return 1;
  }
  return 0;
}
