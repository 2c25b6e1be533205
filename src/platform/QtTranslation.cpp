/*
 * Loads Qt's translation file and hands it to the running application, undoing everything when
 * either step fails.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace platform {

QTranslator *installQtTranslation(const QString &folder)
{
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QString name = QStringLiteral("qtbase_zh_CN");
    // The application object must exist by now: it becomes the translator's parent, and without it
    // installTranslator fails.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(name, dir) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        std::fprintf(stderr, "cityinfo: %s.qm not found in %s; standard buttons keep their English captions\n",
                     qPrintable(name), qPrintable(dir));
        return nullptr;
    }
    return translator;
}

} // namespace platform
