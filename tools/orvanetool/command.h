#pragma once

// The command table of orvanetool. Each area of the application registers its commands from its
// own file (commands_<area>.cpp) with a CommandRegistration, so adding one touches nothing else.

#include "app/domain/entities/server_profile.h"

#include <qcoro/qcorotask.h>

#include <QList>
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

// Removes "NAME VALUE" from args and gives VALUE; "" when NAME is absent. A NAME without a value
// sets `bad`.
QString takeOption(QStringList& args, const QString& name, bool& bad);

// Removes every "--stable" from args and tells whether there was one.
bool takeStableFlag(QStringList& args);

// One compact JSON map per server; stable replaces the random ids with "<id>" so that scripts
// can compare runs.
void printServers(const QList<ServerProfile>& servers, bool stable, ToolIo& io);

}  // namespace orvane::tool
