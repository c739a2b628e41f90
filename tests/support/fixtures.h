#pragma once

// The files under tests/fixtures, found from the source tree whatever folder a test runs in.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

namespace orvane::test {

inline QString fixturePath(const QString& relative) {
    return QStringLiteral(ORVANE_TEST_FIXTURES_DIR "/") + relative;
}

// The bytes of a fixture; a missing one fails the test that asked for it.
inline QByteArray readFixtureBytes(const QString& relative) {
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << relative.toStdString();
        return {};
    }
    return file.readAll();
}

inline QString readFixtureText(const QString& relative) {
    return QString::fromUtf8(readFixtureBytes(relative));
}

}  // namespace orvane::test
