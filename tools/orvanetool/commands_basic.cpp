// The commands of the always-present services: version and log masking.

#include "app/core/log/log_service.h"
#include "app/core/services/app_version_service.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

QCoro::Task<int> versionCommand(QStringList args, ToolIo& io) {
    if (!args.isEmpty()) {
        co_return kExitUsage;
    }
    co_await AppVersionService::init();
    io.out << AppVersionService::versionLabel() << '\n';
    co_return 0;
}

QCoro::Task<int> maskCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    io.out << scrubSecrets(args.front()) << '\n';
    co_return 0;
}

const CommandRegistration version{
    {"version", "", "print the program's version label", &versionCommand}};
const CommandRegistration mask{
    {"mask", "TEXT", "print TEXT with secrets masked as the log stores it", &maskCommand}};

}  // namespace
}  // namespace orvane::tool
