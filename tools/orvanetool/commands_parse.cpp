// The commands of the link readers: share links to servers, and the country and flag helpers
// that server rows use.

#include "app/core/parsers/share_link_parser.h"
#include "app/core/utils/country_utils.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

// Shows what the share link parser and the server name helpers make of a single argument. Each
// command insists on one argument, calls one synchronous helper and writes the result to io.out.
// The exit status tells whether something was found, except for strip-flag, which has no failing
// result.
QCoro::Task<int> parseLinkCommand(QStringList args, ToolIo& io) {
    // The flag is taken out first so that the count below sees only TEXT.
    const bool stable = takeStableFlag(args);
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    const QList<ServerProfile> servers = ShareLinkParser::parseLines(args.front());
    printServers(servers, stable, io);
    // An empty list is still handed to printServers; only the exit status marks it as a failure.
    co_return servers.isEmpty() ? kExitFailure : 0;
}

QCoro::Task<int> countryCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    const std::optional<QString> code = countryCodeFromName(args.front());
    if (!code) {
        co_return kExitFailure;
    }
    io.out << *code << '\n';
    co_return 0;
}

QCoro::Task<int> stripFlagCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    io.out << stripLeadingFlag(args.front()) << '\n';
    co_return 0;
}

const CommandRegistration parseLink{
    {"parse-link", "TEXT [--stable]",
     "print each server of the share links in TEXT as a JSON map (--stable: id as \"<id>\"); "
     "exit 1 when none reads",
     &parseLinkCommand}};
const CommandRegistration country{{"country", "NAME",
                                   "print the country code of a server NAME; exit 1 when none",
                                   &countryCommand}};
const CommandRegistration stripFlag{
    {"strip-flag", "NAME", "print NAME without its leading flag", &stripFlagCommand}};

}  // namespace
}  // namespace orvane::tool
