/*
 * Puts a file's new content in place by way of a temporary file and a rename, and zeroes a file
 * before deleting it. Copying reads the source whole into memory and hands it to the same writer.
 */
#include "app/core/storage/file_operations.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/store_file.h"

namespace orvane {

void eraseFile(const QString& path) noexcept {
    try {
        zeroFileInPlace(path);
        QFile::remove(path);
    } catch (...) {
        // Erasing is best effort by design.
    }
}

void writeFileDurably(const QString& path, const QByteArray& bytes) {
    const QString temporary = path + QStringLiteral(".tmp");
    // A leftover of an interrupted write would otherwise make the NewOnly open fail.
    QFile::remove(temporary);
    QFile file(temporary);
    // NewOnly: a link planted at the temporary name fails the open instead of being followed.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                   QFile::ReadOwner | QFile::WriteOwner) &&
                         file.write(bytes) == bytes.size() && file.flush() &&
                         syncFileToDisk(file.handle());
    // Before the rename, since Windows does not rename a file that is still open here.
    file.close();
    std::error_code renamed;
    if (written) {
        // Replaces an existing target, which QFile::rename() refuses to do.
        std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), renamed);
    }
    if (!written || renamed) {
        QFile::remove(temporary);
        throw StoreIoError("The file \"" + QFileInfo(path).fileName() + "\" could not be written.");
    }
}

void copyFileDurably(const QString& source, const QString& target) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StoreIoError("The file \"" + QFileInfo(source).fileName() + "\" could not be read.");
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got so far when a read fails, so a short result must not reach the
    // target.
    if (file.error() != QFileDevice::NoError) {
        throw StoreIoError("The file \"" + QFileInfo(source).fileName() + "\" could not be read.");
    }
    writeFileDurably(target, bytes);
}

}  // namespace orvane
