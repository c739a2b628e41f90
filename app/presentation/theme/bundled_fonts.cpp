/*
 * Registers the bundled TTF files with Qt's font database, logging a face that fails and carrying
 * on with the rest.
 */
#include "app/presentation/theme/bundled_fonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>

#include "app/core/log/log_service.h"

namespace orvane {

namespace {

bool addBundledFaces() {
    int added = 0;
    QDirIterator faces(QStringLiteral(":/Orvane/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
    while (faces.hasNext()) {
        const QString path = faces.next();
        if (QFontDatabase::addApplicationFont(path) < 0) {
            appLog().w(QStringLiteral("Theme"),
                       QStringLiteral("Cannot load the font %1").arg(path));
        } else {
            ++added;
        }
    }
    return added > 0;
}

}  // namespace

bool loadBundledFonts() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    // Runs after the application check, so a call made too early returns false without fixing that
    // answer. The first real attempt, even a failed one, is kept.
    static const bool loaded = addBundledFaces();
    return loaded;
}

}  // namespace orvane
