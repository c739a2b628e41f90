/*
 * Keeps one process-wide pair of version and build texts, filled by init and read by the getters;
 * no lock guards it, so init must finish before another thread reads.
 */
#include "app/core/services/app_version_service.h"

#include "app/core/platform/program_version.h"

namespace orvane {

namespace {

struct VersionValues {
    QString version;
    QString buildNumber;
};

VersionValues& values() {
    static VersionValues stored;
    return stored;
}

}  // namespace

QCoro::Task<void> AppVersionService::init() {
    return init(&readProductVersionText);
}

QCoro::Task<void> AppVersionService::init(std::function<QString()> readProductVersion) {
    // The read comes first: if it throws, the assignment below is not reached.
    auto [version, buildNumber] = splitProductVersion(readProductVersion());
    values() = VersionValues{std::move(version), std::move(buildNumber)};
    co_return;
}

QString AppVersionService::version() {
    return values().version;
}

QString AppVersionService::buildNumber() {
    return values().buildNumber;
}

QString AppVersionService::versionLabel() {
    return values().version + QLatin1String(" (") + values().buildNumber + QLatin1Char(')');
}

std::pair<QString, QString> AppVersionService::splitProductVersion(QStringView text) {
    const qsizetype plus = text.indexOf(u'+');
    // Without a "+" the whole text is the version, and versionLabel then gives "1.1.0 ()". With a
    // "+" at the very end, sliced starts at the size, which is valid and empty.
    if (plus < 0) {
        return {text.toString(), QString()};
    }
    return {text.first(plus).toString(), text.sliced(plus + 1).toString()};
}

void AppVersionService::setValuesForTesting(const QString& version, const QString& buildNumber) {
    values() = VersionValues{version, buildNumber};
}

}  // namespace orvane
