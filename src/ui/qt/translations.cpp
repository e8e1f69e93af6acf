#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace {

// Installed beside the program's share folder; in the build tree, beside the program.
QStringList ProgramTranslationFolders() {
  const QString programFolder = QCoreApplication::applicationDirPath();
  return {programFolder + QStringLiteral("/../share/zarvok/translations"),
          programFolder + QStringLiteral("/translations")};
}

void InstallFirstFound(QCoreApplication& application, const QString& name,
                       const QStringList& folders) {
  auto* translator = new QTranslator(&application);
  for (const QString& folder : folders) {
    if (translator->load(QLocale(), name, QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return;
    }
  }
  delete translator;
}

}  // namespace

void InstallTranslations(QCoreApplication& application) {
  // Qt's own, for the texts of its dialogs such as the folder chooser.
  InstallFirstFound(application, QStringLiteral("qtbase"),
                    {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
  InstallFirstFound(application, QStringLiteral("zarvok"), ProgramTranslationFolders());
}
