// `report TEXT [--stack S] --crash-log FILE`: the report step of unhandled errors, once.

#include "app/core/async/scheduler.h"
#include "app/core/log/log_service.h"
#include "app/core/services/crash_reporter.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

QCoro::Task<int> reportCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString stack = takeOption(args, QStringLiteral("--stack"), bad);
    const QString crashLog = takeOption(args, QStringLiteral("--crash-log"), bad);
    if (bad || crashLog.isEmpty() || args.size() != 1) {
        co_return kExitUsage;
    }
    // The entry is printed below; the console copy of the developer log would only repeat it.
    appLog().setDeveloperLog(nullptr);
    const QtScheduler clock;
    CrashReporter(clock, crashLog).report(args.front(), stack);

    const std::vector<LogEntryPtr> entries = appLog().entries();
    if (entries.empty()) {
        io.err << "no log entry was made\n";
        co_return kExitFailure;
    }
    const LogEntry& entry = *entries.back();
    Json out = Json::object();
    out["level"] = encodeUtf8String(logLevelName(entry.level));
    out["tag"] = encodeUtf8String(entry.tag);
    out["message"] = encodeUtf8String(entry.message);
    io.out << QString::fromStdString(toCompactJson(out)) << '\n';
    co_return 0;
}

const CommandRegistration report{
    {"report", "TEXT [--stack S] --crash-log FILE",
     "report an unhandled error: append its record to FILE and print the log entry as JSON",
     &reportCommand}};

}  // namespace
}  // namespace orvane::tool
