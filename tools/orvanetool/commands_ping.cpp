// `ping tcp|http HOST PORT` and `ping tunnel PORT URL... [--user U] [--password P]`: the
// application's reachability and tunnel probes, one run each.

#include "app/core/network/ping_service.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

// Runs network probes once and turns their results into printed lines and an exit status.
// pingCommand takes out the credential options and the mode word, then reads the rest by mode:
// host and port for tcp and http, a proxy port and a list of URLs for tunnel. An empty time means
// that no answer came.
std::optional<int> portArgument(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    // "80x" fails in toInt, while "0" and "65536" fail the range test; each gives nullopt.
    return ok && port >= 1 && port <= 65535 ? std::optional(port) : std::nullopt;
}

void printTime(const QString& what, const std::optional<qint64>& time, ToolIo& io) {
    io.out << what << ": "
           << (time ? QStringLiteral("%1 ms").arg(*time) : QStringLiteral("no answer")) << '\n';
}

QCoro::Task<int> pingCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString user = takeOption(args, QStringLiteral("--user"), bad);
    const QString password = takeOption(args, QStringLiteral("--password"), bad);
    // The mode and at least two more arguments are needed, which also keeps both takeFirst calls
    // below within the list.
    if (bad || args.size() < 3) {
        co_return kExitUsage;
    }
    const QString mode = args.takeFirst();
    if (mode == QLatin1String("tcp") || mode == QLatin1String("http")) {
        const auto port = portArgument(args.value(1));
        if (args.size() != 2 || !port) {
            co_return kExitUsage;
        }
        const std::optional<qint64> time = mode == QLatin1String("tcp")
                                               ? co_await PingService::pingTcp(args[0], *port)
                                               : co_await PingService::pingHttp(args[0], *port);
        printTime(args[0] + u':' + args[1], time, io);
        co_return time ? 0 : kExitFailure;
    }
    if (mode != QLatin1String("tunnel")) {
        co_return kExitUsage;
    }
    const auto port = portArgument(args.takeFirst());
    if (!port) {
        co_return kExitUsage;
    }
    // An empty user or password is passed on as absent, not as an empty credential.
    const auto username = user.isEmpty() ? std::nullopt : std::optional(user);
    const auto secret = password.isEmpty() ? std::nullopt : std::optional(password);
    for (const QString& url : args) {
        printTime(url, co_await PingService::pingViaProxy(url, *port, username, secret), io);
    }
    // The verdict comes from a separate call over the whole list, not from the times printed
    // above, and it alone sets the exit status.
    const bool alive = co_await PingService::isTunnelAlive(args, *port, username, secret);
    io.out << (alive ? "tunnel alive" : "tunnel dead") << '\n';
    co_return alive ? 0 : kExitFailure;
}

const CommandRegistration ping{
    {"ping", "tcp|http HOST PORT | tunnel PORT URL... [--user U] [--password P]",
     "time a TCP connection or a HEAD request to a server; or each URL through the HTTP proxy on "
     "127.0.0.1:PORT and whether the tunnel counts as alive",
     &pingCommand}};

}  // namespace
}  // namespace orvane::tool
