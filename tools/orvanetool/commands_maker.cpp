// `maker METHOD web|api PATH [--json JSON] [--web URL] [--api URL] [--ca FILE]`: one call to the
// maker's web or service API host, made as the application makes it (15 s in all, no redirects,
// certificates checked), printing the status line, the headers and the body.

#include "app/core/async/scheduler.h"
#include "app/core/network/http_exchange.h"
#include "app/core/utils/json.h"
#include "tools/orvanetool/command.h"
#include "tools/orvanetool/maker_options.h"

#include <cstdio>

namespace orvane::tool {
namespace {

QCoro::Task<int> makerCommand(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString json = takeOption(args, QStringLiteral("--json"), bad);
    const MakerHosts hosts = takeMakerHostOptions(args, bad);
    if (bad || args.size() != 3 || (args[1] != u"web" && args[1] != u"api") ||
        !args[2].startsWith(u'/')) {
        co_return kExitUsage;
    }
    const qsizetype query = args[2].indexOf(u'?');
    HttpExchangeRequest request{.method = args[0].toUpper().toLatin1(),
                                .url = makerUrl(args[1] == u"web" ? hosts.web : hosts.api,
                                                args[2].left(query < 0 ? args[2].size() : query),
                                                query < 0 ? QString() : args[2].mid(query + 1))};
    if (!json.isEmpty()) {
        setJsonBody(request, parseUntrustedJson(json.toStdString()));
    }
    HttpExchangeOptions options = makerCallOptions(hosts);
    options.acceptAnyStatus = true;
    QtScheduler scheduler;
    auto call = httpExchange(scheduler, std::move(request), std::move(options));
    const HttpExchangeResponse response = co_await std::move(call);

    io.out << "HTTP " << response.head.status << '\n';
    for (const auto& [name, value] : response.head.headers) {
        io.out << QString::fromLatin1(name) << ": " << QString::fromLatin1(value) << '\n';
    }
    io.out << '\n';
    io.out.flush();
    std::fwrite(response.body.constData(), 1, static_cast<std::size_t>(response.body.size()),
                stdout);
    std::fflush(stdout);
    co_return response.head.status >= 200 && response.head.status <= 299 ? 0 : kExitFailure;
}

const CommandRegistration maker{
    {"maker", "GET|POST web|api PATH [--json JSON] [--web URL] [--api URL] [--ca FILE]",
     "call the maker's web or service API host and print the status, headers and body "
     "(--web/--api: other hosts; --ca: also trust the authorities in FILE)",
     &makerCommand}};

}  // namespace
}  // namespace orvane::tool
