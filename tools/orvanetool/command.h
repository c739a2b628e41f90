#pragma once

// The command table of orvanetool. Each area of the application registers its commands from its
// own file (commands_<area>.cpp) with a CommandRegistration, so adding one touches nothing else.

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <QTextStream>

#include <vector>

namespace orvane::tool {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

struct ToolIo {
    QTextStream out{stdout};
    QTextStream err{stderr};
};

struct Command {
    const char* name;
    const char* arguments;  // as shown in the usage text
    const char* summary;
    // Returns kExitUsage when the arguments do not fit; the dispatcher then prints the usage.
    QCoro::Task<int> (*run)(QStringList args, ToolIo& io);
};

// Every registered command, sorted by name.
const std::vector<Command>& commands();

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

}  // namespace orvane::tool
