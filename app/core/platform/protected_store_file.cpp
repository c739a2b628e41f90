#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <string>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "app/core/platform/protected_store.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"

namespace orvane {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw PlatformError(QStringLiteral("KEYCHAIN"), message);
}

[[noreturn]] void failWrite(const QString& path, const QString& reason) {
    fail(
        QStringLiteral("The protected store file could not be written: %1 (%2)").arg(path, reason));
}

void requireAbsolute(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        fail(QStringLiteral("The protected store has no folder to keep its file in."));
    }
}

[[noreturn]] void failLinked(const QString& path) {
    fail(QStringLiteral("The protected store file is a link or has a second name; it was left as "
                        "it is: %1")
             .arg(path));
}

[[noreturn]] void failRead(const QString& path, const QString& reason) {
    fail(QStringLiteral("The protected store file could not be read: %1 (%2)").arg(path, reason));
}

// The file's bytes, read without following a link: a secret file reached through a link or a
// second name could be read from, and later replaced at, a place that is not ours. None when the
// file is absent.
std::optional<QByteArray> readSecretFile(const QString& path);

#ifdef Q_OS_WIN

std::optional<QByteArray> readSecretFile(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = ::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        failRead(path, QStringLiteral("error %1").arg(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks != 1) {
        ::CloseHandle(file);
        failLinked(path);
    }
    QByteArray bytes;
    char buffer[16 * 1024];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, buffer, sizeof buffer, &read, nullptr) != 0) && read > 0) {
        bytes.append(buffer, static_cast<qsizetype>(read));
    }
    ::CloseHandle(file);
    if (!ok) {
        failRead(path, QStringLiteral("read failed"));
    }
    return bytes;
}

#else

std::optional<QByteArray> readSecretFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A file in place of the folder leaves nothing to read either; writing will say why.
        if (error == ENOENT || error == ENOTDIR) {
            return std::nullopt;
        }
        if (error == ELOOP) {
            failLinked(path);
        }
        failRead(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        failLinked(path);
    }
    QByteArray bytes;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            failRead(path, QString::fromLocal8Bit(std::strerror(error)));
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

#endif

// An absent file holds nothing. Anything but an object of strings is refused rather than read as
// empty: the next write would otherwise replace secrets that may still be recovered by hand.
Json loadValues(const QString& path) {
    requireAbsolute(path);
    const std::optional<QByteArray> read = readSecretFile(path);
    if (!read || read->isEmpty()) {
        return Json::object();
    }
    const QByteArray& bytes = *read;
    std::optional<Json> parsed =
        tryParseUntrustedJson(std::string_view(bytes.constData(), bytes.size()));
    bool valid = parsed.has_value() && parsed->is_object();
    if (valid) {
        for (const auto& item : parsed->items()) {
            valid = valid && item.value().is_string();
        }
    }
    if (!valid) {
        fail(QStringLiteral("The protected store file is damaged: %1").arg(path));
    }
    return std::move(*parsed);
}

#ifdef Q_OS_WIN

// The per-user data folder is already closed to other users by its inherited access list.
void saveValues(const QString& path, const Json& values) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        failWrite(path, QStringLiteral("the folder could not be created"));
    }
    const std::string text = toCompactJson(values);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        failWrite(path, file.errorString());
    }
}

#else

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder is ours alone; one that other users could enter is closed first, since the file's
// own mode is all that would otherwise stand between them and a secret.
void prepareFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) {
        failWrite(path, QStringLiteral("the folder could not be created"));
    }
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        failWrite(path, errnoText(errno));
    }
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        failWrite(path, errnoText(errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        failWrite(path, QStringLiteral("the folder does not belong to this user"));
    }
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        failWrite(path, errnoText(errno));
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A temporary copy that did not make it is overwritten before it goes, so a half-written secret
// does not stay behind on the disk.
void discardTemporary(int fd, const QByteArray& tempPath, std::size_t length) {
    if (length > 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        writeAll(fd, std::string(length, '\0'));
        ::fsync(fd);
    }
    ::close(fd);
    ::unlink(tempPath.constData());
}

// A reader sees either the old file or the new one, never a half-written one: the new content is
// made durable under a temporary name in the same folder, then renamed over the old file.
void saveValues(const QString& path, const Json& values) {
    prepareFolder(path);
    const QFileInfo target(path);
    QByteArray tempPath = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") +
                                            target.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file 0600 and fails on any existing name, link or not.
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        failWrite(path, errnoText(errno));
    }
    const std::string text = toCompactJson(values);
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        const int error = errno;
        discardTemporary(fd, tempPath, text.size());
        failWrite(path, errnoText(error));
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.constData());
        failWrite(path, errnoText(error));
    }
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    if (::rename(tempPath.constData(), finalPath.constData()) != 0) {
        const int error = errno;
        ::unlink(tempPath.constData());
        failWrite(path, errnoText(error));
    }
    // The rename itself lives in the folder; without this a crash could bring back the old file.
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

#endif

}  // namespace

FileProtectedStore::FileProtectedStore(QString filePath) : filePath_(std::move(filePath)) {}

QString FileProtectedStore::defaultFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return {};
    }
    return base + QStringLiteral("/orvane/protected_store.json");
}

// Every operation finishes before it returns: nothing else on the event loop can slip between the
// load and the save of one change.
QCoro::Task<std::optional<QString>> FileProtectedStore::read(QString key) {
    const Json values = loadValues(filePath_);
    const auto it = values.find(key.toStdString());
    if (it == values.end()) {
        co_return std::nullopt;
    }
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<void> FileProtectedStore::write(QString key, QString value) {
    Json values = loadValues(filePath_);
    values[key.toStdString()] = value.toStdString();
    saveValues(filePath_, values);
    co_return;
}

QCoro::Task<void> FileProtectedStore::remove(QString key) {
    Json values = loadValues(filePath_);
    if (values.erase(key.toStdString()) > 0) {
        saveValues(filePath_, values);
    }
    co_return;
}

}  // namespace orvane
