// orvanetool: runs pieces of the application logic from the command line for developers.
//
//   orvanetool version      the running program's version label
//   orvanetool mask TEXT    TEXT as the log would store it
//
// A command is one row of kCommands; its function gets the arguments after the command name.

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <exception>

#include "app/core/services/app_version_service.h"
#include "app/core/services/log_service.h"

namespace orvane::tool {
namespace {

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

constexpr Command kCommands[] = {
    {"version", "", "print the program's version label", &versionCommand},
    {"mask", "TEXT", "print TEXT with secrets masked as the log stores it", &maskCommand},
};

void printUsage(QTextStream& err) {
    err << "usage: orvanetool COMMAND [ARGS]\n\ncommands:\n";
    for (const Command& command : kCommands) {
        QString line = QString::fromLatin1(command.name);
        if (*command.arguments != '\0') {
            line += QLatin1Char(' ') + QString::fromLatin1(command.arguments);
        }
        err << "  " << line.leftJustified(14) << "  " << command.summary << '\n';
    }
}

// Errors end here: an exception must not unwind through the event loop that waits for the command.
QCoro::Task<int> runCommand(const Command& command, QStringList args, ToolIo& io) {
    try {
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
    for (const Command& command : kCommands) {
        if (name != QLatin1String(command.name)) {
            continue;
        }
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
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return orvane::tool::dispatch(std::move(args));
}
