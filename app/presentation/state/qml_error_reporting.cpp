/*
 * Turns each warning batch of a QML engine into separate escaped-error reports, with the source
 * position built by location() as the first argument and the description as the second.
 */
#include "app/presentation/state/qml_error_reporting.h"

#include <QList>
#include <QQmlEngine>
#include <QQmlError>

#include "app/core/async/spawn.h"

namespace orvane {

namespace {
QString location(const QQmlError& error) {
    QString where = error.url().toString();
    if (error.line() > 0) {
        where += u':' + QString::number(error.line());
        // A column is added only after a line, giving url, url:12 or url:12:5.
        if (error.column() > 0) {
            where += u':' + QString::number(error.column());
        }
    }
    return where;
}
}  // namespace

void reportQmlErrors(QQmlEngine& engine) {
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            reportEscapedError(location(error).toStdString(), error.description().toStdString());
        }
    });
}

}  // namespace orvane
