// orvanetool: runs pieces of the application logic from the command line for developers.
// `orvanetool` without arguments lists the commands; see command.h for adding one.

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/orvanetool/command.h"

namespace orvane::tool {

namespace {
// Keeps a list of commands sorted by name and turns the process arguments into a call of one of
// them. Registrations insert into the list; main strips the program name and dispatch looks for an
// exact match, blocks on that command's coroutine and hands back its code as the exit status. The
// list is a function-local static, built on first use, so a registration that runs during static
// initialisation finds it ready.
std::vector<Command>& registry() {
    static std::vector<Command> all;
    return all;
}
}  // namespace

CommandRegistration::CommandRegistration(Command command) {
    auto& all = registry();
    // Finds the first entry with a greater name, so inserting before it keeps the order: "b" goes
    // between "a" and "c". An equal name lands after the one already there, and dispatch then
    // picks the earlier.
    const auto at = std::find_if(all.begin(), all.end(), [&](const Command& c) {
        return std::string_view(c.name) > std::string_view(command.name);
    });
    all.insert(at, command);
}

const std::vector<Command>& commands() {
    return registry();
}

namespace {

void printUsage(QTextStream& err) {
    err << "usage: orvanetool COMMAND [ARGS]\n\ncommands:\n";
    for (const Command& command : commands()) {
        QString line = QString::fromLatin1(command.name);
        // An empty string means the command takes no arguments; the pointer itself must not be
        // null.
        if (*command.arguments != '\0') {
            line += QLatin1Char(' ') + QString::fromLatin1(command.arguments);
        }
        err << "  " << line.leftJustified(14) << "  " << command.summary << '\n';
    }
}

// Errors end here: an exception must not unwind through the event loop that waits for the command.
QCoro::Task<int> runCommand(const Command& command, QStringList args, ToolIo& io) {
    try {
        // Awaiting inside the try makes an exception thrown after a suspension surface here too.
        co_return co_await command.run(std::move(args), io);
    } catch (const std::exception& e) {
        io.err << "orvanetool " << command.name << ": " << e.what() << '\n';
    } catch (...) {
        io.err << "orvanetool " << command.name << ": failed\n";
    }
    co_return kExitFailure;
}

int dispatch(QStringList args) {
    ToolIo io;
    if (args.isEmpty()) {
        printUsage(io.err);
        return kExitUsage;
    }
    const QString name = args.takeFirst();
    for (const Command& command : commands()) {
        if (name != QLatin1String(command.name)) {
            continue;
        }
        // args can be moved out within the loop because this iteration returns. Waiting here also
        // keeps io and the command alive until the coroutine ends.
        const int code = QCoro::waitFor(runCommand(command, std::move(args), io));
        if (code == kExitUsage) {
            printUsage(io.err);
        }
        return code;
    }
    io.err << "orvanetool: unknown command \"" << name << "\"\n";
    printUsage(io.err);
    return kExitUsage;
}

}  // namespace
}  // namespace orvane::tool

int main(int argc, char** argv) {
    // Must exist before arguments() is read and before dispatch waits on an event loop.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return orvane::tool::dispatch(std::move(args));
}
