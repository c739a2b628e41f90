// The commands of in-app paths: where a link from outside leads, and what the router makes of a
// location. The router is the application's own, run without a window.

#include <optional>

#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/presentation/app/app_router.h"
#include "tools/orvanetool/command.h"

namespace orvane::tool {
namespace {

std::string utf8(const QString& text) {
    return encodeUtf8String(text);
}

QCoro::Task<int> deeplinkCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    const std::optional<QString> path = deepLinkToAppPath(args.front());
    io.out << path.value_or(QStringLiteral("none")) << '\n';
    co_return path ? 0 : kExitFailure;
}

QCoro::Task<int> routeCommand(QStringList args, ToolIo& io) {
    const bool held = args.removeAll(QStringLiteral("--held")) > 0;
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    std::optional<QString> queued;
    ExternalLinkPolicy links{[held] { return !held; },
                             [&queued](const QString& link) { queued = link; }};
    AppRouter router(appRouteTable(), links);
    const QString navigated = args.front();
    router.go(navigated);

    // The page the location shows is the top of the root stack, or of the current tab when the
    // shell is on top.
    const std::vector<PageEntry>& root = router.rootStack();
    const PageEntry& top =
        root.back().isShell() ? router.tabStack(router.currentTab()).back() : root.back();
    Json parameters = Json::object();
    for (const auto& [name, value] : top.parameters) {
        parameters[utf8(name)] = value ? Json(utf8(*value)) : Json(nullptr);
    }
    Json out = Json::object();
    out["location"] = utf8(router.location());
    out["page"] = utf8(router.pageName(top));
    out["parameters"] = parameters;
    out["navigator"] = root.back().isShell() ? "branch " + std::to_string(router.currentTab())
                                             : std::string("root");
    if (held) {
        out["queued"] = queued ? Json(utf8(*queued)) : Json(nullptr);
    }
    io.out << QString::fromStdString(toCompactJson(out)) << '\n';
    co_return 0;
}

const CommandRegistration deeplink{
    {"deeplink", "LINK", "print the in-app path a link from outside opens, or \"none\" (exit 1)",
     &deeplinkCommand}};
const CommandRegistration route{
    {"route", "PATH [--held]",
     "print the location, page, parameters and navigator PATH leads to as JSON; with --held "
     "(links may not open yet) also the link held for later",
     &routeCommand}};

}  // namespace
}  // namespace orvane::tool
