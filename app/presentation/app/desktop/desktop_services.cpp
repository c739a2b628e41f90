/*
 * Passes each call on to Qt and keeps no state of its own; without a clipboard object, reading
 * gives an empty text and writing does nothing.
 */
#include "app/presentation/app/desktop/desktop_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace orvane {

QString QtClipboard::text() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? clipboard->text() : QString();
}

void QtClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

bool QtUrlLauncher::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace orvane
