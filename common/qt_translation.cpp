/*
 * Installs Qt's Korean translation from the first of two folders that holds qtbase_ko, the
 * program's own translations folder before Qt's, and sets a Korean default locale only when one
 * loads.
 */
#include "common/qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmor {

void install_qt_korean(QCoreApplication& app)
{
    const QStringList folders{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        // Parented to `app` so an installed translator lives as long as the application; one that
        // fails to load is deleted at once.
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_ko"), folder)) {
            QCoreApplication::installTranslator(translator);
            QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
            return;
        }
        delete translator;
    }
}

}  // namespace velmor
