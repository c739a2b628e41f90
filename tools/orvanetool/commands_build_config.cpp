// `build-config`: the configuration text a connection would hand to the core, from stored maps
// of the settings, the server, and optionally the bridge server and the merged routing preset.

#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/core/xray/xray_config_builder.h"
#include "tools/orvanetool/command.h"

#include <QFile>
#include <QHash>

namespace orvane::tool {
namespace {

Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const std::optional<QString> text = decodeUtf8Strict(file.readAll());
    if (!text) {
        throw FormatError(QStringLiteral("%1 is not UTF-8 text").arg(path));
    }
    const std::optional<Json> json = tryParseUntrustedJson(text->toStdString());
    if (!json) {
        throw FormatError(QStringLiteral("%1 is not JSON").arg(path));
    }
    return *json;
}

QCoro::Task<int> buildConfigCommand(QStringList args, ToolIo& io) {
    static const QStringList kOptions{QStringLiteral("--settings"), QStringLiteral("--server"),
                                      QStringLiteral("--bridge"), QStringLiteral("--preset")};
    QHash<QString, QString> files;
    if (args.size() % 2 != 0) {
        co_return kExitUsage;
    }
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (!kOptions.contains(args.at(i)) || files.contains(args.at(i))) {
            co_return kExitUsage;
        }
        files.insert(args.at(i), args.at(i + 1));
    }
    if (!files.contains(QStringLiteral("--settings")) ||
        !files.contains(QStringLiteral("--server"))) {
        co_return kExitUsage;
    }
    QString config;
    try {
        const AppSettings settings =
            AppSettings::fromMap(readJsonFile(files.value(QStringLiteral("--settings"))));
        const ServerProfile server =
            ServerProfile::fromMap(readJsonFile(files.value(QStringLiteral("--server"))));
        std::optional<ServerProfile> bridge;
        if (files.contains(QStringLiteral("--bridge"))) {
            bridge = ServerProfile::fromMap(readJsonFile(files.value(QStringLiteral("--bridge"))));
        }
        std::optional<RoutingPreset> preset;
        if (files.contains(QStringLiteral("--preset"))) {
            preset = RoutingPreset::fromMap(readJsonFile(files.value(QStringLiteral("--preset"))));
        }
        config = XrayConfigBuilder::buildXrayConfig(server, bridge, preset, settings);
    } catch (const AppError& error) {
        io.err << error.text() << '\n';
        co_return kExitFailure;
    }
    io.out << config << '\n';
    co_return 0;
}

const CommandRegistration buildConfig{
    {"build-config", "--settings FILE --server FILE [--bridge FILE] [--preset FILE]",
     "print the connection configuration built from stored maps (JSON) of the settings, the "
     "server, the bridge server and the routing preset",
     &buildConfigCommand}};

}  // namespace
}  // namespace orvane::tool
