/*
 * Builds the application's route table as plain data and holds imports that come from outside
 * until they may open. The small builders fill in a route's path, page, tab and guard;
 * appRouteTable() lists the routes in matching order, then swaps the placeholder for each page
 * that has a screen. Guards read the decoded query and the link policy: no value lets the page
 * show, a location sends the navigation there. A guard that has to hold a link queues it first and
 * then goes to "/".
 */
#include "app/presentation/app/route_table.h"

#include "app/presentation/app/app_router.h"

namespace orvane {

std::optional<QString> RouteState::queryValue(const QString& name) const {
    const auto found = query.constFind(name);
    // A name stored with empty text yields empty text, not an absent value; the guards for "/add"
    // and the install links branch on that difference.
    if (found == query.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QString RouteState::pathParameter(const QString& name) const {
    return pathParameters.value(name);
}

namespace {

RouteParameters noParameters(const RouteState& /*state*/) {
    return {};
}

RouteParameters idFromPath(const RouteState& state) {
    return {{QStringLiteral("id"), state.pathParameter(QStringLiteral("id"))}};
}

// Leaves the branch, the transition and the guard at their defaults, so the page sits on the root
// navigator, swipes in and shows unconditionally unless the caller changes the result.
RouteDefinition page(QString path, QString name, RouteParametersOf parameters = &noParameters) {
    RouteDefinition route;
    route.path = std::move(path);
    route.page = std::move(name);
    route.qmlFile = QString::fromLatin1(kPlaceholderQml);
    route.parameters = std::move(parameters);
    return route;
}

// The index must equal the position of the same path in the table's tabPaths.
RouteDefinition tab(int index, QString path, QString name) {
    RouteDefinition route = page(std::move(path), std::move(name));
    route.branch = index;
    route.transition = PageTransition::fade;
    return route;
}

RouteDefinition redirect(QString path, RouteGuard guard) {
    RouteDefinition route;
    route.path = std::move(path);
    route.guard = std::move(guard);
    return route;
}

// Ignores the state it is given, so a query on the old path isn't carried over to the new one.
RouteDefinition redirect(QString path, const QString& to) {
    return redirect(std::move(path),
                    [to](const RouteState&, const ExternalLinkPolicy&) -> std::optional<QString> {
                        return to;
                    });
}

// "/install-sub" and "/install-config": links from outside that name a URL to import. They open
// the add page when links may open, else wait as the equivalent outside link.
RouteGuard installRedirect(const QString& host, const QString& mode) {
    // Captured by value, because the guard lives on in the table after the arguments are gone.
    return [host, mode](const RouteState& state,
                        const ExternalLinkPolicy& links) -> std::optional<QString> {
        const std::optional<QString> url = state.queryValue(QStringLiteral("url"));
        // Without a URL there is nothing to hold: "/add" opens as an empty form, and its own guard
        // lets that through.
        if (!url) {
            return QStringLiteral("/add");
        }
        // The query arrived decoded, so the URL is encoded again; a raw "&" inside it would
        // otherwise end the value early. With mode "sub" and the URL "x" this gives
        // "/add?url=x&mode=sub".
        if (links.canOpen()) {
            return QStringLiteral("/add?url=") + encodeQueryValue(*url) + QStringLiteral("&mode=") +
                   mode;
        }
        // The mode isn't stored in the queued link, since the host alone brings it back when the
        // link is opened later.
        links.queue(QStringLiteral("orvane://") + host + QStringLiteral("?url=") +
                    encodeQueryValue(*url));
        return QStringLiteral("/");
    };
}

// "/add" with a URL imports at once, so it is held like the link it stands for.
std::optional<QString> addGuard(const RouteState& state, const ExternalLinkPolicy& links) {
    const std::optional<QString> url = state.queryValue(QStringLiteral("url"));
    if (!url || links.canOpen()) {
        return std::nullopt;
    }
    // Any mode other than "config", a missing one included, is queued as a subscription link.
    const bool config = state.queryValue(QStringLiteral("mode")) == QStringLiteral("config");
    links.queue((config ? QStringLiteral("orvane://install-config?url=")
                        : QStringLiteral("orvane://install-sub?url=")) +
                encodeQueryValue(*url));
    return QStringLiteral("/");
}

std::optional<QString> importRoutingGuard(const RouteState& state,
                                          const ExternalLinkPolicy& links) {
    // Missing and empty data count as the same here. Both go home before the policy is asked, so
    // an empty text never replaces a link that is already waiting.
    const QString data = state.queryValue(QStringLiteral("data")).value_or(QString());
    if (data.isEmpty()) {
        return QStringLiteral("/");
    }
    if (links.canOpen()) {
        return std::nullopt;
    }
    // Queued as it stands, without the wrapping and encoding that addGuard gives its URL.
    links.queue(data);
    return QStringLiteral("/");
}

}  // namespace

RouteTable appRouteTable(const ScreenSet& screens) {
    RouteTable table;
    table.tabPaths = {QStringLiteral("/"), QStringLiteral("/profiles"), QStringLiteral("/settings"),
                      QStringLiteral("/more")};

    auto& routes = table.routes;
    routes.push_back(tab(0, QStringLiteral("/"), QStringLiteral("HomeScreen")));
    routes.push_back(tab(1, QStringLiteral("/profiles"), QStringLiteral("ProfilesScreen")));
    RouteDefinition subscriptionSettings =
        page(QStringLiteral("/profiles/:id/settings"), QStringLiteral("SubscriptionSettingsScreen"),
             &idFromPath);
    // Belongs to the profiles tab but shows above the shell: with both fields set, isTabRoot() is
    // false and navigator() gives kRootNavigator.
    subscriptionSettings.branch = 1;
    subscriptionSettings.aboveShell = true;
    routes.push_back(subscriptionSettings);
    routes.push_back(tab(2, QStringLiteral("/settings"), QStringLiteral("SettingsScreen")));
    routes.push_back(tab(3, QStringLiteral("/more"), QStringLiteral("MoreScreen")));

    routes.push_back(redirect(QStringLiteral("/servers"), QStringLiteral("/profiles")));
    routes.push_back(
        page(QStringLiteral("/add-orvane"), QStringLiteral("AddOrvaneSubscriptionScreen")));
    RouteDefinition add =
        page(QStringLiteral("/add"), QStringLiteral("AddServerScreen"), [](const RouteState& s) {
            // Both values are passed on as optionals, so the page can tell a plain "/add" from one
            // with an empty URL.
            return RouteParameters{{QStringLiteral("url"), s.queryValue(QStringLiteral("url"))},
                                   {QStringLiteral("mode"), s.queryValue(QStringLiteral("mode"))}};
        });
    add.guard = &addGuard;
    routes.push_back(add);
    routes.push_back(
        page(QStringLiteral("/settings/bug-report"), QStringLiteral("BugReportScreen")));
    routes.push_back(
        page(QStringLiteral("/settings/security"), QStringLiteral("SecuritySettingsScreen")));
    routes.push_back(page(QStringLiteral("/more/project/:id"),
                          QStringLiteral("ProjectDetailScreen"), &idFromPath));
    routes.push_back(page(QStringLiteral("/more/bridges"), QStringLiteral("BridgesScreen")));
    routes.push_back(page(QStringLiteral("/more/log"), QStringLiteral("LogScreen")));
    routes.push_back(page(QStringLiteral("/more/backup"), QStringLiteral("BackupScreen")));
    routes.push_back(
        redirect(QStringLiteral("/more/security"), QStringLiteral("/settings/security")));
    routes.push_back(page(QStringLiteral("/more/presets"), QStringLiteral("PresetsScreen")));
    // Before "/more/presets/:id", which would take "new" for an id.
    routes.push_back(page(QStringLiteral("/more/presets/new"), QStringLiteral("PresetEditScreen"),
                          [](const RouteState&) {
                              // The edit screen serves two routes; an absent id marks a new
                              // preset, while "/more/presets/:id/edit" passes the id from the
                              // path.
                              return RouteParameters{{QStringLiteral("id"), std::nullopt}};
                          }));
    routes.push_back(page(QStringLiteral("/more/presets/:id"),
                          QStringLiteral("PresetDetailsScreen"), &idFromPath));
    routes.push_back(page(QStringLiteral("/more/presets/:id/edit"),
                          QStringLiteral("PresetEditScreen"), &idFromPath));
    // The host and mode pairs here must agree with the links addGuard builds, or a held import
    // would come back in the other mode.
    routes.push_back(
        redirect(QStringLiteral("/install-sub"),
                 installRedirect(QStringLiteral("install-sub"), QStringLiteral("sub"))));
    routes.push_back(
        redirect(QStringLiteral("/install-config"),
                 installRedirect(QStringLiteral("install-config"), QStringLiteral("config"))));
    RouteDefinition importRouting =
        page(QStringLiteral("/import-routing"), QStringLiteral("RoutingImportScreen"),
             [](const RouteState& s) {
                 // The fallback only satisfies the type: the guard has already sent empty data
                 // away before the page is built.
                 return RouteParameters{{QStringLiteral("data"),
                                         s.queryValue(QStringLiteral("data")).value_or(QString())}};
             });
    importRouting.guard = &importRoutingGuard;
    routes.push_back(importRouting);

    table.notFound = page(QString(), QStringLiteral("NotFoundScreen"));
    for (RouteDefinition& route : routes) {
        // Looked up by page name, so one entry covers every route that shows that page, as with
        // PresetEditScreen. Routes without an entry keep the placeholder and no view model.
        const auto screen = screens.find(route.page);
        if (screen != screens.end()) {
            route.qmlFile = screen->second.qmlFile;
            route.viewModel = screen->second.viewModel;
        }
    }
    return table;
}

}  // namespace orvane
