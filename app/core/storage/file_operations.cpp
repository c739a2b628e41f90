#include "app/core/storage/file_operations.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include "app/core/storage/kv_store.h"
#include "app/core/storage/store_file.h"

namespace orvane {

void eraseFile(const QString& path) noexcept {
    try {
        const QFileInfo info(path);
        if (!info.isSymLink() && info.isFile() && info.size() >= 1) {
            QFile file(path);
            if (file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
                const QByteArray zeros(64 * 1024, '\0');
                qint64 left = info.size();
                bool ok = true;
                while (ok && left > 0) {
                    const qint64 chunk = std::min<qint64>(left, zeros.size());
                    ok = file.write(zeros.constData(), chunk) == chunk;
                    left -= chunk;
                }
                if (ok) {
                    syncFileToDisk(file.handle());
                }
                file.close();
            }
        }
        QFile::remove(path);
    } catch (...) {
        // Erasing is best effort by design.
    }
}

void writeFileDurably(const QString& path, const QByteArray& bytes) {
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    QFile file(temporary);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                                   QFile::ReadOwner | QFile::WriteOwner) &&
                         file.write(bytes) == bytes.size() && file.flush() &&
                         syncFileToDisk(file.handle());
    file.close();
    std::error_code renamed;
    if (written) {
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
    if (file.error() != QFileDevice::NoError) {
        throw StoreIoError("The file \"" + QFileInfo(source).fileName() + "\" could not be read.");
    }
    writeFileDurably(target, bytes);
}

}  // namespace orvane
