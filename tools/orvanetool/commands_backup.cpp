// Backup files: `backup open FILE` prints the payload of a sealed or plain backup.

#include "app/core/storage/backup_codec.h"
#include "app/core/utils/utf8.h"
#include "tools/orvanetool/command.h"

#include <QFile>

namespace orvane::tool {
namespace {

Json openBackupFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (!isValidUtf8(bytes)) {
        throw FormatError(QStringLiteral("%1 is not UTF-8 text").arg(path));
    }
    return BackupCodec::readImport(std::string_view(bytes.constData(), bytes.size()));
}

QCoro::Task<int> backupCommand(QStringList args, ToolIo& io) {
    if (args.size() != 2 || args.front() != QLatin1String("open")) {
        co_return kExitUsage;
    }
    try {
        const Json payload = openBackupFile(args.at(1));
        io.out << decodeUtf8Lossy(toCompactJson(payload)) << '\n';
    } catch (const AppError& error) {
        // The text alone, as the backup screen would show it.
        io.err << error.text() << '\n';
        co_return kExitFailure;
    }
    co_return 0;
}

const CommandRegistration backup{
    {"backup", "open FILE", "print the payload of a backup file as compact JSON", &backupCommand}};

}  // namespace
}  // namespace orvane::tool
