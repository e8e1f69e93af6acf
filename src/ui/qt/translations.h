#pragma once

class QCoreApplication;

// Installs Qt's own translations and the program's for the user's language, where there are
// any; the English texts stay otherwise.
void InstallTranslations(QCoreApplication& application);
