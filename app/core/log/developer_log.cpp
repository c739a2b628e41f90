#include "app/core/log/developer_log.h"

namespace orvane {

Q_LOGGING_CATEGORY(developerLogCategory, "orvane.devlog", QtWarningMsg)

namespace {

// Built only inside an enabled logging statement, so disabled levels cost a flag test.
QString developerLine(const QString& message, const QString& name) {
    return QLatin1Char('[') + name + QLatin1String("] ") + message;
}

}  // namespace

void QtDeveloperLog::write(const QString& message, int level, const QString& name) {
    if (level < 800) {
        qCDebug(developerLogCategory).noquote() << developerLine(message, name);
    } else if (level < 900) {
        qCInfo(developerLogCategory).noquote() << developerLine(message, name);
    } else if (level < 1000) {
        qCWarning(developerLogCategory).noquote() << developerLine(message, name);
    } else {
        qCCritical(developerLogCategory).noquote() << developerLine(message, name);
    }
}

DeveloperLog& defaultDeveloperLog() {
    // Never destroyed: the log may still write while other statics are torn down at exit.
    static auto* sink = new QtDeveloperLog();
    return *sink;
}

}  // namespace orvane
