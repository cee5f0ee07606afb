/*
 * Loads Qt's own translation for the default locale and installs it, with the application as the
 * translator's owner.
 */
#include "qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

bool installQtTranslation(QCoreApplication *app)
{
    auto *translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // For pt_BR this tries qtbase_pt_BR, then shorter names such as qtbase_pt. The default locale
    // must be set before.
    if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        std::fprintf(stderr, "mqashell: as traduções do Qt não estão instaladas em %s (pacote qt6-translations-l10n); "
                             "os diálogos do Qt aparecerão em inglês\n",
                     qUtf8Printable(folder));
        return false;
    }
    return app->installTranslator(translator);
}
