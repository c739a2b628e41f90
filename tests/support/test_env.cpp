/*
 * Gives the process one temporary folder, made on first request, and points the XDG variables at
 * subfolders of it. prepareTestEnvironment() gets the folder through processTempDir(), so both
 * share the one holder and later calls return the same path.
 */
#include "tests/support/test_env.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace orvane::test {

namespace {
std::unique_ptr<QTemporaryDir>& tempDirHolder() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

QString processTempDir() {
    auto& dir = tempDirHolder();
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvane-test-XXXXXX");
        QFile::setPermissions(
            dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir->path();
}

void prepareTestEnvironment() {
    const QString root = processTempDir();
    const QString runtime = root + "/runtime";
    // Only the runtime folder is created here, closed to other users; the config, data and cache
    // paths are merely named.
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

}  // namespace orvane::test
