// What a command line asks of the program's start: the link it opens and the lock switches.

#include "app/core/services/launch_arguments.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "tools/orvanetool/command.h"

#include <string>
#include <vector>

namespace orvane::tool {
namespace {

// Hands each word unchanged to readLaunchArguments and prints its answer. No option is taken out
// first and no usage exit exists, so an empty list is passed on as well.
QCoro::Task<int> argsCommand(QStringList args, ToolIo& io) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(args.size()));
    for (const QString& arg : args) {
        arguments.push_back(arg.toStdString());
    }
    const LaunchRequest request = readLaunchArguments(arguments);
    Json out = Json::object();
    // The key is written even without a link, as null, so a reader can tell "no link" from an
    // empty one. Both branches are made Json because the conditional needs one common type.
    out["initialLink"] =
        request.initialLink ? Json(encodeUtf8String(*request.initialLink)) : Json(nullptr);
    out["resetAppLock"] = request.resetAppLock;
    out["exitAfterReset"] = request.exitAfterReset;
    io.out << QString::fromStdString(toCompactJson(out)) << '\n';
    co_return 0;
}

const CommandRegistration argsRegistration{
    {"args", "ARG...",
     "print the link the program would open and whether the arguments remove the app lock (and "
     "end the program after it) as JSON",
     &argsCommand}};

}  // namespace
}  // namespace orvane::tool
